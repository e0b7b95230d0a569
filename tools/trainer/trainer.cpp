// Trains the built-in network (1824 inputs, 640 hidden, heads 0-2) on the
// records datagen writes, towards the win probability blended from the
// search score and the game result, and writes it in the network file format.
//
//   trainer -data DIR[,DIR...] -out FILE [-epochs N] [-threads N] [-batch N]
//           [-lr X] [-lr-schedule step|cosine] [-lr-decay X] [-lr-min X]
//           [-warmup N] [-score-weight X] [-init FILE] [-start-epoch N]
//           [-save DIR] [-val FILE] [-val-positions N] [-val-every N] [-val-score-weight X]
//           [-holdout N] [-shuffle-buffer N] [-max-positions N] [-seed N]
//   trainer -make-val FILE -data DIR[,DIR...] [-val-positions N] [-holdout N]
//
// The data is streamed from disk: every file is read up to its size at the
// start (a generator may still be appending), in blocks of 4096 records whose
// order is shuffled each epoch, and the records of many blocks at a time are
// shuffled again in memory. One block in -holdout (by the hash of its first
// record, so the same blocks whatever the files' later growth) never trains;
// -make-val writes a fixed sample of those blocks to a file that -val then
// scores after every epoch, so that runs on growing data stay comparable
// (the blocks of that file never train, whatever -holdout says); with
// -val-score-weight the validation target keeps one blend while -score-weight
// changes, so that runs with different blends compare.
// The first layer is updated sparsely: only the rows of features that
// occurred in a batch take an Adam step.
#include <sys/stat.h>

#include <algorithm>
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
#include "comma_list.h"
#include "eval/network.h"
#include "lr_schedule.h"
#include "record_blocks.h"
#include "record_stream.h"
#include "search/thread_block.h"
#include "train_model.h"
#include "train_record.h"

namespace {

constexpr int DEFAULT_HOLDOUT = 50;                    // one block in 50 is held out
constexpr long long DEFAULT_VALIDATION = 1000000;      // positions of the validation sample
constexpr long long DEFAULT_SHUFFLE_BUFFER = 2000000;  // positions shuffled together (64 MB, twice)
constexpr double ADAM_BETA1 = 0.9, ADAM_BETA2 = 0.999, ADAM_EPSILON = 1e-8;

struct Options {
    std::vector<std::string> data_dirs;
    std::string out = "trained.nn";
    std::string init;
    std::string save_dir;
    std::string val_file;
    std::string make_val;
    int epochs = 10;
    int start_epoch = 1;
    int threads = 0;
    int batch = 16384;
    int holdout = DEFAULT_HOLDOUT;
    int val_every = 0;
    LrSchedule lr;
    bool lr_min_given = false;
    float score_weight = 0.75f;
    float val_score_weight = -1.0f;   // the target blend of the validation loss; -1: score_weight
    long long max_positions = 0;
    long long val_positions = DEFAULT_VALIDATION;
    long long shuffle_buffer = DEFAULT_SHUFFLE_BUFFER;
    uint64_t seed = 1;
};

bool read_option(Options* o, const std::string& a, const char* v) {
    if (a == "-data") split_list(v, &o->data_dirs);
    else if (a == "-out") o->out = v;
    else if (a == "-init") o->init = v;
    else if (a == "-save") o->save_dir = v;
    else if (a == "-val") o->val_file = v;
    else if (a == "-make-val") o->make_val = v;
    else if (a == "-epochs") o->epochs = std::atoi(v);
    else if (a == "-start-epoch") o->start_epoch = std::atoi(v);
    else if (a == "-threads") o->threads = std::atoi(v);
    else if (a == "-batch") o->batch = std::atoi(v);
    else if (a == "-holdout") o->holdout = std::atoi(v);
    else if (a == "-val-every") o->val_every = std::atoi(v);
    else if (a == "-lr") o->lr.peak = std::atof(v);
    else if (a == "-lr-decay") o->lr.decay = std::atof(v);
    else if (a == "-lr-min") o->lr.floor = std::atof(v), o->lr_min_given = true;
    else if (a == "-warmup") o->lr.warmup = std::atof(v);
    else if (a == "-lr-schedule") {
        if (std::strcmp(v, "step") == 0) o->lr.shape = LrShape::STEP;
        else if (std::strcmp(v, "cosine") == 0) o->lr.shape = LrShape::COSINE;
        else {
            std::fprintf(stderr, "trainer: -lr-schedule is step or cosine, not %s\n", v);
            return false;
        }
    } else if (a == "-score-weight") o->score_weight = float(std::atof(v));
    else if (a == "-val-score-weight") o->val_score_weight = float(std::atof(v));
    else if (a == "-max-positions") o->max_positions = std::atoll(v);
    else if (a == "-val-positions") o->val_positions = std::atoll(v);
    else if (a == "-shuffle-buffer") o->shuffle_buffer = std::atoll(v);
    else if (a == "-seed") o->seed = std::strtoull(v, nullptr, 10);
    else {
        std::fprintf(stderr, "trainer: unknown option %s\n", a.c_str());
        return false;
    }
    return true;
}

bool read_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "trainer: option %s needs a value\n", a.c_str());
            return false;
        }
        if (!read_option(o, a, argv[++i])) return false;
    }
    if (o->data_dirs.empty()) {
        std::fprintf(stderr, "trainer: no -data directory given\n");
        return false;
    }
    if (o->val_score_weight < 0.0f) o->val_score_weight = o->score_weight;
    if (o->score_weight < 0.0f || o->score_weight > 1.0f || o->val_score_weight > 1.0f) {
        std::fprintf(stderr, "trainer: -score-weight and -val-score-weight must lie in 0..1\n");
        return false;
    }
    if (o->threads <= 0) o->threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    o->batch = std::max(1, o->batch);
    o->start_epoch = std::max(1, o->start_epoch);
    if (!o->lr_min_given) o->lr.floor = o->lr.peak * 0.01;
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

