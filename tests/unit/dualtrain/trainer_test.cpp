// The threaded training step: its gradients against finite differences of
// the loss (computed in double precision from the model's definition), the
// AdamW step on weights the batch did not touch, clipping, a short run that
// learns, the same weights again from the same run, and checkpoints that
// resume a run exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "dual_file.h"
#include "dual_model.h"
#include "dual_trainer.h"
#include "dual_test_util.h"

namespace {

DualShape small_shape(const char* layout, int hidden, int outputs) {
    DualShape s;
    s.kings = dualtest::buckets(layout);
    s.hidden = hidden;
    s.outputs = outputs;
    return s;
}

std::vector<TrainRecord> played(uint64_t seed, int games) {
    dualtest::GamePlayer player(seed);
    std::vector<TrainRecord> out;
    const char* openings[] = {dualtest::START, "4k3/pp3ppp/8/8/8/8/PP3PPP/2K5 w - - 0 1",
                              "r3k2r/ppp2ppp/8/8/8/8/PPP2PPP/R3K2R b KQkq - 0 1"};
    for (int g = 0; g < games; ++g)
        for (const TrainRecord& r : player.game(openings[g % 3], 120)) out.push_back(r);
    return out;
}

double batch_loss(const DualModel& m, const std::vector<TrainRecord>& batch, float score_weight) {
    double sum = 0;
    for (const TrainRecord& r : batch) {
        DualFeatures f;
        record_features(r, m.shape.kings, m.shape.outputs, &f);
        const double p = 1.0 / (1.0 + std::exp(-dualtest::output_double(m, f) * DUAL_LOGIT_PER_UNIT));
        const double d = p - double(dual_target(r.score, r.result, score_weight));
        sum += d * d;
    }
    return sum / double(batch.size());
}

// A parameter of the model, by array and index.
struct Param {
    Floats DualModel::*array;
    Floats DualTrainer::*grad;
    size_t index;
};

TEST(DualTrainer, GradientsMatchFiniteDifferencesOfTheLoss) {
    const std::vector<TrainRecord> records = played(3, 3);
    const std::vector<TrainRecord> batch(records.begin(), records.begin() + 40);
    for (int threads : {1, 3}) {
        DualModel m;
        model_init_random(&m, small_shape("4", 64, 3), 17);
        for (float& x : m.bias) x = 0.4f;
        for (float& x : m.out) x *= 8.0f;
        Optimiser opt;
        optimiser_init(&opt, m);
        DualTrainer t;
        trainer_start(&t, &m, &opt, AdamW(), threads, batch.size());
        trainer_batch(&t, batch.data(), batch.size(), 0.6f, 0.0, false);
        trainer_stop(&t);
        std::vector<double> cb(t.gcb.begin(), t.gcb.end());

        // Parameters of every kind: first-layer rows the batch uses, biases,
        // both halves of the output weights, the output biases.
        DualFeatures f0;
        record_features(batch[0], m.shape.kings, m.shape.outputs, &f0);
        std::vector<Param> params;
        for (int k = 0; k < 6; ++k)
            for (size_t col : {1u, 17u, 40u, 63u}) {
                params.push_back({&DualModel::w, &DualTrainer::gw, size_t(f0.index[k % 2][k]) * 64 + col});
                params.push_back({&DualModel::bias, &DualTrainer::gbias, col});
                params.push_back({&DualModel::out, &DualTrainer::gout, size_t(f0.bucket) * 128 + size_t(k % 2) * 64 + col});
            }
        int checked = 0;
        const double eps = 1e-3;
        for (const Param& p : params) {
            DualModel plus = m, minus = m;
            (plus.*p.array)[p.index] += float(eps);
            (minus.*p.array)[p.index] -= float(eps);
            const double numeric = (batch_loss(plus, batch, 0.6f) - batch_loss(minus, batch, 0.6f)) /
                                   double((plus.*p.array)[p.index] - (minus.*p.array)[p.index]);
            const double analytic = (t.*p.grad)[p.index];
            EXPECT_NEAR(analytic, numeric, 2e-3 * std::fabs(numeric) + 1e-7) << "threads " << threads;
            checked += std::fabs(numeric) > 1e-6;
        }
        EXPECT_GT(checked, 20) << "most parameters move the loss";
        for (int b = 0; b < 3; ++b) {
            DualModel plus = m, minus = m;
            plus.out_bias[size_t(b)] += float(eps);
            minus.out_bias[size_t(b)] -= float(eps);
            const double numeric = (batch_loss(plus, batch, 0.6f) - batch_loss(minus, batch, 0.6f)) /
                                   double(plus.out_bias[size_t(b)] - minus.out_bias[size_t(b)]);
            EXPECT_NEAR(cb[size_t(b)], numeric, 2e-3 * std::fabs(numeric) + 1e-7);
        }
    }
}

// The dense AdamW step: a row no position used still decays (its moments
// are zero, so only the weight decay moves it), a used weight moves by about
// the rate, and nothing leaves the clip limits.
TEST(DualTrainer, AdamWMovesEveryWeightAndKeepsThemClipped) {
    const std::vector<TrainRecord> batch = played(4, 2);
    DualModel m;
    model_init_random(&m, small_shape("2", 32, 2), 5);
    const DualModel before = m;
    Optimiser opt;
    optimiser_init(&opt, m);
    AdamW adam;
    adam.decay = 0.5f;
    DualTrainer t;
    trainer_start(&t, &m, &opt, adam, 2, batch.size());
    const double rate = 0.01;
    trainer_batch(&t, batch.data(), batch.size(), 0.5f, rate);
    std::vector<bool> used(size_t(m.shape.inputs()), false);
    for (const TrainRecord& r : batch) {
        DualFeatures f;
        record_features(r, m.shape.kings, m.shape.outputs, &f);
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < f.count; ++k) used[f.index[p][k]] = true;
    }
    int unused_rows = 0;
    for (size_t r = 0; r < used.size(); ++r)
        for (size_t c = 0; c < 32; ++c) {
            const size_t i = r * 32 + c;
            if (!used[r]) {
                EXPECT_FLOAT_EQ(m.w[i], before.w[i] * float(1.0 - rate * 0.5));
                unused_rows += c == 0;
            } else {
                // Adam's first step moves a weight with a gradient well
                // above epsilon by the rate.
                const double moved = double(m.w[i]) - double(before.w[i]) * (1.0 - rate * 0.5);
                const double gradient = std::sqrt(double(t.opt->w_v[i]) / (1.0 - double(adam.beta2)));
                if (gradient > 1e-5) {
                    EXPECT_NEAR(std::fabs(moved), rate, rate * 0.01);
                }
            }
        }
    EXPECT_GT(unused_rows, 100);

