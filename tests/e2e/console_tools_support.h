// Helpers for the end-to-end tests of the console and the offline tools:
// a scratch directory per test and small file helpers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/engine_process.h"

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/orlo_e2e_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~ScratchDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            (void)!system(cmd.c_str());
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::string fixture(const std::string& name) { return std::string(ORLO_FIXTURE_DIR) + "/" + name; }

inline bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

inline bool contains_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const auto& l : lines)
        if (l == wanted) return true;
    return false;
}

inline int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
        if (starts_with(l, prefix)) n++;
    return n;
}

// Runs a tool (the engine in a tool mode, or another program) to its end;
// returns its output lines and exit status.
struct ToolRun {
    std::vector<std::string> lines;
    int status;
};

inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd, double timeout_s = 120,
                        const std::string& binary = ORLO_BINARY) {
    EngineProcess p(args, cwd, binary);
    ToolRun r;
    if (!p.started()) return {{}, -9999};
    p.close_input();
    r.lines = p.read_all(timeout_s);
    r.status = p.wait_exit(timeout_s);
    return r;
}