// A record as the network sees it (the engine's own feature code, through a
// position set up from the record); false for a malformed record.
bool decode_record(ThreadData* td, const TrainRecord& r, float score_weight, ModelInputs* in, float* target) {
    char fen[128];
    if (!record_to_fen(r, fen)) return false;
    set_position(&td->pos, fen);
    model_inputs(&td->pos, in);
    *target = training_target(r.score, r.result, score_weight);
    return true;
}

// Per-thread position blocks for decoding.
struct Decoders {
    std::vector<ThreadData*> td;
    explicit Decoders(int threads) {
        for (int t = 0; t < threads; ++t) td.push_back(alloc_thread_data());
    }
    ~Decoders() {
        for (ThreadData* t : td) free_thread_data(t);
    }
    bool ok() const { return std::find(td.begin(), td.end(), nullptr) == td.end(); }
};

// The validation positions, decoded once and packed back to back.
struct Dataset {
    std::vector<int16_t> features;
    std::vector<uint32_t> start{0};   // size count + 1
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

void build_dataset(const std::vector<TrainRecord>& records, float score_weight, Decoders* dec, Dataset* d) {
    const size_t n = records.size();
    std::vector<ModelInputs> inputs(n);
    std::vector<float> targets(n);
    std::vector<uint8_t> ok(n, 0);
    parallel_for(int(dec->td.size()), n, [&](int t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) ok[i] = decode_record(dec->td[size_t(t)], records[i], score_weight, &inputs[i], &targets[i]);
    });
    for (size_t i = 0; i < n; ++i) {
        if (!ok[i]) continue;
        const ModelInputs& in = inputs[i];
        d->features.insert(d->features.end(), in.features, in.features + in.count);
        d->start.push_back(uint32_t(d->features.size()));
        d->phase.push_back(in.phase);
        d->pawns_only.push_back(in.pawns_only ? 1 : 0);
        d->target.push_back(targets[i]);
    }
    if (d->size() < n) std::printf("trainer: %zu malformed validation records skipped\n", n - d->size());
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

struct AdamState {
    std::vector<float> m, v;
    std::vector<int> steps;   // per first-layer row (lazy updates)
};

struct Trainer {
    Model model;
    AdamState w1_state, head_state;
    float bias_m = 0, bias_v = 0;
    int dense_steps = 0;
    std::vector<ModelGradient> grads;
    std::vector<long> malformed;   // per thread
};

void trainer_init(Trainer* tr, int threads) {
    tr->w1_state.m.assign(tr->model.w1.size(), 0.0f);
    tr->w1_state.v.assign(tr->model.w1.size(), 0.0f);
    tr->w1_state.steps.assign(MODEL_INPUTS, 0);
    tr->head_state.m.assign(tr->model.heads.size(), 0.0f);
    tr->head_state.v.assign(tr->model.heads.size(), 0.0f);
    tr->grads.resize(size_t(threads));
    for (ModelGradient& g : tr->grads) gradient_init(&g);
    tr->malformed.assign(size_t(threads), 0);
}

// One batch: each thread decodes its share of the records and sums their
// gradients, then the Adam steps run in parallel over first-layer rows (only
// the rows some position used). Returns the batch's mean loss.
double train_batch(Trainer* tr, Decoders* dec, const TrainRecord* records, size_t count, float score_weight,
                   double lr) {
    const int threads = int(tr->grads.size());
    parallel_for(threads, count, [&](int t, size_t from, size_t to) {
        ModelGradient* g = &tr->grads[size_t(t)];
        ModelInputs in;
        float target;
        for (size_t i = from; i < to; ++i) {
            if (decode_record(dec->td[size_t(t)], records[i], score_weight, &in, &target))
                model_add_gradient(tr->model, in, target, g);
            else
                tr->malformed[size_t(t)]++;
        }
    });
    const int used = int(std::min(size_t(threads), count));
    long good = 0;
    for (int t = 0; t < used; ++t) good += tr->grads[size_t(t)].count;
    if (good == 0) return 0.0;
    const float scale = 1.0f / float(good);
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
    return loss / double(good);
}

bool write_model(const Model& m, const std::string& path) {
    Network net;
    if (!model_to_network(m, &net)) return false;
    const bool ok = network_write_file(path.c_str(), &net);
    network_free(&net);
    return ok;
}

bool open_data(const Options& o, RecordSet* set) {
    std::vector<std::string> files;
    for (const std::string& dir : o.data_dirs) {
        const std::vector<std::string> found = record_files_in(dir);
        if (found.empty()) std::fprintf(stderr, "trainer: no worker_*.bin files in %s\n", dir.c_str());
        files.insert(files.end(), found.begin(), found.end());
    }
    if (!record_set_open(files, RECORD_BLOCK, set)) {
        std::fprintf(stderr, "trainer: no records found\n");
        return false;
    }
    return true;
}

int64_t count_records(const std::vector<RecordBlock>& blocks) {
    int64_t n = 0;
    for (const RecordBlock& b : blocks) n += b.count;
    return n;
}

// -make-val: the fixed sample of held-out blocks, written once.
int make_validation_file(const Options& o, const RecordSet& set, const std::vector<RecordBlock>& held) {
    const std::vector<RecordBlock> chosen = validation_blocks(held, set.block_records, o.val_positions);
    if (chosen.empty()) {
        std::fprintf(stderr, "trainer: no whole held-out block to write (more data or a smaller -holdout)\n");
        return 1;
    }
    if (!write_blocks_file(set, chosen, o.make_val)) {
        std::fprintf(stderr, "trainer: cannot write %s (an existing file is never replaced)\n", o.make_val.c_str());
        return 1;
    }
    std::printf("trainer: wrote %lld validation positions (%zu blocks of %d) to %s\n",
                (long long)count_records(chosen), chosen.size(), set.block_records, o.make_val.c_str());
    return 0;
}

// The validation records: the -val file, or else the same sample -make-val
// would write, taken from the data as it is now.
bool load_validation(const Options& o, const RecordSet& set, const std::vector<RecordBlock>& held,
                     std::vector<TrainRecord>* out) {
    if (!o.val_file.empty()) {
        if (read_record_file(o.val_file, out) && !out->empty()) return true;
        std::fprintf(stderr, "trainer: cannot read validation records from %s\n", o.val_file.c_str());
        return false;
    }
    for (const RecordBlock& b : validation_blocks(held, set.block_records, o.val_positions)) {
        const size_t at = out->size();
        out->resize(at + b.count);
        out->resize(at + record_set_read(set, b, out->data() + at));
    }
    return true;
}

// -max-positions: a sample of whole blocks from all files, fixed by the seed.
void limit_blocks(std::vector<RecordBlock>* blocks, long long max_positions, uint64_t seed) {
    if (max_positions <= 0 || count_records(*blocks) <= max_positions) return;
    std::mt19937_64 rng(seed);
    std::shuffle(blocks->begin(), blocks->end(), rng);
    int64_t total = 0;
    size_t keep = 0;
    while (keep < blocks->size() && total + (*blocks)[keep].count <= max_positions) total += (*blocks)[keep++].count;
    blocks->resize(keep);
}

bool start_model(const Options& o, Model* m) {
    if (o.init.empty()) {
        model_init_random(m, o.seed);
        return true;
    }
    Network net;
    std::memset(&net, 0, sizeof net);
    const bool ok = network_read_file(o.init.c_str(), &net) == 0 && model_from_network(&net, m);
    network_free(&net);
    if (!ok) std::fprintf(stderr, "trainer: cannot start from %s\n", o.init.c_str());
    return ok;
}

struct Progress {
    double loss_sum = 0;
    size_t batches = 0;
    double mean() const { return loss_sum / double(batches ? batches : 1); }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!read_options(argc, argv, &o)) return 2;
    init_board_tables();