    // A huge rate pushes weights to the limits but not beyond.
    for (int i = 0; i < 5; ++i) trainer_batch(&t, batch.data(), batch.size(), 0.5f, 50.0);
    trainer_stop(&t);
    for (float x : m.w) ASSERT_LE(std::fabs(x), DUAL_FT_LIMIT);
    for (float x : m.bias) ASSERT_LE(std::fabs(x), DUAL_FT_LIMIT);
    for (float x : m.out) ASSERT_LE(std::fabs(x), dual_out_limit(DUAL_QB));
    QuantNet q;
    std::string error;
    EXPECT_TRUE(quantise_model(m, &q, &error)) << error;
}

// Targets a small network can learn: the material balance as the score.
std::vector<TrainRecord> material_fixture() {
    std::vector<TrainRecord> records = played(8, 30);
    const int value[7] = {0, 100, 300, 300, 500, 900, 0};
    for (TrainRecord& r : records) {
        int balance = 0, i = 0;
        for (uint64_t b = r.occupancy; b; b &= b - 1, ++i) {
            const int code = (r.pieces[i >> 1] >> (4 * (i & 1))) & 15;
            balance += ((code >> 3) == r.side_to_move ? 1 : -1) * value[code & 7];
        }
        r.score = int16_t(balance);
    }
    return records;
}

