#include "dual_trainer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int LANES = 16;                 // floats of one cache line: the narrowest column group
constexpr size_t DECODE_TASK = 512;       // positions of a decoding task
constexpr size_t LOSS_TASK = 1024;        // positions of a loss task
constexpr int CB_LINE = 16;               // doubles kept per loss task for the output biases
constexpr int SPINS_BEFORE_SLEEP = 4096;
constexpr uint64_t COUNT_MASK = 0xffffffffull;
constexpr int MAX_GROUP_LINES = 16;       // the widest column group: 256 columns

enum Phase { DECODE, FORWARD, LOSS, BACKWARD };

int phase_tasks(const DualTrainer& t, size_t count, int phase) {
    switch (phase) {
        case DECODE: return int((count + DECODE_TASK - 1) / DECODE_TASK);
        case LOSS: return int((count + LOSS_TASK - 1) / LOSS_TASK);
        default: return t.groups;
    }
}

// The next task of the phase for this batch, or -1 when none is left (or the
// batch is over).
int take_task(TaskCounter* c, uint64_t job, int total) {
    uint64_t v = c->taken.load(std::memory_order_relaxed);
    for (;;) {
        if ((v >> 32) != (job & COUNT_MASK) || int(v & COUNT_MASK) >= total) return -1;
        if (c->taken.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) return int(v & COUNT_MASK);
    }
}

bool phase_done(const TaskCounter* c, uint64_t job, int total) {
    const uint64_t v = c->finished.load(std::memory_order_acquire);
    return (v >> 32) != (job & COUNT_MASK) || int(v & COUNT_MASK) >= total;
}

// Waits for the phase's last task: spinning a little (phases end close
// together), then asleep, so that a thread that has run out of tasks leaves
// its core to others while one that the machine's other work stalled
// finishes.
void wait_phase(DualTrainer* t, TaskCounter* c, uint64_t job, int total) {
    for (int spins = 0; spins < SPINS_BEFORE_SLEEP; ++spins) {
        if (phase_done(c, job, total)) return;
        _mm_pause();
    }
    std::unique_lock<std::mutex> hold(t->lock);
    t->phase_end.wait(hold, [&] { return phase_done(c, job, total); });
}

// Counts a task as finished and wakes the sleepers when it was the last.
void finish_task(DualTrainer* t, TaskCounter* c, int total) {
    const uint64_t v = c->finished.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (int(v & COUNT_MASK) < total) return;
    std::lock_guard<std::mutex> hold(t->lock);
    t->phase_end.notify_all();
}

void decode_task(DualTrainer* t, int task) {
    const size_t from = size_t(task) * DECODE_TASK, to = std::min(t->count, from + DECODE_TASK);
    const DualShape& s = t->model->shape;
    for (size_t i = from; i < to; ++i) {
        const TrainRecord& r = t->records[i];
        model_features(s, r, &t->features[i]);
        t->targets[i] = dual_target(r.score, r.result, t->score_weight);
    }
}

// Sixteen floats, one cache line; the compiler maps the operations to the
// widest vector registers the build allows.
typedef float Vec __attribute__((vector_size(64), aligned(64)));

inline Vec splat(float x) { return Vec{} + x; }
inline Vec clamp01(Vec x) {
    const Vec zero = {}, one = splat(1.0f);
    x = x < zero ? zero : x;
    return x > one ? one : x;
}
inline float lane_sum(Vec v) {
    float s = 0.0f;
    for (int l = 0; l < LANES; ++l) s += v[l];
    return s;
}