    RecordSet set;
    if (!open_data(o, &set)) return 1;
    std::vector<RecordBlock> train_blocks, held;
    split_blocks(set, o.holdout, &train_blocks, &held);
    if (!o.make_val.empty()) return make_validation_file(o, set, held);

    if (!o.save_dir.empty()) mkdir(o.save_dir.c_str(), 0755);   // an existing one is fine
    Decoders dec(o.threads);
    if (!dec.ok()) {
        std::fprintf(stderr, "trainer: out of memory\n");
        return 1;
    }
    std::vector<TrainRecord> val_records;
    if (!load_validation(o, set, held, &val_records)) return 1;
    if (!o.val_file.empty()) {
        const size_t dropped = drop_validation_blocks(&train_blocks, val_records, set.block_records);
        if (dropped) std::printf("trainer: %zu blocks of the data are in %s and do not train\n", dropped, o.val_file.c_str());
    }
    Dataset valid;
    build_dataset(val_records, o.val_score_weight, &dec, &valid);
    val_records = std::vector<TrainRecord>();

    limit_blocks(&train_blocks, o.max_positions, o.seed);
    RecordStream stream;
    const int window = int(std::max<long long>(1, o.shuffle_buffer / set.block_records));
    stream_init(&stream, &set, train_blocks, window);
    const int64_t epoch_size = stream_size(stream);
    if (epoch_size == 0) {
        std::fprintf(stderr, "trainer: every block is held out; use a larger -holdout\n");
        return 1;
    }
    std::printf("trainer: %lld training positions in %zu files, %zu validation positions%s, %d threads\n",
                (long long)epoch_size, set.paths.size(), valid.size(),
                o.val_file.empty() ? " (held-out blocks of the data)" : "", o.threads);