double train_run(DualModel* m, const std::vector<TrainRecord>& records, int threads, int epochs) {
    Optimiser opt;
    optimiser_init(&opt, *m);
    DualTrainer t;
    const size_t batch = 64;
    trainer_start(&t, m, &opt, AdamW(), threads, batch);
    double last = 0;
    for (int e = 0; e < epochs; ++e)
        for (size_t at = 0; at + batch <= records.size(); at += batch)
            last = trainer_batch(&t, records.data() + at, batch, 1.0f, 0.01);
    trainer_stop(&t);
    return last;
}

TEST(DualTrainer, AShortRunLearnsAndRepeatsItself) {
    const std::vector<TrainRecord> records = material_fixture();
    ASSERT_GT(records.size(), 1000u);
    DualModel m, again;
    model_init_random(&m, small_shape("2", 32, 2), 1);
    model_init_random(&again, small_shape("2", 32, 2), 1);
    const double start = batch_loss(m, records, 1.0f);
    train_run(&m, records, 2, 6);
    const double end = batch_loss(m, records, 1.0f);
    EXPECT_LT(end, start * 0.5) << "from " << start << " to " << end;
    train_run(&again, records, 2, 6);
    EXPECT_EQ(m.w, again.w) << "the same run, the same weights";
    EXPECT_EQ(m.out, again.out);
}

