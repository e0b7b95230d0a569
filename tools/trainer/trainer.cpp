// Trains the built-in network (1824 inputs, 640 hidden, heads 0-2) on the
// records datagen writes, towards the win probability blended from the
// search score and the game result, and writes it in the network file format.
//
//   trainer -data DIR[,DIR...] -out FILE [-epochs N] [-threads N] [-batch N]
//           [-lr X] [-lr-decay X] [-score-weight X] [-init FILE] [-save DIR]
//           [-max-positions N] [-seed N]
//
// A fixed 2 % of the data (whole blocks of 4096 consecutive records, so that
// mostly whole games are held out) is kept for the validation loss printed
// after every epoch. The first layer is updated sparsely: only the rows of
// features that occurred in a batch take an Adam step.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/thread_data.h"
#include "eval/network.h"
#include "search/thread_block.h"
#include "train_model.h"
#include "train_record.h"

namespace {

constexpr int VALIDATION_BLOCK = 4096;
constexpr int VALIDATION_EVERY = 50;      // one block in 50 is held out
constexpr double ADAM_BETA1 = 0.9, ADAM_BETA2 = 0.999, ADAM_EPSILON = 1e-8;

struct Options {
    std::vector<std::string> data_dirs;
    std::string out = "trained.nn";
    std::string init;
    std::string save_dir;
    int epochs = 10;
    int threads = 0;
    int batch = 16384;
    double lr = 0.001;
    double lr_decay = 0.75;
    float score_weight = 0.75f;
    long long max_positions = 0;
    uint64_t seed = 1;
};

// Positions as the network sees them, packed back to back.
struct Dataset {
    std::vector<int16_t> features;
    std::vector<uint32_t> start;     // size count + 1
    std::vector<float> phase;
    std::vector<uint8_t> pawns_only;
    std::vector<float> target;
    size_t size() const { return target.size(); }
    void get(size_t i, ModelInputs* in) const {
        in->count = int(start[i + 1] - start[i]);
        std::memcpy(in->features, features.data() + start[i], sizeof(int16_t) * size_t(in->count));
        in->phase = phase[i];
        in->pawns_only = pawns_only[i] != 0;
    }
};

struct AdamState {
    std::vector<float> m, v;
    std::vector<int> steps;   // per first-layer row (lazy updates), or per block
};

bool read_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "trainer: option %s needs a value\n", a.c_str());
            return false;
        }
        const char* v = argv[++i];
        if (a == "-data") {
            std::string list = v;
            size_t at = 0;
            while (at <= list.size()) {
                size_t end = list.find(',', at);
                if (end == std::string::npos) end = list.size();
                if (end > at) o->data_dirs.push_back(list.substr(at, end - at));
                at = end + 1;
            }
        } else if (a == "-out") o->out = v;
        else if (a == "-init") o->init = v;
        else if (a == "-save") o->save_dir = v;
        else if (a == "-epochs") o->epochs = std::atoi(v);
        else if (a == "-threads") o->threads = std::atoi(v);
        else if (a == "-batch") o->batch = std::atoi(v);
        else if (a == "-lr") o->lr = std::atof(v);
        else if (a == "-lr-decay") o->lr_decay = std::atof(v);
        else if (a == "-score-weight") o->score_weight = float(std::atof(v));
        else if (a == "-max-positions") o->max_positions = std::atoll(v);
        else if (a == "-seed") o->seed = std::strtoull(v, nullptr, 10);
        else {
            std::fprintf(stderr, "trainer: unknown option %s\n", a.c_str());
            return false;
        }
    }
    if (o->data_dirs.empty()) {
        std::fprintf(stderr, "trainer: no -data directory given\n");
        return false;
    }
    if (o->threads <= 0) o->threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    if (o->batch < 1) o->batch = 1;
    return true;
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F> void parallel_for(int threads, size_t count, F&& body) {
    std::vector<std::thread> pool;
    const size_t share = (count + size_t(threads) - 1) / size_t(threads);
    for (int t = 0; t < threads; ++t) {
        const size_t from = std::min(count, share * size_t(t)), to = std::min(count, from + share);
        if (from >= to) break;
        pool.emplace_back([&body, t, from, to] { body(t, from, to); });
    }
    for (std::thread& th : pool) th.join();
}