// Both accumulators of every position in the group's N lines of columns,
// kept for the backward pass, and their part of each output.
template <int N> void forward_group(DualTrainer* t, int group) {
    const DualModel& m = *t->model;
    const size_t h = size_t(m.shape.hidden) / LANES, lo = size_t(t->group_start[size_t(group)]);   // in lines
    const Vec* __restrict w = reinterpret_cast<const Vec*>(m.w.data()) + lo;
    const Vec* __restrict out = reinterpret_cast<const Vec*>(m.out.data()) + lo;
    const Vec* __restrict bias = reinterpret_cast<const Vec*>(m.bias.data()) + lo;
    Vec* __restrict accs = reinterpret_cast<Vec*>(t->acc[size_t(group)].data());
    float* __restrict part = t->partial.data() + size_t(group) * t->max_batch;
    for (size_t i = 0; i < t->count; ++i) {
        const DualFeatures& f = t->features[i];
        Vec sum = {};
        for (int p = 0; p < 2; ++p) {
            // Narrow groups add the rows in two chains, so that the adds
            // do not wait on each other.
            constexpr int CHAINS = N < 4 ? 2 : 1;
            Vec a[CHAINS][N] = {};
            for (int j = 0; j < N; ++j) a[0][j] = bias[j];
            const uint16_t* index = f.index[p];
            int k = 0;
            for (; k + CHAINS <= f.count; k += CHAINS)
                for (int c = 0; c < CHAINS; ++c) {
                    const Vec* __restrict row = w + size_t(index[k + c]) * h;
                    for (int j = 0; j < N; ++j) a[c][j] += row[j];
                }
            for (; k < f.count; ++k) {
                const Vec* __restrict row = w + size_t(index[k]) * h;
                for (int j = 0; j < N; ++j) a[0][j] += row[j];
            }
            for (int c = 1; c < CHAINS; ++c)
                for (int j = 0; j < N; ++j) a[0][j] += a[c][j];
            Vec* __restrict keep = accs + (i * 2 + size_t(p)) * N;
            const Vec* __restrict v = out + (size_t(f.bucket) * 2 + size_t(p)) * h;
            for (int j = 0; j < N; ++j) {
                keep[j] = a[0][j];
                const Vec c = clamp01(a[0][j]);
                sum += c * c * v[j];
            }
        }
        part[i] = lane_sum(sum);
    }
}

void loss_task(DualTrainer* t, int task) {
    const size_t from = size_t(task) * LOSS_TASK, to = std::min(t->count, from + LOSS_TASK);
    const DualModel& m = *t->model;
    double* cb = t->cb_grad.data() + size_t(task) * CB_LINE;
    std::fill(cb, cb + CB_LINE, 0.0);
    double loss = 0.0;
    const double per_position = 1.0 / double(t->count);
    for (size_t i = from; i < to; ++i) {
        const int b = t->features[i].bucket;
        float y = m.out_bias[size_t(b)];
        for (int g = 0; g < t->groups; ++g) y += t->partial[size_t(g) * t->max_batch + i];
        t->outputs[i] = y;
        const double p = double(output_probability(y)), d = p - double(t->targets[i]);
        loss += d * d;
        const double grad = 2.0 * d * p * (1.0 - p) * DUAL_LOGIT_PER_UNIT * per_position;
        t->dy[i] = float(grad);
        cb[b] += grad;
    }
    t->loss[size_t(task)] = loss;
}

// The gradients of the group's columns: the output weights' and, through
// the clamp, the accumulators', which gather into the first-layer rows.
template <int N> void backward_group(DualTrainer* t, int group) {
    const DualModel& m = *t->model;
    const size_t h = size_t(m.shape.hidden) / LANES, lo = size_t(t->group_start[size_t(group)]);   // in lines
    const Vec* __restrict out = reinterpret_cast<const Vec*>(m.out.data()) + lo;
    Vec* __restrict gout = reinterpret_cast<Vec*>(t->gout.data()) + lo;
    Vec* __restrict gw = reinterpret_cast<Vec*>(t->gw.data()) + lo;
    const Vec* __restrict accs = reinterpret_cast<const Vec*>(t->acc[size_t(group)].data());
    Vec gbias[N] = {};
    const Vec zero = {}, one = splat(1.0f);
    for (size_t i = 0; i < t->count; ++i) {
        const DualFeatures& f = t->features[i];
        const Vec dy = splat(t->dy[i]), dy2 = splat(2.0f * t->dy[i]);
        for (int p = 0; p < 2; ++p) {
            const Vec* __restrict a = accs + (i * 2 + size_t(p)) * N;
            const size_t at = (size_t(f.bucket) * 2 + size_t(p)) * h;
            Vec d[N];
            for (int j = 0; j < N; ++j) {
                const Vec x = a[j], c = clamp01(x);
                gout[at + size_t(j)] += dy * c * c;
                d[j] = (x > zero && x < one) ? dy2 * c * out[at + size_t(j)] : zero;
                gbias[j] += d[j];
            }
            const uint16_t* index = f.index[p];
            for (int k = 0; k < f.count; ++k) {
                Vec* __restrict row = gw + size_t(index[k]) * h;
                for (int j = 0; j < N; ++j) row[j] += d[j];
            }
        }
    }
    Vec* __restrict total = reinterpret_cast<Vec*>(t->gbias.data()) + lo;
    for (int j = 0; j < N; ++j) total[j] += gbias[j];
}

