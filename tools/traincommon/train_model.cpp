#include "train_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "eval/eval.h"
#include "eval/network.h"

namespace {

constexpr float INIT_W1 = 0.12f;
constexpr float INIT_HEADS = 0.04f;
constexpr float INIT_BIAS = 0.1f;

NetworkHeader builtin_header() {
    NetworkHeader h;
    h.version = NN_VERSION_BUILTIN;
    h.reserved = 1;
    h.piece_inputs = NN_PIECE_INPUTS;
    h.extra_inputs = NN_EXTRA_INPUTS;
    h.hidden1 = NN_HIDDEN1_BUILTIN;
    h.hidden2 = 0;
    h.outputs = NN_OUTPUTS;
    h.stored_weight_count = 0;
    return h;
}

// The sizes of the built-in network, for the engine's feature code (which
// reads only the header fields).
const Network& builtin_shape() {
    static Network shape = [] {
        Network n;
        std::memset(&n, 0, sizeof n);
        network_set_sizes(&n, builtin_header());
        return n;
    }();
    return shape;
}

inline float leaky(float x) { return x >= 0.0f ? x : x * MODEL_SLOPE; }

}  // namespace

void model_init(Model* m) {
    m->w1.assign(size_t(MODEL_INPUTS) * MODEL_HIDDEN, 0.0f);
    m->heads.assign(size_t(MODEL_HEADS) * MODEL_HIDDEN, 0.0f);
    m->bias = 0.0f;
}

void model_init_random(Model* m, uint64_t seed) {
    model_init(m);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> first(-INIT_W1, INIT_W1), out(-INIT_HEADS, INIT_HEADS);
    for (float& w : m->w1) w = first(rng);
    for (float& w : m->heads) w = out(rng);
    m->bias = INIT_BIAS;
}

void model_inputs(const Position* pos, ModelInputs* out) {
    int bucket;
    out->count = nn_collect_features(pos, &builtin_shape(), out->features, &bucket);
    out->phase = nn_phase(pos);
    out->pawns_only = nn_pawn_ending(pos);
}

float model_forward(const Model& m, const ModelInputs& in, float* pre) {
    float a[MODEL_HIDDEN];
    for (int j = 0; j < MODEL_HIDDEN; ++j) a[j] = m.bias;
    for (int i = 0; i < in.count; ++i) {
        const float* row = m.w1.data() + size_t(in.features[i]) * MODEL_HIDDEN;
        for (int j = 0; j < MODEL_HIDDEN; ++j) a[j] += row[j];
    }
    if (pre) std::memcpy(pre, a, sizeof a);
    const float* h0 = m.heads.data();
    const float* h1 = h0 + MODEL_HIDDEN;
    const float* h2 = h1 + MODEL_HIDDEN;
    float s0 = 0, s1 = 0, s2 = 0;
    for (int j = 0; j < MODEL_HIDDEN; ++j) {
        const float h = leaky(a[j]);
        s0 += h * h0[j];
        s1 += h * h1[j];
        s2 += h * h2[j];
    }
    if (in.pawns_only) return s2;
    return (1.0f - in.phase) * s1 + in.phase * s0;
}

int model_centipawns(float v) {
    const float p = float(1.0 / (1.0 + std::exp(-double(v))));
    if (p < 0.00001) return -1919;
    if (p > 0.99999) return 1919;
    return int(std::log(1.0 / double(p) - 1.0) * -CENTIPAWNS_PER_UNIT);
}

bool model_to_network(const Model& m, Network* out) {
    std::memset(out, 0, sizeof *out);
    network_set_sizes(out, builtin_header());
    if (!network_allocate(out)) return false;
    std::memset(out->weights, 0, sizeof(float) * size_t(out->weight_count));
    std::memcpy(out->w1, m.w1.data(), sizeof(float) * m.w1.size());
    std::memcpy(out->w2, m.heads.data(), sizeof(float) * m.heads.size());
    out->tail[1] = m.bias;
    return true;
}

