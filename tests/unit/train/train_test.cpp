// The training tools' pieces: the data record and its files, and the
// trainable network, whose forward pass must score every position exactly
// as the engine's inference does with the same weights.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "train_model.h"
#include "unit/nn/nn_test_util.h"
#include "train_record.h"

namespace {

void init_once() { nntest::init_engine_once(); }

std::string temp_path(const char* tag) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "/tmp/orlo_train_%s_XXXXXX", tag);
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

struct ThreadBlock {
    ThreadData* td = alloc_thread_data();
    ~ThreadBlock() {
        for (ThreadData*& t : thread_data)
            if (t == td) t = nullptr;
        free_thread_data(td);
    }
};

// Positions that reach every branch of the feature code and the output rule:
// kings on either wing (both buckets, both mirrors), black to move, passed
// pawns, material imbalances beyond the clamps, low phase, pawns only.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 4 4",
    "2kr3r/ppp2ppp/2n5/3q4/3P4/2P2N2/P4PPP/R2Q1RK1 w - - 0 14",
    "6k1/5ppp/8/3P4/8/8/5PPP/6K1 w - - 0 40",
    "8/2k5/8/1P6/8/8/6K1/8 b - - 0 60",
    "4k3/8/8/8/8/8/8/2QQQK2 w - - 0 1",
    "1q2k3/8/8/PPPPPP2/8/8/8/4K3 b - - 0 1",
    "r3k2r/8/8/8/8/8/8/1N2K2R w Kkq - 0 30",
    "5rk1/1p3ppp/p7/8/8/P7/1P3PPP/2R3K1 b - - 2 30",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1",
};

TEST(TrainRecord, BoardSideAndCountersSurviveTheRoundTrip) {
    init_once();
    ThreadBlock a, b;
    ASSERT_NE(a.td, nullptr);
    ASSERT_NE(b.td, nullptr);
    for (const char* fen : POSITIONS) {
        set_position(&a.td->pos, fen);
        a.td->pos.rule50 = 37;
        const TrainRecord r = record_from_position(&a.td->pos, -1234, 77);
        EXPECT_EQ(r.score, -1234);
        EXPECT_EQ(r.game_ply, 77);
        EXPECT_EQ(r.result, RESULT_DRAW);
        char text[128];
        ASSERT_TRUE(record_to_fen(r, text)) << fen;
        set_position(&b.td->pos, text);
        EXPECT_EQ(std::memcmp(a.td->pos.board, b.td->pos.board, 64), 0) << fen << " -> " << text;
        EXPECT_EQ(a.td->pos.side_to_move, b.td->pos.side_to_move) << fen;
        EXPECT_EQ(a.td->pos.castling, b.td->pos.castling) << fen;
        EXPECT_EQ(r.rule50, 37);
        // The network sees the same thing in both.
        ModelInputs ia, ib;
        model_inputs(&a.td->pos, &ia);
        model_inputs(&b.td->pos, &ib);
        ASSERT_EQ(ia.count, ib.count);
        EXPECT_EQ(std::memcmp(ia.features, ib.features, sizeof(int16_t) * size_t(ia.count)), 0) << fen;
    }
}

TEST(TrainRecord, MalformedRecordsAreRefused) {
    init_once();
    ThreadBlock a;
    set_position(&a.td->pos, POSITIONS[0]);
    const TrainRecord good = record_from_position(&a.td->pos, 0, 0);
    char text[128];
    ASSERT_TRUE(record_to_fen(good, text));

    TrainRecord bad_code = good;
    bad_code.pieces[0] = 0x77;                      // code 7 is no piece
    TrainRecord two_kings = good;
    two_kings.pieces[1] = uint8_t((two_kings.pieces[1] & 0x0F) | (W_KING << 4));   // the queen on d1 becomes a king
    TrainRecord pawn_on_edge = good;
    pawn_on_edge.pieces[0] = uint8_t((pawn_on_edge.pieces[0] & 0xF0) | W_PAWN);   // a pawn on a1
    TrainRecord bad_side = good;
    bad_side.side_to_move = 2;
    TrainRecord too_many = good;
    too_many.occupancy |= square_bit(30);          // a 33rd square
    for (const TrainRecord& r : {bad_code, two_kings, pawn_on_edge, bad_side, too_many})
        EXPECT_FALSE(record_to_fen(r, text));
}

TEST(TrainRecord, FileKeepsWholeRecordsAndResumeAppendsAfterThem) {
    init_once();
    ThreadBlock a;
    std::vector<TrainRecord> first;
    for (int i = 0; i < 3; ++i) {
        set_position(&a.td->pos, POSITIONS[i]);
        first.push_back(record_from_position(&a.td->pos, 10 * i, i));
        first.back().result = uint8_t(i % 3);
    }
    const std::string path = temp_path("resume");
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(append_records(fd, first.data(), first.size()));
    // A write cut short leaves half a record behind.
    ASSERT_EQ(write(fd, &first[0], RECORD_BYTES / 2), RECORD_BYTES / 2);
    close(fd);

    EXPECT_EQ(record_file_count(path, false), 3);
    std::vector<TrainRecord> read;
    ASSERT_TRUE(read_record_file(path, &read));
    EXPECT_EQ(read.size(), 3u);

    EXPECT_EQ(record_file_count(path, true), 3);   // cuts the partial record
    std::vector<TrainRecord> second;
    for (int i = 3; i < 5; ++i) {
        set_position(&a.td->pos, POSITIONS[i]);
        second.push_back(record_from_position(&a.td->pos, -5 * i, i));
    }
    fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(append_records(fd, second.data(), second.size()));
    close(fd);

    read.clear();
    ASSERT_TRUE(read_record_file(path, &read));
    ASSERT_EQ(read.size(), 5u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&read[i], &first[i], RECORD_BYTES), 0) << i;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&read[3 + i], &second[i], RECORD_BYTES), 0) << i;
    EXPECT_EQ(record_file_count("/tmp/orlo_train_no_such_file.bin", true), 0);
    std::remove(path.c_str());
}

