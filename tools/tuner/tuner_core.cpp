// The tuner's working parts (see tuner_core.h).
#include "tuner_core.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "board/thread_data.h"
#include "driver/epd.h"
#include "eval/hce.h"
#include "eval/params.h"
#include "search/thread_block.h"

namespace {

constexpr double LN10 = 2.302585092994046;
constexpr double ADAM_BETA1 = 0.9;
constexpr double ADAM_BETA2 = 0.999;
constexpr double ADAM_EPSILON = 1e-12;
constexpr int GOLDEN_ITERATIONS = 60;

int rounded(double x) { return int(std::lround(x)); }

int clamp_value(int v) { return v > TUNE_VALUE_LIMIT ? TUNE_VALUE_LIMIT : v < -TUNE_VALUE_LIMIT ? -TUNE_VALUE_LIMIT : v; }

// Calls visit(first, count) for each entry run named in a comma-separated list.
template <typename Visit>
bool for_each_named_run(const char* names, const char** bad, Visit visit) {
    std::string copy = names ? names : "";
    char* save = nullptr;
    for (char* name = strtok_r(&copy[0], ", ", &save); name; name = strtok_r(nullptr, ", ", &save)) {
        const int first = find_param(name);
        if (first < 0) {
            static std::string unknown;  // outlives the call, for the caller's message
            unknown = name;
            if (bad) *bad = unknown.c_str();
            return false;
        }
        int count = 0;
        while (first + count < param_table.count && strcmp(param_table.entry[first + count].name, name) == 0)
            ++count;
        visit(first, count);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Worker threads and evaluation
// ---------------------------------------------------------------------------

bool open_workers(EvalWorkers* workers, int threads) {
    workers->threads = threads < 1 ? 1 : threads;
    workers->blocks.clear();
    for (int t = 0; t < workers->threads; ++t) {
        ThreadData* td = alloc_thread_data();
        if (!td) {
            close_workers(workers);
            return false;
        }
        workers->blocks.push_back(td);
    }
    return true;
}

void close_workers(EvalWorkers* workers) {
    for (ThreadData* td : workers->blocks) free_thread_data(td);
    workers->blocks.clear();
    workers->threads = 0;
}

int evaluate_sample(ThreadData* td, const TuningSample& sample) {
    td->pos = sample.pos;
    td->pos.thread = td;
    return hce_evaluate(td, td->pos.side_to_move, 1, 0);
}

void evaluate_samples(EvalWorkers* workers, const std::vector<TuningSample>& samples, std::vector<float>* out) {
    out->resize(samples.size());
    float* evals = out->data();
    parallel_for(workers->threads, samples.size(), [&](int t, size_t begin, size_t end) {
        ThreadData* td = workers->blocks[t];
        for (size_t i = begin; i < end; ++i) evals[i] = float(evaluate_sample(td, samples[i]));
    });
}

// ---------------------------------------------------------------------------
// Targets and error
// ---------------------------------------------------------------------------

float sample_target(const TuningSample& sample, double result_weight) {
    const bool has_result = sample.result != NO_RESULT, has_score = sample.score != NO_SCORE;
    if (has_result && !has_score) return sample.result;
    const double p = win_probability(sample.score);
    if (!has_result) return float(p);
    return float(result_weight * sample.result + (1.0 - result_weight) * p);
}

void compute_targets(const std::vector<TuningSample>& samples, double result_weight, std::vector<float>* out) {
    out->resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) (*out)[i] = sample_target(samples[i], result_weight);
}

double eval_probability(double eval, double k) { return 1.0 / (1.0 + std::pow(10.0, -k * eval / 400.0)); }

double mean_squared_error(const std::vector<float>& evals, const std::vector<float>& targets, double k,
                          int threads) {
    if (evals.empty()) return 0.0;
    std::vector<double> partial(threads > 0 ? threads : 1, 0.0);
    parallel_for(threads, evals.size(), [&](int t, size_t begin, size_t end) {
        double sum = 0.0;
        for (size_t i = begin; i < end; ++i) {
            const double d = eval_probability(evals[i], k) - targets[i];
            sum += d * d;
        }
        partial[t] = sum;
    });
    double total = 0.0;
    for (double s : partial) total += s;
    return total / double(evals.size());
}

double fit_scaling_constant(const std::vector<float>& evals, const std::vector<float>& targets, int threads,
                            double low, double high) {
    // The error is unimodal in k over any sensible range.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = low, b = high;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = mean_squared_error(evals, targets, c, threads), fd = mean_squared_error(evals, targets, d, threads);
    for (int i = 0; i < GOLDEN_ITERATIONS; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = mean_squared_error(evals, targets, c, threads);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = mean_squared_error(evals, targets, d, threads);
        }
    }
    return (a + b) / 2.0;
}

// ---------------------------------------------------------------------------
// Parameter coordinates
// ---------------------------------------------------------------------------

int param_value(int entry, int half) {
    const EvalParam& p = param_table.entry[entry];
    return rounded(half == 0 ? p.mg : p.eg);
}

void set_param_value(int entry, int half, int value) {
    const int mg = half == 0 ? value : param_value(entry, 0);
    const int eg = half == 1 ? value : param_value(entry, 1);
    param_table.position = entry;
    register_param(param_table.entry[entry].name, mg, eg);
}

bool select_coordinates(const char* names, std::vector<Coordinate>* out, const char** bad) {
    out->clear();
    if (!names || !names[0] || strcmp(names, "all") == 0) {
        for (int i = 0; i < param_table.count; ++i) {
            out->push_back({i, 0});
            out->push_back({i, 1});
        }
        return true;
    }
    return for_each_named_run(names, bad, [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            out->push_back({i, 0});
            out->push_back({i, 1});
        }
    });
}