struct AdamFactors {
    float beta1, beta2, one_minus_beta1, one_minus_beta2, epsilon;
    float step;     // rate / (1 - beta1^t)
    float second;   // 1 / (1 - beta2^t)
    float shrink;   // 1 - rate * decay (the decoupled weight decay)
};

AdamFactors adam_factors(const DualTrainer& t) {
    const AdamW& a = t.adam;
    const double steps = double(std::max<int64_t>(1, t.opt->steps));
    AdamFactors f;
    f.beta1 = a.beta1;
    f.beta2 = a.beta2;
    f.one_minus_beta1 = 1.0f - a.beta1;
    f.one_minus_beta2 = 1.0f - a.beta2;
    f.epsilon = a.epsilon;
    f.step = float(t.rate / (1.0 - std::pow(double(a.beta1), steps)));
    f.second = float(1.0 / (1.0 - std::pow(double(a.beta2), steps)));
    f.shrink = float(1.0 - t.rate * double(a.decay));
    return f;
}

// AdamW on n weights, then clipping; the gradients are cleared.
void adam_run(const AdamFactors& f, float* __restrict w, float* __restrict m, float* __restrict v,
              float* __restrict g, size_t n, float shrink, float limit) {
    for (size_t i = 0; i < n; ++i) {
        const float grad = g[i];
        m[i] = f.beta1 * m[i] + f.one_minus_beta1 * grad;
        v[i] = f.beta2 * v[i] + f.one_minus_beta2 * grad * grad;
        const float x = w[i] * shrink - f.step * m[i] / (std::sqrt(v[i] * f.second) + f.epsilon);
        w[i] = x < -limit ? -limit : x > limit ? limit : x;
        g[i] = 0.0f;
    }
}

void update_group(DualTrainer* t, int group, const AdamFactors& f) {
    DualModel& m = *t->model;
    Optimiser& o = *t->opt;
    const size_t h = size_t(m.shape.hidden), lo = size_t(t->group_start[size_t(group)]) * LANES;
    const size_t w = size_t(t->group_start[size_t(group) + 1]) * LANES - lo;
    for (size_t r = 0; r < size_t(m.shape.inputs()); ++r) {
        const size_t at = r * h + lo;
        adam_run(f, &m.w[at], &o.w_m[at], &o.w_v[at], &t->gw[at], w, f.shrink, ft_weight_limit(m.shape));
    }
    adam_run(f, &m.bias[lo], &o.bias_m[lo], &o.bias_v[lo], &t->gbias[lo], w, 1.0f, DUAL_FT_LIMIT);
    for (size_t half = 0; half < size_t(m.shape.outputs) * 2; ++half) {
        const size_t at = half * h + lo;
        adam_run(f, &m.out[at], &o.out_m[at], &o.out_v[at], &t->gout[at], w, f.shrink, dual_out_limit(m.shape.qb));
    }
}

// The output biases' gradient, summed over the loss tasks (task 0 of the
// last phase does it, after every loss task has finished).
void gather_output_bias(DualTrainer* t) {
    const int tasks = phase_tasks(*t, t->count, LOSS);
    for (size_t b = 0; b < t->gcb.size(); ++b)
        for (int k = 0; k < tasks; ++k) t->gcb[b] += t->cb_grad[size_t(k) * CB_LINE + b];
    if (!t->update) return;
    DualModel& m = *t->model;
    float cb[DUAL_MAX_OUTPUT_BUCKETS];
    std::copy(t->gcb.begin(), t->gcb.end(), cb);
    adam_run(adam_factors(*t), m.out_bias.data(), t->opt->cb_m.data(), t->opt->cb_v.data(), cb, t->gcb.size(), 1.0f,
             DUAL_OUT_BIAS_LIMIT);
    std::fill(t->gcb.begin(), t->gcb.end(), 0.0);
}

