// Per-thread evaluation records held inside ThreadData: the evaluation cache,
// the pawn hash table and the network state. They are defined with the block
// that embeds them; the evaluation owns what they hold.
#pragma once
#include <cstdint>

#include "base/limits.h"

struct Network;
struct DualState;

constexpr int EVAL_CACHE_SIZE = 32768;
constexpr int PAWN_HASH_SIZE = 16384;
constexpr int NN_MAX_FEATURES = 64;
constexpr int NN_MAX_INPUTS = 1840;
// Kinds of square features per half: king, pawn to queen, passed pawn.
constexpr int NN_SET_KINDS = 7;
// Material inputs of a position: one per piece type but the king.
constexpr int NN_MAX_MATERIAL_INPUTS = 5;
// First-layer slots per thread: one per search ply (deeper plies share the
// last) and side to move, so that a position can start from the one two
// plies up. Within a search a ply has one side to move; the side keeps
// evaluations at one ply with either side to move (a replayed game) apart.
constexpr int NN_PLY_SLOTS = MAX_PLY + 2;
constexpr int NN_SLOTS = 2 * NN_PLY_SLOTS;

struct EvalCacheEntry {
    uint64_t key;
    int16_t threats[2];
    int16_t hce_score;
    int16_t nn_score;
};

struct PawnHashEntry {
    uint64_t key;
    int32_t white_score;
    int32_t black_score;
};

struct AccumulatorSlot {
    int32_t* saved_accumulator;  // pre-activation first layer in stored weight units (padded rows)
    int16_t saved_count;       // features of the saved position
    uint8_t saved_side;        // side to move of the saved position
    int16_t saved_bucket;
    uint64_t saved_occupancy;
    const Network* owner;      // null = slot empty
    uint32_t owner_generation; // the network's generation when the slot was saved
    // The saved features as square sets (per half and kind) with the halves'
    // orientation, and the material inputs: the difference to the next
    // position is read off the sets when neither list left anything out, and
    // the saved list is rebuilt from them otherwise.
    uint64_t saved_squares[2][NN_SET_KINDS];
    int16_t saved_masks[2];
    int8_t saved_material_count;
    int16_t saved_material[NN_MAX_MATERIAL_INPUTS];
    uint64_t saved_material_key;   // saved_material packed
    int32_t saved_layout;      // what a difference by sets needs alike (-1: a list that left features out)
};

// Network buffers are obtained at a thread's first network evaluation and
// released with the thread block.
struct NNState {
    const Network* network;
    float* accumulator;        // activated first layer (padded rows), kept only with a second layer
    int32_t* slot_block;       // the slots' saved first layers, one allocation
    float* hidden2_out;        // [hidden2], only when hidden2 > 3
    float logit;               // the last output before scaling (nn_probability reads it)
    int16_t nn_score;
    int16_t head_used;
    int16_t features[NN_MAX_FEATURES];
    int16_t feature_count;
    AccumulatorSlot slot[NN_SLOTS];
    int16_t last_slot[2];      // per side to move, the slot its last evaluation wrote
    uint8_t marks[NN_MAX_INPUTS];
    int16_t bucket;
    uint32_t noise_seed;
    // Sizes the buffers were obtained for (the padded first-layer row and the
    // second layer); a larger network needs new ones.
    int32_t capacity_hidden1;
    int32_t capacity_hidden2;
    uint64_t full_refreshes;   // first layers computed from scratch (statistics)
    // The dual-view family's accumulators, per ply and per king bucket; the
    // evaluation defines, obtains and releases them.
    DualState* dual;
};