TEST(DualTrainer, CheckpointResumesTheRunExactly) {
    const std::vector<TrainRecord> records = material_fixture();
    DualModel straight, split;
    model_init_random(&straight, small_shape("4", 64, 4), 2);
    split = straight;
    Optimiser opt_a, opt_b;
    optimiser_init(&opt_a, straight);
    optimiser_init(&opt_b, split);
    const size_t batch = 50, half = 10;
    {
        DualTrainer t;
        trainer_start(&t, &straight, &opt_a, AdamW(), 3, batch);
        for (size_t k = 0; k < 2 * half; ++k) trainer_batch(&t, records.data() + k * batch, batch, 0.7f, 0.005);
        trainer_stop(&t);
    }
    dualtest::DataDir dir;
    RunState state;
    state.positions_done = int64_t(half * batch);
    state.epochs_done = 3;
    state.place = StreamPlace{2, 5, 77};
    {
        DualTrainer t;
        trainer_start(&t, &split, &opt_b, AdamW(), 3, batch);
        for (size_t k = 0; k < half; ++k) trainer_batch(&t, records.data() + k * batch, batch, 0.7f, 0.005);
        trainer_stop(&t);
        std::string error;
        ASSERT_TRUE(save_checkpoint(dir.file("a.ckpt"), split, opt_b, state, &error)) << error;
    }
    DualModel loaded;
    Optimiser opt_c;
    RunState back;
    std::string error;
    ASSERT_TRUE(load_checkpoint(dir.file("a.ckpt"), &loaded, &opt_c, &back, &error)) << error;
    EXPECT_EQ(back.positions_done, state.positions_done);
    EXPECT_EQ(back.epochs_done, 3);
    EXPECT_EQ(back.place.pass, 2u);
    EXPECT_EQ(back.place.window, 5u);
    EXPECT_EQ(back.place.offset, 77u);
    EXPECT_EQ(opt_c.steps, int64_t(half));
    EXPECT_EQ(king_buckets_text(loaded.shape.kings), king_buckets_text(split.shape.kings));
    {
        DualTrainer t;
        trainer_start(&t, &loaded, &opt_c, AdamW(), 3, batch);
        for (size_t k = half; k < 2 * half; ++k) trainer_batch(&t, records.data() + k * batch, batch, 0.7f, 0.005);
        trainer_stop(&t);
    }
    EXPECT_EQ(loaded.w, straight.w);
    EXPECT_EQ(loaded.bias, straight.bias);
    EXPECT_EQ(loaded.out, straight.out);
    EXPECT_EQ(loaded.out_bias, straight.out_bias);

    // A file cut short, or not a checkpoint at all, is refused.
    dualtest::DataDir other;
    FILE* f = std::fopen(dir.file("a.ckpt").c_str(), "rb");
    std::vector<char> bytes(1 << 24);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_LT(n, bytes.size()) << "the whole checkpoint is read";
    f = std::fopen(other.file("cut.ckpt").c_str(), "wb");
    std::fwrite(bytes.data(), 1, n - 4, f);
    std::fclose(f);
    EXPECT_FALSE(load_checkpoint(other.file("cut.ckpt"), &loaded, &opt_c, &back, &error));
    EXPECT_FALSE(load_checkpoint(dualtest::DataDir().file("none"), &loaded, &opt_c, &back, &error));

    // The first format had no shared-rows flag after the king map: such a
    // file loads as a run without shared rows, and a flag other than 0 or 1
    // is refused.
    const size_t flag_at = 8 + 4 + 4 * 4 + 64;
    auto write = [&](const char* name, const std::vector<char>& b) {
        FILE* out = std::fopen(other.file(name).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), out);
        std::fclose(out);
        return other.file(name);
    };
    std::vector<char> first(bytes.begin(), bytes.begin() + long(n));
    const uint32_t first_format = 1;
    std::memcpy(first.data() + 8, &first_format, sizeof first_format);
    first.erase(first.begin() + long(flag_at), first.begin() + long(flag_at) + 4);
    DualModel reference, old;
    Optimiser opt_r, opt_old;
    ASSERT_TRUE(load_checkpoint(dir.file("a.ckpt"), &reference, &opt_r, &back, &error)) << error;
    ASSERT_TRUE(load_checkpoint(write("first.ckpt", first), &old, &opt_old, &back, &error)) << error;
    EXPECT_FALSE(old.shape.shared_rows);
    EXPECT_EQ(old.w, reference.w);
    EXPECT_EQ(opt_old.w_v, opt_r.w_v);
    EXPECT_EQ(back.place.offset, 77u);
    std::vector<char> bad_flag(bytes.begin(), bytes.begin() + long(n));
    bad_flag[flag_at] = 2;
    EXPECT_FALSE(load_checkpoint(write("flag.ckpt", bad_flag), &old, &opt_old, &back, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// Shared rows: every piece also trains a row common to all king buckets.
// The written network holds the sums, so it evaluates as the trained model
// did; a shared row's gradient is the sum of its feature's bucket-row
// gradients; clipping leaves the sums within the file's bounds; and a
// checkpoint keeps the shape.
TEST(DualTrainer, SharedRowsTrainAsTheirSumsAndAreWrittenMerged) {
    const std::vector<TrainRecord> batch = played(6, 2);
    DualShape shape = small_shape("4", 32, 2);
    shape.shared_rows = true;
    DualModel m;
    model_init_random(&m, shape, 9);
    ASSERT_EQ(m.w.size(), size_t(5 * 768 * 32));
    const DualModel merged = model_merged(m);
    EXPECT_FALSE(merged.shape.shared_rows);
    ASSERT_EQ(merged.w.size(), size_t(4 * 768 * 32));
    for (size_t i = 0; i < batch.size(); i += 7) {
        DualFeatures with_shared, plain;
        record_features(batch[i], m.shape.kings, m.shape.outputs, &with_shared, true);
        record_features(batch[i], m.shape.kings, m.shape.outputs, &plain);
        ASSERT_EQ(with_shared.count, 2 * plain.count);
        EXPECT_NEAR(model_output(m, with_shared), model_output(merged, plain), 1e-5);
    }

    Optimiser opt;
    optimiser_init(&opt, m);
    DualTrainer t;
    trainer_start(&t, &m, &opt, AdamW(), 2, batch.size());
    trainer_batch(&t, batch.data(), batch.size(), 0.5f, 0.0, false);
    const size_t block = 768 * 32;
    int moved = 0;
    for (size_t i = 0; i < block; ++i) {
        double buckets = 0;
        for (size_t b = 0; b < 4; ++b) buckets += t.gw[b * block + i];
        EXPECT_NEAR(t.gw[4 * block + i], buckets, 1e-6 + 1e-4 * std::fabs(buckets));
        moved += std::fabs(buckets) > 1e-6;
    }
    EXPECT_GT(moved, 100);
    for (int i = 0; i < 5; ++i) trainer_batch(&t, batch.data(), batch.size(), 0.5f, 50.0);
    trainer_stop(&t);
    for (float x : m.w) ASSERT_LE(std::fabs(x), DUAL_FT_LIMIT / 2);
    QuantNet q;
    std::string error;
    EXPECT_TRUE(quantise_model(m, &q, &error)) << error;
    EXPECT_EQ(q.ft_weight.size(), size_t(4 * 768 * 32));

    dualtest::DataDir dir;
    ASSERT_TRUE(save_checkpoint(dir.file("s.ckpt"), m, opt, RunState(), &error)) << error;
    DualModel loaded;
    Optimiser opt_back;
    RunState state;
    ASSERT_TRUE(load_checkpoint(dir.file("s.ckpt"), &loaded, &opt_back, &state, &error)) << error;
    EXPECT_TRUE(loaded.shape.shared_rows);
    EXPECT_EQ(loaded.w, m.w);
}

// A network grown to more king buckets and neurons starts out evaluating
// every position exactly as the one it came from, its new neurons learn,
// and shapes that do not contain the source are refused.
TEST(DualTrainer, AGrownModelStartsWhereItsSourceStoodAndItsNewNeuronsLearn) {
    const std::vector<TrainRecord> batch = played(8, 2);
    DualModel small;
    model_init_random(&small, small_shape("2", 32, 2), 11);
    DualModel grown;
    std::string error;
    ASSERT_TRUE(model_grow(small, small_shape("4", 64, 2), 12, &grown, &error)) << error;
    ASSERT_EQ(grown.w.size(), size_t(4 * 768 * 64));
    for (size_t i = 0; i < batch.size(); i += 3) {
        DualFeatures before, after;
        record_features(batch[i], small.shape.kings, 2, &before);
        record_features(batch[i], grown.shape.kings, 2, &after);
        EXPECT_NEAR(model_output(small, before), model_output(grown, after), 1e-6) << i;
    }

    Optimiser opt;
    optimiser_init(&opt, grown);
    DualTrainer t;
    trainer_start(&t, &grown, &opt, AdamW(), 2, batch.size());
    for (int i = 0; i < 5; ++i) trainer_batch(&t, batch.data(), batch.size(), 0.5f, 50.0);
    trainer_stop(&t);
    int moved = 0;
    for (size_t o = 0; o < 2; ++o)
        for (size_t half = 0; half < 2; ++half)
            for (size_t n = 32; n < 64; ++n) moved += grown.out[(o * 2 + half) * 64 + n] != 0.0f;
    EXPECT_GT(moved, 64);

    struct Refused {
        const char* layout;
        int hidden, outputs;
    };
    DualModel four;
    model_init_random(&four, small_shape("4", 64, 2), 13);
    for (const Refused& r : {Refused{"2", 64, 2}, Refused{"4", 32, 2}, Refused{"4", 64, 4}}) {
        DualModel out;
        error.clear();
        EXPECT_FALSE(model_grow(four, small_shape(r.layout, r.hidden, r.outputs), 1, &out, &error)) << r.layout;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
