// Trains the two-perspective network family (version 541 files) on the
// records datagen writes; see README.md beside this file for the options and
// the commands that make a network from scratch.
//
//   dualtrain -data DIR[,DIR...] -out FILE [options]
//   dualtrain -make-val FILE -data DIR[,DIR...] [-holdout N] [-val-positions N]
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checkpoint.h"
#include "comma_list.h"
#include "dual_data.h"
#include "dual_file.h"
#include "dual_model.h"
#include "dual_stream.h"
#include "dual_trainer.h"
#include "game_split.h"
#include "lr_schedule.h"
#include "train_record.h"

namespace {

constexpr int DEFAULT_HIDDEN = 512;
constexpr int DEFAULT_HOLDOUT = 50;                     // one game in 50 is held out
constexpr long long DEFAULT_VALIDATION = 1000000;       // positions of the validation sample
// Twice, because the stream holds the window in use and the one its helper thread is loading at
// the same time.
constexpr long long DEFAULT_SHUFFLE_BUFFER = 4000000;   // positions shuffled together (128 MB, twice)
constexpr double PROGRESS_SECONDS = 10.0;
constexpr int DEFAULT_SELF_CHECK = 8;

// A value left at its default may be a marker that is settled later: threads 0, val_score_weight
// -1 and an lr.floor without lr_min_given in read_options, epoch_positions 0 in main once the
// number of kept records is known.
struct Options {
    std::vector<std::string> data_dirs;
    std::string out = "dual.nn";
    std::string make_val, val_file, save_dir, resume, init;
    std::string king_layout = DUAL_DEFAULT_KING_LAYOUT;
    int hidden = DEFAULT_HIDDEN;
    int outputs = DUAL_DEFAULT_OUTPUT_BUCKETS;
    int qb = DUAL_QB;
    bool shared_rows = false;
    bool grow = false;               // -init's network grown to -hidden and -king-buckets
    int epochs = 10;
    long long epoch_positions = 0;   // 0: one pass over the kept records
    int batch = 16384;
    int threads = 0;
    int holdout = DEFAULT_HOLDOUT;
    int val_every = 0;
    int self_check = DEFAULT_SELF_CHECK;
    int bench = 0;                   // > 0: time this many batches and stop
    LrSchedule lr;
    // Tells an explicit -lr-min 0 from no -lr-min at all; only in the second case is the floor
    // derived from the peak rate.
    bool lr_min_given = false;
    AdamW adam;
    float score_weight = 0.75f;
    float val_score_weight = -1.0f;   // -1: score_weight
    long long val_positions = DEFAULT_VALIDATION;
    long long shuffle_buffer = DEFAULT_SHUFFLE_BUFFER;
    DataFilters filters;
    uint64_t seed = 1;
};

// Stores one option that takes a value. Numbers go through atoi and its kin, which give 0 for text
// that is not a number, so "-batch abc" becomes batch 0 and is refused by the range check in
// read_options. The network's shape is checked later, by shape_problem in start_model.
bool read_option(Options* o, const std::string& a, const char* v) {
    if (a == "-data") split_list(v, &o->data_dirs);
    else if (a == "-out") o->out = v;
    else if (a == "-make-val") o->make_val = v;
    else if (a == "-val") o->val_file = v;
    else if (a == "-save") o->save_dir = v;
    else if (a == "-resume") o->resume = v;
    else if (a == "-init") o->init = v;
    else if (a == "-king-buckets") o->king_layout = v;
    else if (a == "-hidden") o->hidden = std::atoi(v);
    else if (a == "-output-buckets") o->outputs = std::atoi(v);
    else if (a == "-qb") o->qb = std::atoi(v);
    else if (a == "-epochs") o->epochs = std::atoi(v);
    else if (a == "-epoch-positions") o->epoch_positions = std::atoll(v);
    else if (a == "-batch") o->batch = std::atoi(v);
    else if (a == "-threads") o->threads = std::atoi(v);
    else if (a == "-holdout") o->holdout = std::atoi(v);
    else if (a == "-val-every") o->val_every = std::atoi(v);
    else if (a == "-self-check") o->self_check = std::atoi(v);
    else if (a == "-bench") o->bench = std::atoi(v);
    else if (a == "-lr") o->lr.peak = std::atof(v);
    else if (a == "-lr-decay") o->lr.decay = std::atof(v);
    else if (a == "-lr-min") o->lr.floor = std::atof(v), o->lr_min_given = true;
    else if (a == "-warmup") o->lr.warmup = std::atof(v);
    else if (a == "-lr-schedule") {
        if (std::strcmp(v, "step") == 0) o->lr.shape = LrShape::STEP;
        else if (std::strcmp(v, "cosine") == 0) o->lr.shape = LrShape::COSINE;
        else {
            std::fprintf(stderr, "dualtrain: -lr-schedule is step or cosine, not %s\n", v);
            return false;
        }
    } else if (a == "-wd") o->adam.decay = float(std::atof(v));
    else if (a == "-score-weight") o->score_weight = float(std::atof(v));
    else if (a == "-val-score-weight") o->val_score_weight = float(std::atof(v));
    else if (a == "-val-positions") o->val_positions = std::atoll(v);
    else if (a == "-shuffle-buffer") o->shuffle_buffer = std::atoll(v);
    else if (a == "-min-ply") o->filters.min_ply = std::atoi(v);
    else if (a == "-max-score") o->filters.max_score = std::atoi(v);
    else if (a == "-dedup-mb") o->filters.dedup_mb = std::atoll(v);
    else if (a == "-seed") o->seed = std::strtoull(v, nullptr, 10);
    else {
        std::fprintf(stderr, "dualtrain: unknown option %s\n", a.c_str());
        return false;
    }
    return true;
}

// Checks and derived defaults come after the loop, when every option has been read, so the order
// of options on the command line does not matter to them. On false the reason has been printed and
// main exits with 2.
bool read_options(int argc, char** argv, Options* o) {
    // Set before the loop so that -lr-schedule can still override it.
    o->lr.shape = LrShape::COSINE;   // epochs are slices of one long run
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The options without a value must be caught before the check for a following argument.
        // Otherwise a -dedup at the end of the line would be refused, and one in the middle would
        // swallow the next option as its value.
        if (a == "-dedup") {
            o->filters.dedup = true;
            continue;
        }
        if (a == "-shared-rows") {
            o->shared_rows = true;
            continue;
        }
        if (a == "-grow") {
            o->grow = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "dualtrain: option %s needs a value\n", a.c_str());
            return false;
        }
        if (!read_option(o, a, argv[++i])) return false;
    }
    if (o->data_dirs.empty()) {
        std::fprintf(stderr, "dualtrain: no -data directory given\n");
        return false;
    }
    if (o->grow && o->init.empty()) {
        std::fprintf(stderr, "dualtrain: -grow needs the network to grow from (-init FILE)\n");
        return false;
    }
    // After this the validation weight is negative only if score_weight is, which is why the check
    // below tests no lower bound for it.
    if (o->val_score_weight < 0.0f) o->val_score_weight = o->score_weight;
    if (o->score_weight < 0.0f || o->score_weight > 1.0f || o->val_score_weight > 1.0f) {
        std::fprintf(stderr, "dualtrain: -score-weight and -val-score-weight must lie in 0..1\n");
        return false;
    }
    if (o->batch < 1 || o->epochs < 1 || o->epoch_positions < 0 || o->holdout < 0 || o->val_positions < 0) {
        std::fprintf(stderr, "dualtrain: -batch and -epochs must be positive, counts not negative\n");
        return false;
    }
    // One core is left free: 8 hardware threads give 7. hardware_concurrency may return 0 when it
    // cannot tell, and the maximum then turns -1 into 1. parallel_for divides by this number, so
    // it must not be 0.
    if (o->threads <= 0) o->threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    // One hundredth of the peak: a peak of 0.001 gives a floor of 0.00001.
    if (!o->lr_min_given) o->lr.floor = o->lr.peak * 0.01;
    o->filters.holdout = o->holdout;
    if (o->filters.dedup_mb < 1) o->filters.dedup_mb = 1;
    return true;
}

