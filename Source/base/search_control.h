// Process-wide search state: the mode byte and stop flags shared with the
// search threads, limits and clocks, the published result and statistics.
#pragma once
#include <atomic>
#include <cstdint>
#include "base/limits.h"

// search_state values; FINISHED is or-ed onto the mode by the search thread.
constexpr uint8_t STATE_IDLE = 0, STATE_GO = 1, STATE_GO_PONDER = 2, STATE_SEARCHING = 3,
                  STATE_PONDERING = 4, STATE_TOOL = 5, STATE_FINISHED = 0x10;

constexpr int MAX_DEPTH = 66;
constexpr int MAX_SEARCH_MOVES = 256;  // more than any position has legal moves

struct SearchCounters {
    uint64_t nodes, tb_hits, hash_probes, hash_hits, evals, eval_cache_hits, pawn_probes, pawn_hits;
};

struct SearchControl {
    std::atomic<uint8_t> search_state;
    std::atomic<uint8_t> stop_requested;
    std::atomic<uint8_t> quit_requested;

    // Limits and clocks.
    uint8_t level_mode;        // 0 sudden death, 1 fixed time per move, N moves per control
    float move_time;
    float increment;
    float clock[2];
    int16_t moves_to_go;
    int8_t depth_limit;
    uint64_t node_limit;
    float target_time;         // the usual time for this move
    float hard_time;           // the most this move may take
    float elapsed;
    double search_start;
    float move_overhead;
    int16_t ponder;            // copied from the settings at search start
    int16_t multipv;
    uint8_t root_side;
    uint8_t infinite_search;   // go infinite: only stop, quit or the end of input ends it
    // go searchmoves: the root moves to search (none: all); words that are no
    // legal move of the root are kept here and simply never match.
    uint16_t searchmoves[MAX_SEARCH_MOVES];
    int16_t searchmove_count;

    uint8_t hash_enabled;
    uint16_t tt_age;
    // Move-ordering statistics persist from search to search in a game; a
    // new game (the table cleared) starts a new generation of them.
    uint32_t history_generation;
    float noise;
    float target_nps;
    uint8_t nps_limit_active;
    float calibration_nps;
    float max_elo;

    // Process-wide flags set by options and the command line.
    uint8_t use_nn_eval;
    uint8_t eval_caches_stale;  // evaluator changed during a search: empty the caches before the next
    uint8_t chess960;
    uint8_t uci_mode;          // 1 UCI, 0 console
    uint8_t command_echo;
    int16_t threads_in_use;

    // Result.
    uint16_t result_pv[MAX_PLY];   // [1] best move, [2] ponder move
    int16_t result_score;
    uint8_t result_depth;
    uint16_t book_move;
    int16_t score_by_depth[MAX_PLY];
    uint16_t best_move_by_depth[MAX_PLY];
    uint8_t best_move_change_depth;
    std::atomic<int8_t> iteration_depth;
    uint8_t completed_depth;
    float completed_time;
    uint64_t nodes_by_depth[MAX_PLY];
    int8_t root_tb_result;
    uint8_t single_reply;
    float hash_fill;

    // Statistics summed over threads.
    SearchCounters totals;
    uint8_t seldepth;
    int32_t ncnt[4];

    // Console play.
    uint8_t auto_play;
    uint8_t self_play;
};

extern SearchControl search_control;