    Trainer tr;
    if (!start_model(o, &tr.model)) return 1;
    trainer_init(&tr, o.threads);
    char val_text[32];
    auto validation = [&]() {
        if (valid.size()) std::snprintf(val_text, sizeof val_text, "%.6f", dataset_loss(tr.model, valid, o.threads));
        else std::snprintf(val_text, sizeof val_text, "none");
        return val_text;
    };
    std::printf("epoch %d: validation loss %s\n", o.start_epoch - 1, validation());
    std::fflush(stdout);

    o.lr.epoch_positions = double(epoch_size);
    o.lr.total_positions = double(epoch_size) * o.epochs;
    double done = double(epoch_size) * (o.start_epoch - 1);
    std::vector<TrainRecord> batch(size_t(o.batch));
    for (int epoch = o.start_epoch; epoch <= o.epochs; ++epoch) {
        const double t0 = now_seconds();
        stream_start_epoch(&stream, o.seed * 1000003 + uint64_t(epoch));
        Progress whole, recent;
        double lr = learning_rate(o.lr, done);
        size_t n;
        while ((n = stream_next(&stream, batch.data(), batch.size())) > 0) {
            lr = learning_rate(o.lr, done);
            // The short last batch of an epoch takes a step in proportion: Adam
            // would otherwise move as far on its noisier gradient as on a full one.
            const double step = lr * double(n) / double(batch.size());
            const double loss = train_batch(&tr, &dec, batch.data(), n, o.score_weight, step);
            done += double(n);
            for (Progress* p : {&whole, &recent}) p->loss_sum += loss, p->batches++;
            if (o.val_every > 0 && whole.batches % size_t(o.val_every) == 0) {
                std::printf("  epoch %d batch %zu: training loss %.6f  validation loss %s  lr %.6f\n", epoch,
                            whole.batches, recent.mean(), validation(), lr);
                std::fflush(stdout);
                recent = Progress();
            }
        }
        const double seconds = now_seconds() - t0;
        std::printf("epoch %d: training loss %.6f  validation loss %s  lr %.6f  %.1f s  %.0f positions/s\n", epoch,
                    whole.mean(), validation(), lr, seconds, double(epoch_size) / std::max(seconds, 1e-9));
        std::fflush(stdout);
        if (!o.save_dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/epoch_%02d.nn", epoch);
            if (!write_model(tr.model, o.save_dir + name)) std::fprintf(stderr, "trainer: cannot write epoch network\n");
        }
    }
    long malformed = 0;
    for (long m : tr.malformed) malformed += m;
    if (malformed) std::printf("trainer: %ld malformed records skipped\n", malformed);
    if (stream.missing) std::printf("trainer: %lld records could not be read (files cut meanwhile)\n", (long long)stream.missing);
    if (!write_model(tr.model, o.out)) {
        std::fprintf(stderr, "trainer: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("trainer: wrote %s\n", o.out.c_str());
    return 0;
}