void backward_task(DualTrainer* t, int group) {
    switch (t->group_start[size_t(group) + 1] - t->group_start[size_t(group)]) {
        case 16: backward_group<16>(t, group); break;
        case 15: backward_group<15>(t, group); break;
        case 14: backward_group<14>(t, group); break;
        case 13: backward_group<13>(t, group); break;
        case 12: backward_group<12>(t, group); break;
        case 11: backward_group<11>(t, group); break;
        case 10: backward_group<10>(t, group); break;
        case 9: backward_group<9>(t, group); break;
        case 8: backward_group<8>(t, group); break;
        case 7: backward_group<7>(t, group); break;
        case 6: backward_group<6>(t, group); break;
        case 5: backward_group<5>(t, group); break;
        case 4: backward_group<4>(t, group); break;
        case 3: backward_group<3>(t, group); break;
        case 2: backward_group<2>(t, group); break;
        default: backward_group<1>(t, group); break;
    }
    if (t->update) update_group(t, group, adam_factors(*t));
    if (group == 0) gather_output_bias(t);
}

void forward_task(DualTrainer* t, int group) {
    switch (t->group_start[size_t(group) + 1] - t->group_start[size_t(group)]) {
        case 16: forward_group<16>(t, group); break;
        case 15: forward_group<15>(t, group); break;
        case 14: forward_group<14>(t, group); break;
        case 13: forward_group<13>(t, group); break;
        case 12: forward_group<12>(t, group); break;
        case 11: forward_group<11>(t, group); break;
        case 10: forward_group<10>(t, group); break;
        case 9: forward_group<9>(t, group); break;
        case 8: forward_group<8>(t, group); break;
        case 7: forward_group<7>(t, group); break;
        case 6: forward_group<6>(t, group); break;
        case 5: forward_group<5>(t, group); break;
        case 4: forward_group<4>(t, group); break;
        case 3: forward_group<3>(t, group); break;
        case 2: forward_group<2>(t, group); break;
        default: forward_group<1>(t, group); break;
    }
}

void run_task(DualTrainer* t, int phase, int task) {
    switch (phase) {
        case DECODE: decode_task(t, task); break;
        case FORWARD: forward_task(t, task); break;
        case LOSS: loss_task(t, task); break;
        default: backward_task(t, task); break;
    }
}

// The batch's phases as far as this thread helps with them; job and count
// are the batch's as the thread learnt them when it woke, so that a thread
// that falls behind reads nothing of a later batch before it finds out.
void run_batch(DualTrainer* t, uint64_t job, size_t count) {
    for (int phase = 0; phase < TRAINER_PHASES; ++phase) {
        const int total = phase_tasks(*t, count, phase);
        TaskCounter* c = &t->phase[phase];
        for (int task; (task = take_task(c, job, total)) >= 0;) {
            run_task(t, phase, task);
            finish_task(t, c, total);
        }
        wait_phase(t, c, job, total);
    }
}

void worker_loop(DualTrainer* t) {
    uint64_t seen = 0;
    for (;;) {
        size_t count;
        {
            std::unique_lock<std::mutex> hold(t->lock);
            t->wake.wait(hold, [&] { return t->quit || t->job != seen; });
            if (t->quit) return;
            seen = t->job;
            count = t->count;
        }
        run_batch(t, seen, count);
    }
}

// The column groups: at least one a thread, none wider than MAX_GROUP_LINES
// lines, the lines shared out as evenly as they go.
std::vector<int> column_groups(int hidden, int threads) {
    const int lines = hidden / LANES;
    int groups = std::min(lines, std::max(threads, (lines + MAX_GROUP_LINES - 1) / MAX_GROUP_LINES));
    std::vector<int> start;
    for (int g = 0; g <= groups; ++g) start.push_back(g * lines / groups);
    return start;
}

// The king-bucket pair of a record's two views, for ordering a batch.
int bucket_pair(const TrainRecord& r, const KingBuckets& kb) {
    int kings[2] = {0, 0}, i = 0;
    for (uint64_t b = r.occupancy; b; b &= b - 1, ++i) {
        const int code = (r.pieces[i >> 1] >> (4 * (i & 1))) & 15;
        if ((code & 7) == 6) kings[(code >> 3) & 1] = __builtin_ctzll(b);
    }
    const int us = r.side_to_move & 1;
    auto bucket = [&](int viewer) {
        const int k = kings[viewer] ^ (viewer ? 56 : 0);
        return int(kb.of_square[k ^ ((k & 7) < 4 ? 7 : 0)]);
    };
    return bucket(us) * DUAL_MAX_KING_BUCKETS + bucket(us ^ 1);
}