bool model_from_network(const Network* net, Model* m) {
    if (net->piece_inputs + net->extra_inputs != MODEL_INPUTS || net->hidden1 != MODEL_HIDDEN ||
        network_uses_hidden2(net) || net->outputs < MODEL_HEADS)
        return false;
    model_init(m);
    std::memcpy(m->w1.data(), net->w1, sizeof(float) * m->w1.size());
    std::memcpy(m->heads.data(), net->w2, sizeof(float) * m->heads.size());
    m->bias = net->tail[1];
    return true;
}

void model_clamp(Model* m) {
    auto clamp = [](float& w) {
        if (w > MODEL_WEIGHT_LIMIT) w = MODEL_WEIGHT_LIMIT;
        if (w < -MODEL_WEIGHT_LIMIT) w = -MODEL_WEIGHT_LIMIT;
    };
    for (float& w : m->w1) clamp(w);
    for (float& w : m->heads) clamp(w);
    clamp(m->bias);
}

void gradient_init(ModelGradient* g) {
    g->w1.assign(size_t(MODEL_INPUTS) * MODEL_HIDDEN, 0.0f);
    g->touched.assign(MODEL_INPUTS, 0);
    g->heads.assign(size_t(MODEL_HEADS) * MODEL_HIDDEN, 0.0f);
    g->bias = 0.0;
    g->loss = 0.0;
    g->count = 0;
}

void gradient_clear(ModelGradient* g) {
    for (int r = 0; r < MODEL_INPUTS; ++r) {
        if (!g->touched[r]) continue;
        std::memset(g->w1.data() + size_t(r) * MODEL_HIDDEN, 0, sizeof(float) * MODEL_HIDDEN);
        g->touched[r] = 0;
    }
    std::fill(g->heads.begin(), g->heads.end(), 0.0f);
    g->bias = 0.0;
    g->loss = 0.0;
    g->count = 0;
}

namespace {
inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }
}  // namespace

float training_target(int score, int result, float score_weight) {
    const double from_score = sigmoid(double(score) / CENTIPAWNS_PER_UNIT);
    return float(score_weight * from_score + (1.0 - score_weight) * 0.5 * double(result));
}

float model_loss(const Model& m, const ModelInputs& in, float target) {
    const double p = sigmoid(double(model_forward(m, in)));
    return float((p - target) * (p - target));
}

float model_add_gradient(const Model& m, const ModelInputs& in, float target, ModelGradient* g) {
    float pre[MODEL_HIDDEN];
    const float v = model_forward(m, in, pre);
    const double p = sigmoid(double(v));
    const float dv = float(2.0 * (p - target) * p * (1.0 - p));
    const float c0 = in.pawns_only ? 0.0f : in.phase;
    const float c1 = in.pawns_only ? 0.0f : 1.0f - in.phase;
    const float c2 = in.pawns_only ? 1.0f : 0.0f;
    const float* h0 = m.heads.data();
    const float* h1 = h0 + MODEL_HIDDEN;
    const float* h2 = h1 + MODEL_HIDDEN;
    float* g0 = g->heads.data();
    float* g1 = g0 + MODEL_HIDDEN;
    float* g2 = g1 + MODEL_HIDDEN;
    float da[MODEL_HIDDEN];
    double bias_sum = 0.0;
    for (int j = 0; j < MODEL_HIDDEN; ++j) {
        const bool positive = pre[j] >= 0.0f;
        const float h = positive ? pre[j] : pre[j] * MODEL_SLOPE;
        const float dh = dv * h;
        g0[j] += c0 * dh;
        g1[j] += c1 * dh;
        g2[j] += c2 * dh;
        const float back = dv * (c0 * h0[j] + c1 * h1[j] + c2 * h2[j]);
        da[j] = positive ? back : back * MODEL_SLOPE;
        bias_sum += da[j];
    }
    g->bias += bias_sum;
    for (int i = 0; i < in.count; ++i) {
        const int f = in.features[i];
        g->touched[f] = 1;
        float* row = g->w1.data() + size_t(f) * MODEL_HIDDEN;
        for (int j = 0; j < MODEL_HIDDEN; ++j) row[j] += da[j];
    }
    g->loss += (p - target) * (p - target);
    g->count++;
    return float((p - target) * (p - target));
}
