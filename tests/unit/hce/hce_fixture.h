// Shared set-up of the hand-crafted evaluation tests: board tables, keys, a
// thread block and the built-in parameter table (never "params.txt").
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "board/moves.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "eval/hce.h"
#include "eval/params.h"
#include "search/thread_block.h"

inline void reset_personality() {
    for (auto& pair : active_settings.personality) pair[0] = pair[1] = 100;
}

inline void build_default_params() {
    reset_personality();
    define_params();
    load_tuned_defaults();
    apply_scales();
}

class HceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_board_tables();
        init_zobrist();
    }
    void SetUp() override {
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
        build_default_params();
    }
    void TearDown() override { free_thread_data(td); }

    void set(const std::string& fen) { set_position(&td->pos, fen.c_str()); }
    // Evaluation of a FEN for its side to move (ply 1: no cache is read).
    int eval(const std::string& fen, int ply = 1) {
        set(fen);
        return hce_evaluate(td, td->pos.side_to_move, ply, 0);
    }
    // Runs a traced evaluation and returns what it printed.
    std::string trace(const std::string& fen, int level, int* score = nullptr) {
        set(fen);
        testing::internal::CaptureStdout();
        const int s = hce_evaluate(td, td->pos.side_to_move, 1, level);
        std::string out = testing::internal::GetCapturedStdout();
        if (score) *score = s;
        return out;
    }

    ThreadData* td = nullptr;
};