bool exclude_coordinates(const char* names, std::vector<Coordinate>* coords, const char** bad) {
    std::vector<char> dropped(PARAM_COUNT, 0);
    if (!for_each_named_run(names, bad, [&](int first, int count) {
            for (int i = first; i < first + count; ++i) dropped[i] = 1;
        }))
        return false;
    std::vector<Coordinate> kept;
    for (const Coordinate& c : *coords)
        if (!dropped[c.entry]) kept.push_back(c);
    *coords = kept;
    return true;
}

// ---------------------------------------------------------------------------
// Sensitivities
// ---------------------------------------------------------------------------

namespace {

// Coordinates are measured in blocks: first the whole block is moved at once
// (twice, by two sets of distinct pseudo-random amounts) to find the samples
// that read any of its coordinates; each coordinate is then measured on
// those samples alone. A piece-square entry is read by a few percent of the
// positions, so this saves most of the evaluations. A sample missed by both
// screening rounds would need its changes to cancel exactly twice over.
constexpr size_t JACOBIAN_BLOCK = 16;
constexpr int SCREEN_ROUNDS = 2;
constexpr int SCREEN_SPREAD = 32;          // screening amounts lie in delta * [2, 2 + spread)
constexpr double DENSE_FRACTION = 0.5;     // beyond this, screening is no longer worth it

uint32_t next_random(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Distinct amounts for the members of one block.
void screening_amounts(size_t block, int round, int delta, size_t count, std::vector<int>* out) {
    uint32_t state = uint32_t(block * 7919 + round * 104729 + 1);
    out->clear();
    while (out->size() < count) {
        const int d = delta * 2 + int(next_random(&state) % uint32_t(delta * SCREEN_SPREAD));
        bool used = false;
        for (int x : *out) used |= x == d;
        if (!used) out->push_back(d);
    }
}

// Marks the samples whose evaluation moves when every member of the block
// moves at once; returns how many are marked.
size_t screen_block(EvalWorkers* workers, const std::vector<TuningSample>& samples,
                    const std::vector<float>& base_evals, const Coordinate* members, size_t count,
                    const std::vector<int>& amounts, std::vector<uint8_t>* marked) {
    std::vector<int> before(count);
    for (size_t m = 0; m < count; ++m) {
        before[m] = param_value(members[m].entry, members[m].half);
        set_param_value(members[m].entry, members[m].half, before[m] + amounts[m]);
    }
    std::vector<size_t> found(workers->threads, 0);
    uint8_t* mark = marked->data();
    parallel_for(workers->threads, samples.size(), [&](int t, size_t begin, size_t end) {
        ThreadData* td = workers->blocks[t];
        size_t n = 0;
        for (size_t i = begin; i < end; ++i) {
            if (mark[i]) {
                ++n;
                continue;
            }
            if (float(evaluate_sample(td, samples[i])) != base_evals[i]) {
                mark[i] = 1;
                ++n;
            }
        }
        found[t] = n;
    });
    for (size_t m = count; m-- > 0;) set_param_value(members[m].entry, members[m].half, before[m]);
    size_t total = 0;
    for (size_t n : found) total += n;
    return total;
}

// One column, measured on the listed samples only (all when the list is null).
void measure_column(EvalWorkers* workers, const std::vector<TuningSample>& samples,
                    const std::vector<float>& base_evals, const std::vector<uint32_t>* subset,
                    const Coordinate& c, int delta, std::vector<std::vector<Sensitivity>>* found,
                    std::vector<Sensitivity>* column) {
    const int before = param_value(c.entry, c.half);
    set_param_value(c.entry, c.half, before + delta);
    for (auto& f : *found) f.clear();
    const double per_unit = 1.0 / delta;
    const size_t n = subset ? subset->size() : samples.size();
    parallel_for(workers->threads, n, [&](int t, size_t begin, size_t end) {
        ThreadData* td = workers->blocks[t];
        std::vector<Sensitivity>& mine = (*found)[t];
        for (size_t k = begin; k < end; ++k) {
            const size_t i = subset ? (*subset)[k] : k;
            const float moved = float(evaluate_sample(td, samples[i])) - base_evals[i];
            if (moved != 0.0f) mine.push_back({uint32_t(i), float(moved * per_unit)});
        }
    });
    set_param_value(c.entry, c.half, before);
    size_t total = 0;
    for (auto& f : *found) total += f.size();
    column->clear();
    column->reserve(total);
    for (auto& f : *found) column->insert(column->end(), f.begin(), f.end());
}

}  // namespace

void build_jacobian(EvalWorkers* workers, const std::vector<TuningSample>& samples,
                    const std::vector<float>& base_evals, const std::vector<Coordinate>& coords, int delta,
                    Jacobian* out, void (*progress)(size_t done, size_t total)) {
    out->column.assign(coords.size(), {});
    out->entries = 0;
    std::vector<std::vector<Sensitivity>> found(workers->threads);
    std::vector<uint8_t> marked(samples.size());
    std::vector<uint32_t> subset;
    std::vector<int> amounts;
    const size_t dense = size_t(DENSE_FRACTION * double(samples.size()));

    for (size_t b = 0; b < coords.size(); b += JACOBIAN_BLOCK) {
        const size_t count = coords.size() - b < JACOBIAN_BLOCK ? coords.size() - b : JACOBIAN_BLOCK;
        std::fill(marked.begin(), marked.end(), 0);
        size_t hits = 0;
        for (int round = 0; round < SCREEN_ROUNDS && hits <= dense; ++round) {
            screening_amounts(b, round, delta, count, &amounts);
            hits = screen_block(workers, samples, base_evals, &coords[b], count, amounts, &marked);
        }
        const bool screened = hits <= dense;
        if (screened) {
            subset.clear();
            for (size_t i = 0; i < samples.size(); ++i)
                if (marked[i]) subset.push_back(uint32_t(i));
        }
        for (size_t j = b; j < b + count; ++j) {
            measure_column(workers, samples, base_evals, screened ? &subset : nullptr, coords[j], delta, &found,
                           &out->column[j]);
            out->entries += out->column[j].size();
            if (progress) progress(j + 1, coords.size());
        }
    }
}

void error_gradient(const Jacobian& jacobian, const std::vector<float>& evals, const std::vector<float>& targets,
                    double k, int threads, std::vector<double>* gradient) {
    // dE/de for every sample first; each column is then a sparse dot product.
    const size_t n = evals.size();
    std::vector<double> slope(n);
    const double scale = 2.0 * k * LN10 / 400.0 / double(n ? n : 1);
    parallel_for(threads, n, [&](int, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const double p = eval_probability(evals[i], k);
            slope[i] = scale * (p - targets[i]) * p * (1.0 - p);
        }
    });
    gradient->assign(jacobian.column.size(), 0.0);
    double* g = gradient->data();
    parallel_for(threads, jacobian.column.size(), [&](int, size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j) {
            double sum = 0.0;
            for (const Sensitivity& s : jacobian.column[j]) sum += slope[s.sample] * s.coefficient;
            g[j] = sum;
        }
    });
}

