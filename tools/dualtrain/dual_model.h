// The two-perspective network in trainable float form:
//
//   a_p[i] = bias[i] + sum over p's features f of w[f][i]        (p = side to move, other)
//   y = sum_i c(a_stm[i])^2 v[b][i] + sum_i c(a_other[i])^2 v[b][H + i] + cb[b],  c(x) = clamp(x, 0, 1)
//
// with b the output bucket; the engine's centipawns are y * DUAL_SCALE.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dual_features.h"

constexpr int DUAL_QA = 255;      // accumulator unit: float 1.0
// Output-weight unit, unless a run asks for another. The rounding errors of
// the 2H output products add up, so a fine unit pays: 64 left 14 to 25 cp
// between the float model and the file, 256 leaves 3 to 10 cp.
constexpr int DUAL_QB = 256;
constexpr int DUAL_SCALE = 400;   // centipawns per float output unit
// The largest first-layer weight or bias whose rounded value keeps the
// loader's bound |bias| + 32 * max |w| <= 32767 in every column.
constexpr float DUAL_FT_LIMIT = float(32767 / (DUAL_MAX_PIECES + 1)) / float(DUAL_QA);
// The largest output weight whose rounded value keeps |v_q| * QA <= 32767
// (0.5 with QB 256).
inline float dual_out_limit(int qb) { return float(32767 / DUAL_QA) / float(qb); }
// Keeps the output bias far inside what the i32 store and the engine's sums hold.
constexpr float DUAL_OUT_BIAS_LIMIT = 64.0f;
// The engine's centipawns per unit of the win-probability logit.
constexpr double DUAL_CP_PER_LOGIT = 166.6666717529297;
// Output units to logit: the training target is sigmoid(y * DUAL_LOGIT_PER_UNIT).
constexpr double DUAL_LOGIT_PER_UNIT = DUAL_SCALE / DUAL_CP_PER_LOGIT;

// Float storage on cache-line boundaries, for the vector loops.
template <typename T> struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <typename U> LineAllocator(const LineAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U> bool operator==(const LineAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const LineAllocator<U>&) const { return false; }
};
using Floats = std::vector<float, LineAllocator<float>>;

struct DualShape {
    KingBuckets kings;
    int hidden = 0;
    int outputs = DUAL_DEFAULT_OUTPUT_BUCKETS;
    // The file's output-weight unit. A larger one rounds the output weights
    // more finely (each is off by up to 1 / (2 qb)) but allows only
    // |v| <= dual_out_limit(qb).
    int qb = DUAL_QB;
    // Training only: a block of rows shared by every king bucket after the
    // buckets' own (record_features with `shared`); written networks hold
    // the sums.
    bool shared_rows = false;
    int inputs() const { return (kings.count + (shared_rows ? 1 : 0)) * DUAL_PIECE_FEATURES; }
};

// The features a model of this shape trains on (with its shared rows, if any).
inline void model_features(const DualShape& s, const TrainRecord& r, DualFeatures* out) {
    record_features(r, s.kings, s.outputs, out, s.shared_rows);
}

// A first-layer weight's clip limit in training: with shared rows each part
// gets half, so that their sum meets the file's bound.
inline float ft_weight_limit(const DualShape& s) { return s.shared_rows ? DUAL_FT_LIMIT / 2 : DUAL_FT_LIMIT; }

struct DualModel {
    DualShape shape;
    Floats w;          // inputs() rows of hidden
    Floats bias;       // hidden
    Floats out;        // outputs rows of 2 * hidden (side to move's half first)
    Floats out_bias;   // outputs
};

// A one-line reason when the shape cannot be stored, else empty.
const char* shape_problem(const DualShape& s);
// Zero weights of the right sizes.
void model_zero(DualModel* m, const DualShape& shape);
// The seeded starting point of a run from scratch.
void model_init_random(DualModel* m, const DualShape& shape, uint64_t seed);
// y of one position (the float output, before the scale).
float model_output(const DualModel& m, const DualFeatures& f);
// Keeps every weight where its rounded value meets the loader's bounds.
void model_clip(DualModel* m);
// The model as it is written: with shared rows, each bucket's rows plus the
// shared ones and no shared block; else a copy.
DualModel model_merged(const DualModel& m);
// Gives a model without shared rows a zero block of them (the outputs stay).
void model_add_shared_rows(DualModel* m);
// `from` in a larger shape `to`: each king bucket of `to` starts as the
// bucket of `from` that holds all of its squares, and hidden neurons beyond
// from's start with seeded first-layer weights and zero output weights, so
// the grown model evaluates every position as `from` does and the new parts
// learn from there. False with a one-line reason when `to` does not contain
// `from` (fewer neurons, other output buckets, or a king bucket whose
// squares lie in two of from's).
bool model_grow(const DualModel& from, const DualShape& to, uint64_t seed, DualModel* out, std::string* error);
// The training target (win probability, side to move's view) and the loss of
// an output against it: the squared error of the sigmoid.
float dual_target(int score, int result, float score_weight);
double output_loss(float y, float target);

inline float output_probability(float y) {
    return float(1.0 / (1.0 + std::exp(-double(y) * DUAL_LOGIT_PER_UNIT)));
}
