// Lists given on a training tool's command line ("-data gen4,gen5,gen6").
#pragma once
#include <string>
#include <vector>

// Appends the comma-separated items of list to out; empty items are skipped.
inline void split_list(const std::string& list, std::vector<std::string>* out) {
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) out->push_back(list.substr(at, end - at));
        at = end + 1;
    }
}