// From the steady clock, which setting the system time does not disturb. Its origin is arbitrary,
// so only differences between two calls mean anything.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time this process has used, all threads together.
double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Cuts 0..count into consecutive shares of count / threads rounded up, the caller working on share
// 0. 10 items on 4 threads make shares of 3: 0-3, 3-6, 6-9 and 9-10. Threads whose share is empty
// are not started, but body(0, 0, 0) still runs when count is 0. Each call has its own t, so body
// may write to a slot of that number without a lock. threads must be at least 1.
template <typename F> void parallel_for(int threads, size_t count, F&& body) {
    std::vector<std::thread> pool;
    const size_t share = (count + size_t(threads) - 1) / size_t(threads);
    for (int t = 1; t < threads; ++t) {
        const size_t from = std::min(count, share * size_t(t)), to = std::min(count, from + share);
        // t, from and to are copied because they change or go out of scope before the thread may
        // read them. body can be held by reference since all threads are joined before this
        // function returns.
        if (from < to) pool.emplace_back([&body, t, from, to] { body(t, from, to); });
    }
    body(0, 0, std::min(count, share));
    for (std::thread& th : pool) th.join();
}

// -make-val: whole held-out games, written once.
int make_validation(const Options& o, const DataSet& data) {
    const std::vector<HeldGame> games = held_out_games(data, o.holdout, o.threads);
    int64_t written = 0;
    size_t game_count = 0;
    if (games.empty()) {
        std::fprintf(stderr, "dualtrain: no finished held-out game (more data or a smaller -holdout)\n");
        return 1;
    }
    if (!write_validation_file(data, games, o.val_positions, o.make_val, &written, &game_count)) {
        std::fprintf(stderr, "dualtrain: cannot write %s (an existing file is never replaced)\n", o.make_val.c_str());
        return 1;
    }
    std::printf("dualtrain: wrote %lld validation positions (%zu whole games held out 1 in %d) to %s\n",
                (long long)written, game_count, o.holdout, o.make_val.c_str());
    return 0;
}