// Decodes the records into network inputs (the engine's own feature code,
// through a position set up from each record), splitting off the held-out part.
void build_datasets(const std::vector<TrainRecord>& records, const Options& o, Dataset* train, Dataset* valid) {
    const size_t n = records.size();
    std::vector<ModelInputs> inputs(n);
    std::vector<uint8_t> ok(n, 0);
    parallel_for(o.threads, n, [&](int, size_t from, size_t to) {
        ThreadData* td = alloc_thread_data();
        if (!td) return;
        char fen[128];
        for (size_t i = from; i < to; ++i) {
            if (!record_to_fen(records[i], fen)) continue;
            set_position(&td->pos, fen);
            model_inputs(&td->pos, &inputs[i]);
            ok[i] = 1;
        }
        free_thread_data(td);
    });
    for (Dataset* d : {train, valid}) d->start.assign(1, 0);
    size_t bad = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!ok[i]) {
            ++bad;
            continue;
        }
        Dataset* d = (i / VALIDATION_BLOCK) % VALIDATION_EVERY == 0 ? valid : train;
        const ModelInputs& in = inputs[i];
        d->features.insert(d->features.end(), in.features, in.features + in.count);
        d->start.push_back(uint32_t(d->features.size()));
        d->phase.push_back(in.phase);
        d->pawns_only.push_back(in.pawns_only ? 1 : 0);
        d->target.push_back(training_target(records[i].score, records[i].result, o.score_weight));
    }
    if (bad) std::printf("trainer: %zu malformed records skipped\n", bad);
}

double dataset_loss(const Model& m, const Dataset& d, int threads) {
    std::vector<double> sums(size_t(threads), 0.0);
    parallel_for(threads, d.size(), [&](int t, size_t from, size_t to) {
        ModelInputs in;
        double s = 0;
        for (size_t i = from; i < to; ++i) {
            d.get(i, &in);
            s += model_loss(m, in, d.target[i]);
        }
        sums[size_t(t)] = s;
    });
    double total = 0;
    for (double s : sums) total += s;
    return d.size() ? total / double(d.size()) : 0.0;
}

inline void adam_step(float* w, float* m, float* v, const float* g, int n, float scale, double lr, int step) {
    const double c1 = 1.0 - std::pow(ADAM_BETA1, step), c2 = 1.0 - std::pow(ADAM_BETA2, step);
    const float rate = float(lr * std::sqrt(c2) / c1);
    for (int j = 0; j < n; ++j) {
        const float grad = g[j] * scale;
        m[j] = float(ADAM_BETA1) * m[j] + float(1.0 - ADAM_BETA1) * grad;
        v[j] = float(ADAM_BETA2) * v[j] + float(1.0 - ADAM_BETA2) * grad * grad;
        w[j] -= rate * m[j] / (std::sqrt(v[j]) + float(ADAM_EPSILON));
    }
}

struct Trainer {
    Model model;
    AdamState w1_state, head_state;
    float bias_m = 0, bias_v = 0;
    int dense_steps = 0;
    std::vector<ModelGradient> grads;
    std::vector<float> row_sum;
};

void trainer_init(Trainer* tr, int threads) {
    tr->w1_state.m.assign(tr->model.w1.size(), 0.0f);
    tr->w1_state.v.assign(tr->model.w1.size(), 0.0f);
    tr->w1_state.steps.assign(MODEL_INPUTS, 0);
    tr->head_state.m.assign(tr->model.heads.size(), 0.0f);
    tr->head_state.v.assign(tr->model.heads.size(), 0.0f);
    tr->grads.resize(size_t(threads));
    for (ModelGradient& g : tr->grads) gradient_init(&g);
}

