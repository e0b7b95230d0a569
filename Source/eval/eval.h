// The evaluation entry point used by the search.
#pragma once
#include "board/thread_data.h"

int evaluate(ThreadData* td, int side, int ply, int in_check);

// The evaluation-cache entry of a position: both sides to move share a pair.
inline EvalCacheEntry& eval_cache_entry(ThreadData* td, uint64_t key, int side) {
    constexpr uint64_t PAIR_MASK = uint64_t(EVAL_CACHE_SIZE - 2);
    return td->eval_cache[(key & PAIR_MASK) + uint64_t(side)];
}
// Asks for a cache entry ahead of its evaluation, so that the work before it
// hides the memory latency; by key and side to move, a child's entry can be
// asked for before its move is made.
inline void eval_cache_prefetch_key(ThreadData* td, uint64_t key, int side) {
    __builtin_prefetch(&eval_cache_entry(td, key, side));
}
inline void eval_cache_prefetch(ThreadData* td, const Position* pos) {
    eval_cache_prefetch_key(td, pos->key, pos->side_to_move);
}
int nn_evaluate(ThreadData* td);
// Empties every thread's evaluation cache (after the evaluator or network changes).
void clear_eval_caches();
// The win probability of the thread's last network evaluation.
float nn_probability(const NNState* st);
// The slot the thread's last network evaluation with `side` to move wrote.
const AccumulatorSlot* nn_last_slot(const NNState* st, int side);
// Fills the state's activation buffer from the first layer saved by the last
// evaluation with `side` to move. The evaluation itself leaves the buffer
// alone unless the network has a second layer.
void nn_activate_slot(NNState* st, int side);
// Frees the network buffers a thread obtained at its first network evaluation.
void release_nn_state(NNState* state);

// Pieces of evaluate, exposed for the tests and the tools.
// True when the material on the board is left to the hand-crafted evaluation
// even while the network is in use.
bool hand_crafted_material(const Position* pos);
// Contempt for the side to move at the root, from the two contempt settings.
int contempt_term(const Position* pos, int contempt, int contempt2);
int fifty_move_damped(int score, int rule50);
// Releases every thread's network buffers and empties the evaluation caches,
// so that the next network evaluation sizes its buffers for the new network.
void reset_network_states();

struct Network;
// The network's active input features of a position, in evaluation order;
// sets *bucket to 1 for the second king bucket. Returns the count (at most 64).
int nn_collect_features(const Position* pos, const Network* net, int16_t* out, int* bucket);
// The feature list a slot's saved position stands for (as nn_collect_features
// listed it then). Returns the count.
int nn_slot_features(const AccumulatorSlot* slot, int16_t* out);
// The weight of head 1 against head 0: 1 from 62 phase units of material
// upwards, falling linearly to 0 without pieces.
float nn_phase(const Position* pos);
// Kings and pawns only: head 2 alone decides.
bool nn_pawn_ending(const Position* pos);
// The first layer (before activation) computed from scratch, for checking the
// per-thread difference updates.
void nn_refresh_reference(const Position* pos, const Network* net, float* out);
// Dual-view family: the accumulator of `side`'s view that the thread's last
// network evaluation at `ply` left (hidden values); null when the thread has
// none.
const int16_t* nn_dual_accumulator(const NNState* st, int ply, int side);
