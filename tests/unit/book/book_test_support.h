// Shared set-up for the book tests: board tables, the game thread, a scratch
// directory, and small book files written entry by entry.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "driver/settings.h"
#include "base/search_control.h"
#include "search/thread_block.h"

struct RawEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

inline uint16_t polyglot_move(const char* from, const char* to, int promotion = 0) {
    int f = (from[0] - 'a') + 8 * (from[1] - '1');
    int t = (to[0] - 'a') + 8 * (to[1] - '1');
    return uint16_t(t | (f << 6) | (promotion << 12));
}

inline int square_of(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

inline void put_big_endian(FILE* f, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) fputc(int((v >> (8 * i)) & 0xFF), f);
}

inline void write_book_file(const std::string& path, const std::vector<RawEntry>& entries) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const RawEntry& e : entries) {
        put_big_endian(f, e.key, 8);
        put_big_endian(f, e.move, 2);
        put_big_endian(f, e.weight, 2);
        put_big_endian(f, 0, 4);
    }
    fclose(f);
}

inline std::vector<RawEntry> read_book_file(const std::string& path) {
    std::vector<RawEntry> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    unsigned char b[16];
    while (fread(b, 1, 16, f) == 16) {
        RawEntry e{0, 0, 0};
        for (int i = 0; i < 8; i++) e.key = (e.key << 8) | b[i];
        e.move = uint16_t((b[8] << 8) | b[9]);
        e.weight = uint16_t((b[10] << 8) | b[11]);
        out.push_back(e);
    }
    fclose(f);
    return out;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class BookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_board_tables();
        init_zobrist();
        if (game_thread == nullptr) game_thread = alloc_thread_data();
    }

    void SetUp() override {
        ASSERT_NE(game_thread, nullptr);
        set_default_settings(&active_settings);
        search_control.uci_mode = 1;
        search_control.noise = 0;
        pos = &game_thread->pos;
        char pattern[] = "/tmp/orlo_book_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    }

    void TearDown() override {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }

    void set_fen(const char* fen) { set_position(pos, fen); }
    std::string path(const char* name) const { return dir + "/" + name; }

    // Probes with the output captured; returns the move, output in `out`.
    Move probe(const std::string& book, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        Move m = book_probe(pos, book.c_str());
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = text;
        return m;
    }

    Position* pos = nullptr;
    std::string dir;
    char old_cwd[4096];
};

inline bool data_present(const std::string& path) { return file_exists(path); }
