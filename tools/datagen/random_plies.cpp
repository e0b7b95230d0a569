#include "random_plies.h"

#include <cstdlib>

namespace {

bool read_count(const char* p, const char* end, int* out) {
    if (p == end) return false;
    int v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > MAX_RANDOM_PLIES) return false;
    }
    *out = v;
    return true;
}

}  // namespace

bool parse_random_plies(const std::string& text, RandomPlies* out) {
    const char* s = text.c_str();
    const char* end = s + text.size();
    const size_t dash = text.find('-');
    RandomPlies r;
    if (dash == std::string::npos) {
        if (!read_count(s, end, &r.high)) return false;
        r.low = 0;
        r.pairs = true;
    } else {
        if (!read_count(s, s + dash, &r.low) || !read_count(s + dash + 1, end, &r.high) || r.low > r.high)
            return false;
        r.pairs = false;
    }
    *out = r;
    return true;
}

int draw_random_plies(const RandomPlies& r, uint64_t random) {
    if (r.pairs) return 2 * int(random % uint64_t(r.high / 2 + 1));
    return r.low + int(random % uint64_t(r.high - r.low + 1));
}

std::string random_plies_text(const RandomPlies& r) {
    if (r.pairs) return "0-" + std::to_string(r.high / 2 * 2) + " in pairs";
    return std::to_string(r.low) + "-" + std::to_string(r.high);
}