// ---------------------------------------------------------------------------
// Gradient descent
// ---------------------------------------------------------------------------

void start_descent(const std::vector<Coordinate>& coords, double rate, double pull, DescentState* state) {
    state->value.resize(coords.size());
    for (size_t j = 0; j < coords.size(); ++j) state->value[j] = param_value(coords[j].entry, coords[j].half);
    state->start = state->value;
    state->pull = pull;
    state->m.assign(coords.size(), 0.0);
    state->v.assign(coords.size(), 0.0);
    state->steps = 0;
    state->rate = rate;
}

void store_values(const std::vector<Coordinate>& coords, const std::vector<double>& values) {
    for (size_t j = 0; j < coords.size(); ++j) {
        const int v = clamp_value(rounded(values[j]));
        if (v != param_value(coords[j].entry, coords[j].half)) set_param_value(coords[j].entry, coords[j].half, v);
    }
}

void descent_step(const std::vector<Coordinate>& coords, const std::vector<double>& gradient,
                  DescentState* state) {
    ++state->steps;
    const double c1 = 1.0 - std::pow(ADAM_BETA1, state->steps);
    const double c2 = 1.0 - std::pow(ADAM_BETA2, state->steps);
    for (size_t j = 0; j < coords.size(); ++j) {
        if (gradient[j] == 0.0 && state->m[j] == 0.0) continue;  // a coordinate no sample reads
        const double g = gradient[j] + 2.0 * state->pull * (state->value[j] - state->start[j]);
        state->m[j] = ADAM_BETA1 * state->m[j] + (1.0 - ADAM_BETA1) * g;
        state->v[j] = ADAM_BETA2 * state->v[j] + (1.0 - ADAM_BETA2) * g * g;
        const double m_hat = state->m[j] / c1, v_hat = state->v[j] / c2;
        state->value[j] -= state->rate * m_hat / (std::sqrt(v_hat) + ADAM_EPSILON);
        if (state->value[j] > state->bound) state->value[j] = state->bound;
        if (state->value[j] < -state->bound) state->value[j] = -state->bound;
    }
    store_values(coords, state->value);
}

// ---------------------------------------------------------------------------
// "params.txt"
// ---------------------------------------------------------------------------

bool write_params_file(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    for (int i = 0; i < param_table.count; ++i)
        fprintf(f, "fset(\"%s\", %d, %d)\n", param_table.entry[i].name, param_value(i, 0), param_value(i, 1));
    return fclose(f) == 0;
}