// One batch: gradients in parallel over positions, then the Adam steps in
// parallel over first-layer rows (only the rows some position used).
double train_batch(Trainer* tr, const Dataset& d, const size_t* index, size_t count, int threads, double lr) {
    parallel_for(threads, count, [&](int t, size_t from, size_t to) {
        ModelGradient* g = &tr->grads[size_t(t)];
        ModelInputs in;
        for (size_t i = from; i < to; ++i) {
            d.get(index[i], &in);
            model_add_gradient(tr->model, in, d.target[index[i]], g);
        }
    });
    const float scale = 1.0f / float(count);
    const int used = int(std::min(size_t(threads), count));
    parallel_for(threads, MODEL_INPUTS, [&](int, size_t from, size_t to) {
        std::vector<float> sum(MODEL_HIDDEN);
        for (size_t r = from; r < to; ++r) {
            bool any = false;
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int t = 0; t < used; ++t) {
                ModelGradient& g = tr->grads[size_t(t)];
                if (!g.touched[r]) continue;
                any = true;
                const float* row = g.w1.data() + r * MODEL_HIDDEN;
                for (int j = 0; j < MODEL_HIDDEN; ++j) sum[size_t(j)] += row[j];
            }
            if (!any) continue;
            const size_t at = r * MODEL_HIDDEN;
            adam_step(tr->model.w1.data() + at, tr->w1_state.m.data() + at, tr->w1_state.v.data() + at, sum.data(),
                      MODEL_HIDDEN, scale, lr, ++tr->w1_state.steps[r]);
        }
    });
    std::vector<float> head_sum(tr->model.heads.size(), 0.0f);
    double bias_sum = 0, loss = 0;
    for (int t = 0; t < used; ++t) {
        const ModelGradient& g = tr->grads[size_t(t)];
        for (size_t j = 0; j < head_sum.size(); ++j) head_sum[j] += g.heads[j];
        bias_sum += g.bias;
        loss += g.loss;
    }
    ++tr->dense_steps;
    adam_step(tr->model.heads.data(), tr->head_state.m.data(), tr->head_state.v.data(), head_sum.data(),
              int(head_sum.size()), scale, lr, tr->dense_steps);
    const float bias_grad = float(bias_sum);
    adam_step(&tr->model.bias, &tr->bias_m, &tr->bias_v, &bias_grad, 1, scale, lr, tr->dense_steps);
    parallel_for(threads, size_t(used), [&](int, size_t from, size_t to) {
        for (size_t t = from; t < to; ++t) gradient_clear(&tr->grads[t]);
    });
    model_clamp(&tr->model);
    return loss / double(count);
}

bool write_model(const Model& m, const std::string& path) {
    Network net;
    if (!model_to_network(m, &net)) return false;
    const bool ok = network_write_file(path.c_str(), &net);
    network_free(&net);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!read_options(argc, argv, &o)) return 2;
    if (!o.save_dir.empty()) mkdir(o.save_dir.c_str(), 0755);   // an existing one is fine
    init_board_tables();

    std::vector<TrainRecord> records;
    for (const std::string& dir : o.data_dirs)
        for (const std::string& file : record_files_in(dir)) {
            if (!read_record_file(file, &records)) std::fprintf(stderr, "trainer: cannot read %s\n", file.c_str());
        }
    if (o.max_positions > 0 && (long long)records.size() > o.max_positions) records.resize(size_t(o.max_positions));
    if (records.empty()) {
        std::fprintf(stderr, "trainer: no records found\n");
        return 1;
    }
    double t0 = now_seconds();
    Dataset train, valid;
    build_datasets(records, o, &train, &valid);
    records.clear();
    records.shrink_to_fit();
    std::printf("trainer: %zu training and %zu validation positions (%.1f s to decode), %d threads\n", train.size(),
                valid.size(), now_seconds() - t0, o.threads);

    Trainer tr;
    if (!o.init.empty()) {
        Network net;
        std::memset(&net, 0, sizeof net);
        if (network_read_file(o.init.c_str(), &net) != 0 || !model_from_network(&net, &tr.model)) {
            std::fprintf(stderr, "trainer: cannot start from %s\n", o.init.c_str());
            return 1;
        }
        network_free(&net);
    } else {
        model_init_random(&tr.model, o.seed);
    }
    trainer_init(&tr, o.threads);
    std::printf("epoch 0: validation loss %.6f\n", dataset_loss(tr.model, valid, o.threads));
    std::fflush(stdout);

    std::mt19937_64 rng(o.seed);
    std::vector<size_t> order(train.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    double lr = o.lr;
    for (int epoch = 1; epoch <= o.epochs; ++epoch) {
        t0 = now_seconds();
        std::shuffle(order.begin(), order.end(), rng);
        double loss_sum = 0;
        size_t batches = 0;
        for (size_t at = 0; at < order.size(); at += size_t(o.batch)) {
            const size_t count = std::min(size_t(o.batch), order.size() - at);
            loss_sum += train_batch(&tr, train, order.data() + at, count, o.threads, lr);
            ++batches;
        }
        const double val = dataset_loss(tr.model, valid, o.threads);
        std::printf("epoch %d: training loss %.6f  validation loss %.6f  lr %.6f  %.1f s\n", epoch,
                    loss_sum / double(batches ? batches : 1), val, lr, now_seconds() - t0);
        std::fflush(stdout);
        if (!o.save_dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/epoch_%02d.nn", epoch);
            if (!write_model(tr.model, o.save_dir + name)) std::fprintf(stderr, "trainer: cannot write epoch network\n");
        }
        lr *= o.lr_decay;
    }
    if (!write_model(tr.model, o.out)) {
        std::fprintf(stderr, "trainer: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("trainer: wrote %s\n", o.out.c_str());
    return 0;
}
