// Start-up of the process-wide state for the hardening tests, without the
// speed calibration and the engine loop.
#pragma once
#include <gtest/gtest.h>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/tt.h"

inline void set_up_engine_state() {
    static bool done = false;
    if (done) return;
    done = true;
    init_board_tables();
    if (game_thread == nullptr) game_thread = alloc_thread_data();
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    set_default_settings(&default_settings);
    default_settings.Hash = 4;
    active_settings = default_settings;
    search_control.uci_mode = 1;
    create_locks();
    tt_allocate();
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    load_network();
    search_control.use_nn_eval = 0;
    set_position(&game_thread->pos, START_FEN);
}

constexpr Bitboard BACK_RANKS = 0xFF000000000000FFull;

// What every position the engine accepts must satisfy before the
// evaluation or the move generator may see it.
inline void expect_sound_position(const Position* pos) {
    EXPECT_LT(pos->king_sq[WHITE], 64);
    EXPECT_LT(pos->king_sq[BLACK], 64);
    EXPECT_EQ((pos->pieces[W_PAWN] | pos->pieces[B_PAWN]) & BACK_RANKS, 0u);
}
