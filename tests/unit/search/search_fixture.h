// Shared set-up of the search tests: the process-wide state start-up builds
// (tables, settings, locks, table, evaluation parameters), a way to run one
// whole search through the search_control limits, and a plain mate oracle.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/selectivity.h"
#include "search/thread_block.h"
#include "search/tt.h"

struct SearchOutcome {
    int score;
    int depth;
    Move best;
    Move ponder;
    uint64_t nodes;
    std::string output;   // what the search printed, when captured
};

inline void set_up_search_environment() {
    static bool done = false;
    if (done) return;
    done = true;
    init_board_tables();
    if (game_thread == nullptr) game_thread = alloc_thread_data();
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    set_default_settings(&default_settings);
    active_settings = default_settings;
    active_settings.Hash = 16;
    search_control.uci_mode = 1;
    create_locks();
    tt_allocate();
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    // The hand-crafted evaluation: fast, and independent of the network file.
    search_control.use_nn_eval = 0;
}

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { set_up_search_environment(); }
    void SetUp() override {
        active_settings = default_settings;
        active_settings.Hash = 16;
        search_control.use_nn_eval = 0;
        search_control.uci_mode = 1;
        search_control.hash_enabled = 1;
    }

    static Position* game() { return &game_thread->pos; }

    static Move move_of(const char* fen, const char* text) {
        set_position(game(), fen);
        return move_from_coordinates(game(), text);
    }

    // One search of the position to the depth, as the driver runs it. With
    // threads > 1 (or on_search_thread) it runs on the search threads,
    // otherwise on the calling thread as the calibration does.
    static SearchOutcome run(const char* fen, int depth, bool capture = false, int threads = 1,
                             bool on_search_thread = false) {
        SearchControl& sc = search_control;
        set_position(game(), fen);
        active_settings.Threads = int16_t(threads);
        sc.threads_in_use = int16_t(threads);
        if (tt_entry_count() > 0) tt_clear();
        sc.level_mode = 1;
        sc.move_time = 10000000.0f;
        sc.depth_limit = int8_t(depth);
        sc.node_limit = 0;
        prepare_search();
        sc.noise = capture ? 0.0f : 9999.0f;
        if (capture) testing::internal::CaptureStdout();
        if (threads > 1 || on_search_thread) {
            EXPECT_EQ(start_search(STATE_TOOL), 0);
            while (!(sc.search_state.load() & STATE_FINISHED)) sleep_ms(1);
        } else {
            EXPECT_EQ(init_thread_data(0), 0);
            sc.search_state.store(STATE_TOOL);
            root_search(0);
            sum_counters();
            sc.search_state.fetch_or(STATE_FINISHED);
        }
        // The final line the engine loop prints before bestmove.
        report_info(0, 1, sc.result_depth, sc.result_score, sc.result_pv);
        SearchOutcome out{sc.result_score, sc.result_depth, sc.result_pv[1], sc.result_pv[2], sc.totals.nodes, ""};
        if (capture) out.output = testing::internal::GetCapturedStdout();
        sc.search_state.store(STATE_IDLE);
        sc.stop_requested.store(0);
        return out;
    }
};

// Legal moves of the thread block's position at its current ply.
inline std::vector<Move> legal_moves(Position* pos) {
    std::vector<Move> out;
    gen_all(pos);
    const SearchStackEntry& e = pos->thread->stack[pos->thread->ply];
    for (const MoveEntry* m = e.list_start; m->move != END_OF_LIST; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) out.push_back(m->move);
    return out;
}

inline bool side_in_check(const Position* pos) {
    const int s = pos->side_to_move;
    return square_attacked(pos, pos->king_sq[s], s ^ 1) != 0;
}

// Plain minimax: can the side to move force mate within n moves?
inline bool forces_mate(Position* pos, int n);

inline bool every_reply_allows_mate(Position* pos, int n) {
    std::vector<Move> replies = legal_moves(pos);
    if (replies.empty()) return side_in_check(pos);
    if (n == 0) return false;
    for (Move r : replies) {
        make_move(pos, r);
        const bool mated = forces_mate(pos, n);
        unmake_move(pos);
        if (!mated) return false;
    }
    return true;
}

inline bool forces_mate(Position* pos, int n) {
    if (n <= 0) return false;
    for (Move m : legal_moves(pos)) {
        make_move(pos, m);
        const bool ok = every_reply_allows_mate(pos, n - 1);
        unmake_move(pos);
        if (ok) return true;
    }
    return false;
}

// The oracle on a private block set up from a FEN.
inline int shortest_mate(const char* fen, int max_moves) {
    set_position(&game_thread->pos, fen);
    init_thread_data(1);
    Position* pos = &thread_data[1]->pos;
    int found = 0;
    for (int n = 1; n <= max_moves && !found; n++)
        if (forces_mate(pos, n)) found = n;
    free_thread_data(thread_data[1]);
    thread_data[1] = nullptr;
    return found;
}

inline int count_lines(const std::string& text, const std::string& needle) {
    int n = 0;
    size_t at = 0;
    while ((at = text.find(needle, at)) != std::string::npos) {
        n++;
        at += needle.size();
    }
    return n;
}