// The batch in the order of its king-bucket pairs (stable): positions in a
// row then read and write rows of the same few 768-row blocks, which stay
// in cache. The sum over the batch is the same in any order but for
// rounding, and this order depends on the batch alone.
const TrainRecord* order_by_buckets(DualTrainer* t, const TrainRecord* records, size_t count) {
    constexpr int PAIRS = DUAL_MAX_KING_BUCKETS * DUAL_MAX_KING_BUCKETS;
    std::vector<uint32_t>& start = t->pair_start;
    start.assign(PAIRS + 1, 0);
    t->pair_of.resize(count);
    for (size_t i = 0; i < count; ++i) start[size_t(t->pair_of[i] = uint16_t(bucket_pair(records[i], t->model->shape.kings))) + 1]++;
    for (int p = 0; p < PAIRS; ++p) start[size_t(p) + 1] += start[size_t(p)];
    t->ordered.resize(count);
    for (size_t i = 0; i < count; ++i) t->ordered[start[t->pair_of[i]]++] = records[i];
    return t->ordered.data();
}

}  // namespace

void optimiser_init(Optimiser* o, const DualModel& m) {
    o->w_m.assign(m.w.size(), 0.0f);
    o->w_v.assign(m.w.size(), 0.0f);
    o->bias_m.assign(m.bias.size(), 0.0f);
    o->bias_v.assign(m.bias.size(), 0.0f);
    o->out_m.assign(m.out.size(), 0.0f);
    o->out_v.assign(m.out.size(), 0.0f);
    o->cb_m.assign(m.out_bias.size(), 0.0f);
    o->cb_v.assign(m.out_bias.size(), 0.0f);
    o->steps = 0;
}

void trainer_start(DualTrainer* t, DualModel* model, Optimiser* opt, const AdamW& adam, int threads,
                   size_t max_batch) {
    t->model = model;
    t->opt = opt;
    t->adam = adam;
    t->max_batch = std::max<size_t>(1, max_batch);
    t->group_start = column_groups(model->shape.hidden, std::max(1, threads));
    t->groups = int(t->group_start.size()) - 1;
    t->threads = std::max(1, std::min(threads, t->groups));
    const size_t n = t->max_batch;
    const size_t loss_tasks = (n + LOSS_TASK - 1) / LOSS_TASK;
    t->features.resize(n);
    t->targets.resize(n);
    t->partial.assign(size_t(t->groups) * n, 0.0f);
    t->outputs.assign(n, 0.0f);
    t->dy.assign(n, 0.0f);
    t->loss.assign(loss_tasks, 0.0);
    t->cb_grad.assign(loss_tasks * CB_LINE, 0.0);
    t->acc.resize(size_t(t->groups));
    for (int g = 0; g < t->groups; ++g)
        t->acc[size_t(g)].assign(n * 2 * size_t(t->group_start[size_t(g) + 1] - t->group_start[size_t(g)]) * LANES, 0.0f);
    t->gw.assign(model->w.size(), 0.0f);
    t->gbias.assign(model->bias.size(), 0.0f);
    t->gout.assign(model->out.size(), 0.0f);
    t->gcb.assign(model->out_bias.size(), 0.0);
    t->quit = false;
    for (int k = 1; k < t->threads; ++k) t->pool.emplace_back(worker_loop, t);
}

void trainer_stop(DualTrainer* t) {
    {
        std::lock_guard<std::mutex> hold(t->lock);
        t->quit = true;
    }
    t->wake.notify_all();
    for (std::thread& th : t->pool) th.join();
    t->pool.clear();
}

double trainer_batch(DualTrainer* t, const TrainRecord* records, size_t count, float score_weight, double rate,
                     bool update) {
    count = std::min(count, t->max_batch);
    if (count == 0) return 0.0;
    if (update) t->opt->steps++;
    records = order_by_buckets(t, records, count);
    uint64_t job;
    {
        // Under the lock: a thread still waking for the last batch reads
        // that batch's number and size together, never half of the next.
        std::lock_guard<std::mutex> hold(t->lock);
        t->records = records;
        t->count = count;
        t->score_weight = score_weight;
        t->rate = rate;
        t->update = update;
        job = ++t->job;
        for (TaskCounter& c : t->phase) {
            c.taken.store((job & COUNT_MASK) << 32, std::memory_order_relaxed);
            c.finished.store((job & COUNT_MASK) << 32, std::memory_order_relaxed);
        }
    }
    t->wake.notify_all();
    run_batch(t, job, count);
    double loss = 0.0;
    for (int k = 0; k < phase_tasks(*t, count, LOSS); ++k) loss += t->loss[size_t(k)];
    return loss / double(count);
}