// The validation records: the -val file, or else the sample -make-val would
// write, taken from the data as it is now.
bool load_validation(const Options& o, const DataSet& data, std::vector<TrainRecord>* out) {
    // A -val file is taken whole, whatever -val-positions says, and an empty one counts as a
    // failure. The sample from held-out games may come out empty without failing; the run then
    // reports "validation none".
    if (!o.val_file.empty()) {
        if (read_record_file(o.val_file, out) && !out->empty()) return true;
        std::fprintf(stderr, "dualtrain: cannot read validation records from %s\n", o.val_file.c_str());
        return false;
    }
    std::vector<HeldGame> games = held_out_games(data, o.holdout, o.threads);
    std::sort(games.begin(), games.end(), [](const HeldGame& a, const HeldGame& b) { return a.key < b.key; });
    for (const HeldGame& g : games) {
        // Only whole games are taken, and the first that does not fit ends the sample even if a
        // later one would fit. With a limit of 100 and games of 60, 30 and 5 and 20 in the order
        // 60, 30, 20, 5, the result is 90 positions.
        if (int64_t(out->size()) + g.count > o.val_positions) break;
        const size_t at = out->size();
        // Room is made for the whole game, then cut back to the number data_read returned, so a
        // short read leaves no blank records at the end.
        out->resize(at + size_t(g.count));
        out->resize(at + data_read(data, g.file, g.first, size_t(g.count), out->data() + at));
    }
    return true;
}

// The validation positions the filters let through (well-formed ones only).
std::vector<TrainRecord> filter_validation(const std::vector<TrainRecord>& records, const DataFilters& f) {
    // Applies the same ply and score limits as the training filters, so that both losses are about
    // the same kind of position. A max_score of 0 or less means no limit. Duplicates are not
    // removed here.
    std::vector<TrainRecord> kept;
    for (const TrainRecord& r : records)
        if (record_well_formed(r) && int(r.game_ply) >= f.min_ply &&
            (f.max_score <= 0 || std::abs(int(r.score)) <= f.max_score))
            kept.push_back(r);
    return kept;
}

