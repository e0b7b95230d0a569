#include "dual_model.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Starting weights: the first layer spread so that a position's ~30 active
// rows give accumulators of a few tenths (inside the clamp, where gradients
// flow), the output layer small enough that y starts near 0.
constexpr float INIT_FT = 0.08f;
constexpr double INIT_OUT_FANIN = 1.0;   // out weights uniform in +-INIT_OUT_FANIN / sqrt(2H)

inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

void clip_all(Floats* v, float limit) {
    for (float& x : *v) x = std::min(limit, std::max(-limit, x));
}

}  // namespace

const char* shape_problem(const DualShape& s) {
    if (s.kings.count < 1 || s.kings.count > DUAL_MAX_KING_BUCKETS) return "king buckets must number 1..32";
    if (s.hidden < DUAL_MIN_HIDDEN || s.hidden > DUAL_MAX_HIDDEN || s.hidden % DUAL_HIDDEN_STEP != 0)
        return "the hidden size must be a multiple of 32 in 32..2048";
    if (s.outputs < 1 || s.outputs > DUAL_MAX_OUTPUT_BUCKETS) return "output buckets must number 1..16";
    if (s.qb < 1 || s.qb > 32767) return "QB must lie in 1..32767";
    return nullptr;
}

void model_zero(DualModel* m, const DualShape& shape) {
    m->shape = shape;
    const size_t h = size_t(shape.hidden);
    m->w.assign(size_t(shape.inputs()) * h, 0.0f);
    m->bias.assign(h, 0.0f);
    m->out.assign(size_t(shape.outputs) * 2 * h, 0.0f);
    m->out_bias.assign(size_t(shape.outputs), 0.0f);
}

void model_init_random(DualModel* m, const DualShape& shape, uint64_t seed) {
    model_zero(m, shape);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> first(-INIT_FT, INIT_FT);
    const float out_range = float(INIT_OUT_FANIN / std::sqrt(2.0 * shape.hidden));
    std::uniform_real_distribution<float> second(-out_range, out_range);
    for (float& x : m->w) x = first(rng);
    for (float& x : m->out) x = second(rng);
}

float model_output(const DualModel& m, const DualFeatures& f) {
    const int h = m.shape.hidden;
    alignas(64) float acc[2][DUAL_MAX_HIDDEN];
    for (int p = 0; p < 2; ++p) {
        float* a = acc[p];
        std::copy(m.bias.begin(), m.bias.end(), a);
        for (int k = 0; k < f.count; ++k) {
            const float* row = m.w.data() + size_t(f.index[p][k]) * size_t(h);
            for (int i = 0; i < h; ++i) a[i] += row[i];
        }
    }
    const float* v = m.out.data() + size_t(f.bucket) * 2 * size_t(h);
    float sum = 0.0f;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < h; ++i) {
            const float c = std::min(1.0f, std::max(0.0f, acc[p][i]));
            sum += c * c * v[p * h + i];
        }
    return sum + m.out_bias[size_t(f.bucket)];
}

void model_clip(DualModel* m) {
    clip_all(&m->w, ft_weight_limit(m->shape));
    clip_all(&m->bias, DUAL_FT_LIMIT);
    clip_all(&m->out, dual_out_limit(m->shape.qb));
    clip_all(&m->out_bias, DUAL_OUT_BIAS_LIMIT);
}

DualModel model_merged(const DualModel& m) {
    DualModel merged = m;
    if (!m.shape.shared_rows) return merged;
    merged.shape.shared_rows = false;
    const size_t h = size_t(m.shape.hidden), block = size_t(DUAL_PIECE_FEATURES) * h;
    const float* shared = m.w.data() + size_t(m.shape.kings.count) * block;
    merged.w.resize(size_t(merged.shape.inputs()) * h);
    for (size_t b = 0; b < size_t(m.shape.kings.count); ++b)
        for (size_t i = 0; i < block; ++i) merged.w[b * block + i] += shared[i];
    return merged;
}

void model_add_shared_rows(DualModel* m) {
    if (m->shape.shared_rows) return;
    m->shape.shared_rows = true;
    m->w.resize(size_t(m->shape.inputs()) * size_t(m->shape.hidden), 0.0f);
}

namespace {

// The bucket of `from` behind each bucket of `to`, or false when some bucket
// of `to` covers squares of two of from's.
bool bucket_sources(const KingBuckets& from, const KingBuckets& to, std::vector<int>* source) {
    source->assign(size_t(to.count), -1);
    for (int sq = 0; sq < 64; ++sq) {
        int& s = (*source)[to.of_square[sq]];
        if (s == -1) s = from.of_square[sq];
        else if (s != from.of_square[sq]) return false;
    }
    return true;
}

}  // namespace

bool model_grow(const DualModel& from, const DualShape& to, uint64_t seed, DualModel* out, std::string* error) {
    const DualShape& f = from.shape;
    if (f.shared_rows) {
        *error = "a model with shared rows cannot be grown (start from its written network)";
        return false;
    }
    if (to.hidden < f.hidden || to.outputs != f.outputs) {
        *error = "the grown shape needs at least " + std::to_string(f.hidden) + " hidden neurons and " +
                 std::to_string(f.outputs) + " output buckets";
        return false;
    }
    std::vector<int> source;
    if (!bucket_sources(f.kings, to.kings, &source)) {
        *error = "each new king bucket must lie inside one bucket of the network grown";
        return false;
    }
    DualShape shape = to;
    shape.shared_rows = false;
    model_init_random(out, shape, seed);
    const size_t h_from = size_t(f.hidden), h_to = size_t(shape.hidden);
    for (size_t b = 0; b < source.size(); ++b)
        for (size_t row = 0; row < size_t(DUAL_PIECE_FEATURES); ++row) {
            const float* src = from.w.data() + (size_t(source[b]) * DUAL_PIECE_FEATURES + row) * h_from;
            std::copy(src, src + h_from, out->w.data() + (b * DUAL_PIECE_FEATURES + row) * h_to);
        }
    std::copy(from.bias.begin(), from.bias.end(), out->bias.begin());
    std::fill(out->out.begin(), out->out.end(), 0.0f);
    for (size_t o = 0; o < size_t(shape.outputs); ++o)
        for (size_t half = 0; half < 2; ++half) {
            const float* src = from.out.data() + (o * 2 + half) * h_from;
            std::copy(src, src + h_from, out->out.data() + (o * 2 + half) * h_to);
        }
    out->out_bias = from.out_bias;
    return true;
}

float dual_target(int score, int result, float score_weight) {
    const double from_score = sigmoid(double(score) / DUAL_CP_PER_LOGIT);
    return float(score_weight * from_score + (1.0 - score_weight) * 0.5 * double(result));
}

double output_loss(float y, float target) {
    const double d = double(output_probability(y)) - double(target);
    return d * d;
}