// Installs the model as the engine's network through the file writer and
// reader, and returns the model as the engine holds it (16-bit weights).
Model install_model(const Model& m, const std::string& path) {
    Network net;
    EXPECT_TRUE(model_to_network(m, &net));
    EXPECT_TRUE(network_write_file(path.c_str(), &net));
    network_free(&net);
    std::snprintf(active_settings.NN_File, sizeof active_settings.NN_File, "%s", path.c_str());
    load_network();
    Model loaded;
    EXPECT_TRUE(model_from_network(current_network, &loaded));
    return loaded;
}

TEST(TrainModel, ForwardPassEqualsTheEngineInference) {
    init_once();
    active_settings.eval_variety = 0;
    search_control.use_nn_eval = 1;
    Model m;
    model_init_random(&m, 12345);
    // Larger head weights than the start values, so that scores spread widely.
    for (float& w : m.heads) w *= 6.0f;
    const std::string path = temp_path("net");
    const Model engine = install_model(m, path);
    EXPECT_EQ(current_network->version, NN_VERSION_BUILTIN);
    EXPECT_EQ(current_network->hidden1, NN_HIDDEN1_BUILTIN);
    EXPECT_EQ(current_network->weight_count, 1170573);

    ThreadBlock a;
    int spread = 0;
    for (const char* fen : POSITIONS) {
        set_position(&a.td->pos, fen);
        a.td->ply = 1;   // no cache reads, no reuse: a full evaluation
        const int score = nn_evaluate(a.td);
        ModelInputs in;
        model_inputs(&a.td->pos, &in);
        const float v = model_forward(engine, in);
        EXPECT_NEAR(model_centipawns(v), score, 1) << fen;
        const double p = 1.0 / (1.0 + std::exp(-double(v)));
        EXPECT_NEAR(p, nn_probability(&a.td->nn), 2e-6) << fen;
        EXPECT_EQ(a.td->nn.head_used, in.pawns_only ? 2 : 1) << fen;
        // The trained floats and the stored 16-bit weights agree closely too.
        EXPECT_NEAR(model_forward(m, in), v, 0.02) << fen;
        spread += std::abs(score) > 20;
    }
    EXPECT_GE(spread, 3) << "the test network should not score everything near 0";
    std::snprintf(active_settings.NN_File, sizeof active_settings.NN_File, "%s", "embedded");
    load_network();
    std::remove(path.c_str());
}

TEST(TrainModel, StoredWeightsStayWithinTheSixteenBitRange) {
    Model m;
    model_init(&m);
    m.w1[5] = 100.0f;
    m.w1[6] = -100.0f;
    m.heads[3] = 7.0f;
    m.bias = -9.0f;
    model_clamp(&m);
    for (float w : {m.w1[5], -m.w1[6], m.heads[3], -m.bias}) {
        EXPECT_LE(std::fabs(std::round(double(w) * 5000.0)), 32767.0);
        EXPECT_EQ(w, MODEL_WEIGHT_LIMIT);
    }
}

// The gradient of the loss matches a numerical derivative, for first-layer
// rows (only the active ones change), the heads and the bias.
TEST(TrainModel, GradientMatchesFiniteDifferences) {
    init_once();
    ThreadBlock a;
    Model m;
    model_init_random(&m, 7);
    for (float& w : m.heads) w *= 5.0f;
    for (const char* fen : {POSITIONS[2], POSITIONS[4]}) {
        set_position(&a.td->pos, fen);
        ModelInputs in;
        model_inputs(&a.td->pos, &in);
        const float target = 0.8f;
        ModelGradient g;
        gradient_init(&g);
        model_add_gradient(m, in, target, &g);
        // Small steps: a larger one moves some first-layer values across the
        // rectifier's kink.
        auto numeric = [&](float* w, float h = 1e-3f) {
            const float keep = *w;
            *w = keep + h;
            const double up = model_loss(m, in, target);
            *w = keep - h;
            const double down = model_loss(m, in, target);
            *w = keep;
            return (up - down) / (2.0 * h);
        };
        const int f = in.features[1];
        for (int j : {0, 17, 639}) {
            const size_t at = size_t(f) * MODEL_HIDDEN + size_t(j);
            EXPECT_NEAR(g.w1[at], numeric(&m.w1[at]), 2e-4) << fen << " row " << f << " col " << j;
        }
        const int head = in.pawns_only ? 2 : 0;
        for (int j : {3, 300}) {
            const size_t at = size_t(head) * MODEL_HIDDEN + size_t(j);
            EXPECT_NEAR(g.heads[at], numeric(&m.heads[at]), 2e-4) << fen;
        }
        EXPECT_NEAR(g.bias, numeric(&m.bias, 1e-4f), 5e-3) << fen;
        int touched = 0;
        for (uint8_t t : g.touched) touched += t;
        EXPECT_EQ(touched, in.count);
    }
}

}  // namespace