// Squared-error losses of the same outputs against two targets: one with the given score weight,
// one with weight 0. The same fields serve as sums while a thread counts and as means once
// validation_loss has divided them.
struct Validation {
    double blend = 0, result_only = 0;
};

// Scores the float model directly, without the trainer. It reads the weights that the trainer's
// threads write, so it must run between batches: trainer_batch returns only when the last phase
// has finished, and the weights then stand still until the next call.
Validation validation_loss(const DualModel& m, const std::vector<TrainRecord>& records, float score_weight,
                           int threads) {
    // One slot per thread number. Slots of threads that got no records stay zero and add nothing.
    std::vector<Validation> sums(static_cast<size_t>(threads));
    parallel_for(threads, records.size(), [&](int t, size_t from, size_t to) {
        DualFeatures f;
        Validation s;
        for (size_t i = from; i < to; ++i) {
            const TrainRecord& r = records[i];
            model_features(m.shape, r, &f);
            const float y = model_output(m, f);
            s.blend += output_loss(y, dual_target(r.score, r.result, score_weight));
            s.result_only += output_loss(y, dual_target(r.score, r.result, 0.0f));
        }
        // Summed in a local and stored once, so the threads do not keep writing to neighbouring
        // slots of one cache line. The slots are then added in a fixed order, so the same thread
        // count gives the same total.
        sums[size_t(t)] = s;
    });
    Validation total;
    for (const Validation& s : sums) total.blend += s.blend, total.result_only += s.result_only;
    // At least 1, so that an empty set gives a loss of 0 instead of 0 / 0.
    const double n = double(std::max<size_t>(1, records.size()));
    total.blend /= n;
    total.result_only /= n;
    return total;
}

// Fills the model in one of three ways: a checkpoint to resume, a network or checkpoint to start
// from, or random weights. Only the first also brings the optimiser's moments and the run state;
// the others leave state as the caller made it, so epochs, learning rate and stream start from the
// beginning.
bool start_model(const Options& o, DualModel* m, Optimiser* opt, RunState* state) {
    std::string error;
    // Takes precedence over -init, and returns before the shape options are looked at: a resumed
    // run keeps the checkpoint's network.
    if (!o.resume.empty()) {
        if (load_checkpoint(o.resume, m, opt, state, &error)) return true;
        std::fprintf(stderr, "dualtrain: %s\n", error.c_str());
        return false;
    }
    // Parsed and checked even when -init supplies the network. Without -grow that network keeps
    // its own width and king buckets, and the shape built here is not applied to it.
    DualShape shape;
    if (!parse_king_buckets(o.king_layout, &shape.kings, &error)) {
        std::fprintf(stderr, "dualtrain: %s\n", error.c_str());
        return false;
    }
    shape.hidden = o.hidden;
    shape.outputs = o.outputs;
    shape.qb = o.qb;
    shape.shared_rows = o.shared_rows;
    if (const char* problem = shape_problem(shape)) {
        std::fprintf(stderr, "dualtrain: %s\n", problem);
        return false;
    }
    if (o.init.empty()) {
        model_init_random(m, shape, o.seed);
    } else {
        // A written network or a checkpoint: its weights, a fresh optimiser.
        QuantNet q;
        // load_checkpoint needs somewhere to put these; they are dropped so that the new run
        // begins with zero moments and at position 0.
        Optimiser unused;
        RunState ignored;
        if (read_dual_file(o.init, &q, &error)) {
            model_from_net(q, m);
            m->shape.qb = o.qb;
        } else if (!load_checkpoint(o.init, m, &unused, &ignored, &error)) {
            std::fprintf(stderr, "dualtrain: cannot start from %s: %s\n", o.init.c_str(), error.c_str());
            return false;
        }
        if (o.grow) {
            // Built in a separate model because the old weights are its source; only a successful
            // result replaces them.
            DualModel grown;
            if (!model_grow(*m, shape, o.seed, &grown, &error)) {
                std::fprintf(stderr, "dualtrain: cannot grow %s: %s\n", o.init.c_str(), error.c_str());
                return false;
            }
            *m = std::move(grown);
        }
    }
    // The order matters: rows are added first, then everything is clipped to the bounds, and the
    // optimiser comes last because its moment arrays take their sizes from the finished weight
    // arrays.
    if (o.shared_rows) model_add_shared_rows(m);
    model_clip(m);
    optimiser_init(opt, *m);
    return true;
}

