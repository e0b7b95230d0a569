// The per-thread block: game record, search stack, move buffer, ordering
// tables, evaluation caches, network state, the position and search
// bookkeeping. One for the game, one per search thread.
#pragma once
#include "board/position.h"
#include "board/eval_records.h"
#include "board/search_stack.h"

constexpr uint8_t GAME_THREAD_INDEX = 255;

struct ThreadData {
    HistoryEntry history[MAX_GAME_PLY];
    SearchStackEntry stack[MAX_PLY];
    MoveEntry move_buffer[MOVE_BUFFER_SIZE];
    OrderingTables ordering;
    EvalCacheEntry eval_cache[EVAL_CACHE_SIZE];
    PawnHashEntry pawn_hash[PAWN_HASH_SIZE];
    NNState nn;
    Position pos;

    // Root bookkeeping.
    uint16_t root_pv[MAX_PLY];
    int16_t root_score;
    int16_t root_eval;
    uint32_t rng_seed;
    uint8_t thread_index;
    uint8_t thread_depth;
    uint8_t aspiration_state;
    uint8_t best_move_depth;
    uint8_t seldepth;

    int16_t game_ply;
    int16_t ply;
    uint16_t last_move;
    int16_t null_move_min_ply;     // no null move above this ply while a null move is verified

    // Counters summed over threads.
    uint64_t node_budget;
    uint64_t nodes;
    uint64_t tb_hits;
    uint64_t hash_probes;
    uint64_t hash_hits;
    uint64_t evals;
    uint64_t eval_cache_hits;
    uint64_t pawn_probes;
    uint64_t pawn_hits;
};

// The counters are summed by another thread while their owner counts: each
// step is a single atomic store (one writer, so no read-modify-write needed).
inline void count_event(uint64_t& counter) { __atomic_store_n(&counter, counter + 1, __ATOMIC_RELAXED); }

// The game's own block: its position is the one every command acts on.
// Blocks are obtained and released through search/thread_block.h.
extern ThreadData* game_thread;

// Table of search-thread blocks, index = thread index. Entries are written by
// the thread that owns the block and read by the others while a search runs;
// use load_thread_block/store_thread_block for that.
extern ThreadData* thread_data[MAX_THREADS];
inline ThreadData* load_thread_block(int index) { return __atomic_load_n(&thread_data[index], __ATOMIC_ACQUIRE); }
inline void store_thread_block(int index, ThreadData* td) { __atomic_store_n(&thread_data[index], td, __ATOMIC_RELEASE); }