void print_data_counts(const DataSet& d, const Options& o) {
    const DataCounts& c = d.counts;
    std::printf("dualtrain: %lld records in %zu files, %lld games; %lld train\n", (long long)c.records,
                d.files.size(), (long long)c.games, (long long)c.kept);
    std::printf("  left out: %lld in %lld held-out games (1 in %d), %lld in the validation file, %lld before ply %d, "
                "%lld beyond score %d, %lld duplicates, %lld malformed\n",
                (long long)c.held_out, (long long)c.held_out_games, o.holdout, (long long)c.excluded,
                (long long)c.early, o.filters.min_ply, (long long)c.extreme, o.filters.max_score,
                (long long)c.duplicates, (long long)c.malformed);
    if (c.dedup_table_full)
        std::printf("  the duplicate table filled up (-dedup-mb %lld): later duplicates may remain\n",
                    (long long)o.filters.dedup_mb);
}

// Writes the network, reads it back as the engine would and scores a few
// positions three ways: the float model, the float model of the rounded
// weights, and the integer reference. The last two agree to about a
// centipawn unless the file or its arithmetic is wrong (then this fails);
// the first two differ by what rounding costs.
bool write_and_check(const DualModel& m, const std::string& path, const std::vector<TrainRecord>& sample,
                     int show) {
    constexpr double ARITHMETIC_SLACK = 1.5;   // the format's two truncations, in centipawns
    std::string error;
    if (!write_dual_file(m, path, &error)) {
        std::fprintf(stderr, "dualtrain: %s\n", error.c_str());
        return false;
    }
    QuantNet q;
    if (!read_dual_file(path, &q, &error)) {
        std::fprintf(stderr, "dualtrain: the written %s does not read back: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("dualtrain: wrote %s (%zu bytes)\n", path.c_str(), dual_file_bytes(q.buckets, q.hidden, q.outputs));
    DualModel rounded;
    model_from_net(q, &rounded);
    // With -self-check 0 no position is scored, and success means only that the file was written
    // and could be read back.
    const size_t n = std::min(sample.size(), size_t(std::max(0, show)));
    double rounding = 0, arithmetic = 0;
    for (size_t i = 0; i < n; ++i) {
        DualFeatures f, plain;
        model_features(m.shape, sample[i], &f);
        // The rounded model gets features made from the king and output buckets alone, while m
        // gets those of its full shape, which may include shared rows.
        record_features(sample[i], m.shape.kings, m.shape.outputs, &plain);
        const double float_cp = double(model_output(m, f)) * DUAL_SCALE;
        const double rounded_cp = double(model_output(rounded, plain)) * DUAL_SCALE;
        const int64_t int_cp = reference_eval(q, sample[i]);
        // Keeps the worst case of each difference. A float value of 34.6, a rounded one of 33.9
        // and an integer one of 33 give 0.7 for rounding and 0.9 for arithmetic, which passes; an
        // integer value of 31 would give 2.9 and fail.
        rounding = std::max(rounding, std::fabs(float_cp - rounded_cp));
        arithmetic = std::max(arithmetic, std::fabs(rounded_cp - double(int_cp)));
        char fen[128];
        record_to_fen(sample[i], fen);
        std::printf("  self-check  float %8.1f  rounded %8.1f  integer %6lld  %s\n", float_cp, rounded_cp,
                    (long long)int_cp, fen);
    }
    if (n == 0) return true;
    std::printf("dualtrain: self-check over %zu positions: rounding moves them up to %.1f cp, the integer "
                "evaluation differs from the rounded float model by up to %.1f cp\n",
                n, rounding, arithmetic);
    // The rounding difference is only printed: it measures what precision costs, not whether the
    // file is right.
    if (arithmetic > ARITHMETIC_SLACK) {
        std::fprintf(stderr, "dualtrain: self-check FAILED: the integer evaluation does not follow the weights\n");
        return false;
    }
    return true;
}

// -bench: the speed of training steps alone, batch by batch: the median
// and the best (which the machine's other work disturbs least), and the
// positions per second of processor time (what one core does; on a machine
// whose cores are busy with other work the threads share fewer of them).
int run_bench(const Options& o, DualStream* stream, DualTrainer* trainer) {
    // The first batches are run but not timed, as fresh threads and cold caches would distort
    // them.
    constexpr int WARM_UP = 3;
    std::vector<TrainRecord> batch(size_t(o.batch));
    std::vector<double> seconds;
    double cpu = 0;
    for (int i = 0; i < o.bench + WARM_UP; ++i) {
        const size_t n = stream_fill(stream, batch.data(), batch.size());
        // Both clocks are read after stream_fill, so waiting for data does not count as training
        // time.
        const double t0 = now_seconds(), c0 = cpu_seconds();
        trainer_batch(trainer, batch.data(), n, o.score_weight, o.lr.peak);
        if (i < WARM_UP) continue;
        seconds.push_back(now_seconds() - t0);
        cpu += cpu_seconds() - c0;
    }
    std::sort(seconds.begin(), seconds.end());
    // The times are sorted, so the front one is the best. With batches of 16384 and a median of
    // 0.02 s this prints 819200 positions/s; 10 such batches that used 1.6 s of processor time
    // give 102400 per processor second. There is at least one time, since main calls this only for
    // a positive -bench.
    std::printf("bench: hidden %d, %d king buckets, batch %d, %d threads: median %.0f positions/s, best %.0f, "
                "%.0f per processor second\n",
                trainer->model->shape.hidden, trainer->model->shape.kings.count, o.batch, trainer->threads,
                double(o.batch) / seconds[seconds.size() / 2], double(o.batch) / seconds.front(),
                double(o.batch) * double(seconds.size()) / cpu);
    // The pool must be joined before main destroys the trainer: destroying a std::thread that is
    // still joinable ends the program.
    trainer_stop(trainer);
    return 0;
}

// Epoch 7 with "ckpt" gives DIR/epoch_007.ckpt; the padding keeps the files in order by name up to
// epoch 999.
std::string epoch_path(const std::string& dir, int epoch, const char* ext) {
    char name[40];
    std::snprintf(name, sizeof name, "/epoch_%03d.%s", epoch, ext);
    return dir + name;
}

}  // namespace

// Options, data, validation set, index, model, stream and trainer are set up in that order, since
// each needs what came before. Then every epoch draws batches from the stream, steps the model and
// saves a checkpoint, and at the end the network is written and checked. Returns 2 for bad
// options, 1 for any other failure that ends the run.
int main(int argc, char** argv) {
    Options o;
    if (!read_options(argc, argv, &o)) return 2;

    DataSet data;
    if (!data_open(data_files_in(o.data_dirs), &data)) {
        std::fprintf(stderr, "dualtrain: no records found\n");
        return 1;
    }
    // Comes before data_index: choosing held-out games needs only the opened files.
    if (!o.make_val.empty()) return make_validation(o, data);

    std::vector<TrainRecord> val_records;
    if (!load_validation(o, data, &val_records)) return 1;
    FingerprintSet excluded;
    // The validation records must be loaded before the index is built, because the index leaves
    // out the positions in this set. Without a -val file no set is needed: the sample then comes
    // from held-out games, which are not trained on anyway.
    if (!o.val_file.empty() && load_excluded(val_records, &excluded)) o.filters.excluded = &excluded;
    const double index_start = now_seconds();
    data_index(&data, o.filters, o.threads);
    print_data_counts(data, o);
    std::printf("  indexed in %.1f s\n", now_seconds() - index_start);
    const std::vector<TrainRecord> valid = filter_validation(val_records, o.filters);
    // Assigning a new vector gives the memory back, which clear() would not. This has to wait
    // until the index and the filtered copy are made; o.filters.excluded still points to the set,
    // now empty.
    val_records = std::vector<TrainRecord>();
    excluded = FingerprintSet();

    DualModel model;
    Optimiser opt;
    RunState state;
    if (!start_model(o, &model, &opt, &state)) return 1;
    if (!o.save_dir.empty()) mkdir(o.save_dir.c_str(), 0755);   // an existing one is fine

    // Declared after data and therefore destroyed before it, as the stream keeps a pointer to the
    // data.
    DualStream stream;
    stream_open(&stream, &data, o.shuffle_buffer, o.seed);
    // stream_fill would return 0 for such data, and with -epoch-positions set the epoch loop below
    // would then never end.
    if (stream.kept == 0) {
        std::fprintf(stderr, "dualtrain: no record is left to train on\n");
        return 1;
    }
    // A place of all zeros is where stream_open already stands. A saved place means the same
    // records only with the same data, filters, -shuffle-buffer and -seed as in the run that saved
    // it.
    if (state.place.pass || state.place.window || state.place.offset) stream_seek(&stream, state.place);
    // An epoch need not be a pass: the stream runs on from one epoch to the next, so with 30
    // million kept records and epochs of 1 million, a pass takes 30 epochs.
    const int64_t epoch_size = o.epoch_positions > 0 ? o.epoch_positions : stream.kept;

    DualTrainer trainer;
    trainer_start(&trainer, &model, &opt, o.adam, o.threads, size_t(o.batch));
    const DualShape& s = model.shape;
    // trainer.threads can be lower than -threads, since a thread needs at least one group of 16
    // columns: 512 hidden units make at most 32 groups, so 64 threads become 32. Validation still
    // uses the number asked for.
    std::printf("dualtrain: %d king buckets (%s)%s, %d hidden, %d output buckets; %zu validation positions%s; "
                "%d training threads; epoch %lld positions, batch %d\n",
                s.kings.count, king_buckets_text(s.kings).c_str(), s.shared_rows ? " and shared rows" : "", s.hidden,
                s.outputs, valid.size(),
                o.val_file.empty() ? " (held-out games of the data)" : "", trainer.threads, (long long)epoch_size,
                o.batch);
    if (o.bench > 0) return run_bench(o, &stream, &trainer);
    auto report_validation = [&](char* text, size_t size) {
        if (valid.empty()) return (void)std::snprintf(text, size, "validation none");
        const Validation v = validation_loss(model, valid, o.val_score_weight, o.threads);
        std::snprintf(text, size, "validation %.6f (result only %.6f)", v.blend, v.result_only);
    };
    char val_text[80];
    report_validation(val_text, sizeof val_text);
    std::printf("epoch %d: %s\n", state.epochs_done, val_text);
    std::fflush(stdout);

    // The schedule is measured in positions and can be completed only now that the epoch size is
    // known.
    o.lr.epoch_positions = double(epoch_size);
    o.lr.total_positions = double(epoch_size) * o.epochs;
    std::vector<TrainRecord> batch(size_t(o.batch));
    // -epochs counts from the start of the whole run: resumed after epoch 6 with -epochs 10, it
    // trains epochs 7 to 10. If none is left, the network is written straight away.
    for (int epoch = state.epochs_done + 1; epoch <= o.epochs; ++epoch) {
        const double t0 = now_seconds();
        double last_report = t0, loss_sum = 0, recent_sum = 0, validating = 0;   // seconds spent validating
        int64_t done = 0, recent_done = 0;
        size_t batches = 0;
        double lr = learning_rate(o.lr, double(state.positions_done));
        while (done < epoch_size) {
            // The last batch is cut so that the epoch ends exactly. 100000 positions in batches of
            // 16384 make six full ones (98304) and one of 1696, which steps at 1696 / 16384, about
            // 0.10, of the scheduled rate.
            const size_t n = stream_fill(&stream, batch.data(), size_t(std::min<int64_t>(o.batch, epoch_size - done)));
            lr = learning_rate(o.lr, double(state.positions_done));
            // A short last batch steps in proportion to its size.
            const double loss =
                trainer_batch(&trainer, batch.data(), n, o.score_weight, lr * double(n) / double(o.batch));
            // trainer_batch returns a mean, so it is multiplied by n again to weigh batches of
            // different size correctly. Each loss is measured before that batch's step, so the
            // training figure averages over weights that were still changing.
            loss_sum += loss * double(n);
            recent_sum += loss * double(n);
            done += int64_t(n);
            recent_done += int64_t(n);
            state.positions_done += int64_t(n);
            ++batches;
            // Counted in batches since the start of the epoch, not of the run.
            const bool validate = o.val_every > 0 && batches % size_t(o.val_every) == 0;
            if (validate || now_seconds() - last_report >= PROGRESS_SECONDS) {
                // Taken before validating, so the printed speed covers training only: 100 s into
                // the epoch with 15 s spent validating counts as 85 s.
                const double t = now_seconds();
                if (validate) report_validation(val_text, sizeof val_text);
                std::printf("  epoch %d: %lld / %lld positions  loss %.6f  lr %.6f  %.0f positions/s%s%s\n", epoch,
                            (long long)done, (long long)epoch_size, recent_sum / double(recent_done), lr,
                            double(done) / std::max(t - t0 - validating, 1e-9), validate ? "  " : "",
                            validate ? val_text : "");
                validating += now_seconds() - t;
                std::fflush(stdout);
                last_report = now_seconds();
                // The printed progress loss thus covers only the batches since the last report,
                // while loss_sum goes on over the whole epoch.
                recent_sum = 0;
                recent_done = 0;
            }
        }
        const double seconds = now_seconds() - t0 - validating;
        // The state must be brought up to date before the checkpoint is saved, so that its epoch,
        // position count and stream place belong to the weights saved with it.
        state.epochs_done = epoch;
        state.place = stream_tell(stream);
        report_validation(val_text, sizeof val_text);
        std::printf("epoch %d: training %.6f  %s  lr %.6f  %.1f s  %.0f positions/s\n", epoch,
                    loss_sum / double(done), val_text, lr, seconds, double(done) / std::max(seconds, 1e-9));
        std::fflush(stdout);
        std::string error;
        // Without -save the same path is used after every epoch (dual.nn.ckpt for dual.nn); with
        // it each epoch has its own file. A failed save is reported, but training goes on.
        const std::string ckpt = o.save_dir.empty() ? o.out + ".ckpt" : epoch_path(o.save_dir, epoch, "ckpt");
        if (!save_checkpoint(ckpt, model, opt, state, &error)) std::fprintf(stderr, "dualtrain: %s\n", error.c_str());
        if (!o.save_dir.empty() && !write_dual_file(model, epoch_path(o.save_dir, epoch, "nn"), &error))
            std::fprintf(stderr, "dualtrain: %s\n", error.c_str());
    }
    trainer_stop(&trainer);
    std::vector<TrainRecord> sample(valid.begin(), valid.begin() + std::min<size_t>(valid.size(), size_t(o.self_check)));
    if (sample.size() < size_t(o.self_check)) {   // too few validation positions: training ones
        const size_t have = sample.size();
        sample.resize(size_t(o.self_check));
        // With 3 validation positions and 8 wanted, 5 are drawn from the stream. That moves the
        // stream on, but its place has already been saved in the checkpoint.
        sample.resize(have + stream_fill(&stream, sample.data() + have, sample.size() - have));
    }
    return write_and_check(model, o.out, sample, o.self_check) ? 0 : 1;
}
