// Network scores on fixed positions. Any change to the reading of a family's
// files, to its inference or to the evaluation entry shows here as a changed
// number.
//
// The ninth network's were written down from the engine as it stood before
// its network code was split by family, when the ninth was the built-in
// network; it is a file of version 537, now kept among the fixtures. The
// built-in network's (the fourteenth, of the dual-view family) were
// written down when it was built in.
#include "nn_test_util.h"
#include "search/thread_block.h"

using namespace nntest;

namespace {

struct PinnedScore {
    const char* fen;
    int score;
};

class NetworkPins : public ::testing::Test {
protected:
    void start(const std::string& network) {
        start_evaluation(network);
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
    }
    void TearDown() override {
        free_thread_data(td);
        load_and_capture("embedded");
        search_control.target_time = 100000.0f;
        active_settings.Contempt = default_settings.Contempt;
        active_settings.contempt2 = default_settings.contempt2;
    }
    // Both the network alone and the evaluation entry at ply 1.
    void expect_scores(std::initializer_list<PinnedScore> cases) {
        for (const PinnedScore& c : cases) {
            set_position(&td->pos, c.fen);
            td->ply = 1;
            EXPECT_EQ(nn_evaluate(td), c.score) << c.fen;
            td->ply = 1;
            EXPECT_EQ(evaluate(td, td->pos.side_to_move, 1, 0), c.score) << c.fen;
        }
    }
    ThreadData* td = nullptr;
    TempDir dir;
};

class NinthNetworkPins : public NetworkPins {
protected:
    void SetUp() override { start(ninth_network_path()); }
};

class BuiltinNetworkPins : public NetworkPins {
protected:
    void SetUp() override { start("embedded"); }
};

// Both sides to move, kings on either wing (both buckets), the phase blend,
// a pawn ending (its own head) and the material the network leaves alone.
TEST_F(NinthNetworkPins, ScoresOfFixedPositions) {
    expect_scores({
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 22},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -11},
        {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", -23},
        {"r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/2KR3R b kq - 0 12", -50},
        {"2kr3r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/R3K2R w KQ - 0 12", -116},
        {"8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40", 657},
        {"2k5/8/1P6/8/8/8/6p1/5K2 b - - 0 50", 10},
        {"4k3/4p3/8/8/8/8/3PP3/4K3 w - - 0 1", 311},
        {"1r4k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 30", 517},
        {"r1b2rk1/pp1nqppp/2pbpn2/3p4/2PP4/2NBPN2/PPQ2PPP/R1B2RK1 w - - 2 9", 63},
        {"6k1/5p2/6p1/8/3B4/8/5PPP/3r2K1 b - - 0 35", 262},
        {"r4rk1/1b3ppp/p3pn2/1pq5/4P3/P1N2Q2/1PB2PPP/R4RK1 b - - 0 18", 76},
    });
}

// Contempt for the root side and the fifty-move damping on top of the network.
TEST_F(NinthNetworkPins, EvaluateWithContemptAndFiftyMoveCount) {
    const PinnedScore cases[] = {
        {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 29},
        {"8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40", 574},
        {"1r4k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 30", 460},
    };
    search_control.target_time = 5.0f;
    search_control.root_side = WHITE;
    active_settings.Contempt = 40;
    active_settings.contempt2 = 15;
    for (const PinnedScore& c : cases) {
        set_position(&td->pos, c.fen);
        td->pos.rule50 = 30;
        td->ply = 1;
        EXPECT_EQ(evaluate(td, td->pos.side_to_move, 1, 0), c.score) << c.fen;
    }
}

// A seeded walk of moves made and taken back, each position evaluated at a
// varying ply, so that the first layer goes by difference from saved slots:
// the count, the sum and an FNV-1a hash of the scores.
TEST_F(NinthNetworkPins, ScoresAlongAWalkWithDifferenceUpdates) {
    std::mt19937 rng(77);
    uint64_t hash = 1469598103934665603ull;
    int count = 0;
    long sum = 0;
    for (int game = 0; game < 6; ++game) {
        set_position(&td->pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        for (int step = 0; step < 160 && td->game_ply < 400; ++step) {
            if (!random_walk_step(td, rng, 5)) break;
            td->ply = int16_t(2 + rng() % 5);
            td->eval_cache[(td->pos.key & 0x7FFE) + td->pos.side_to_move].key = 0;
            const int s = nn_evaluate(td);
            hash = (hash ^ uint64_t(uint16_t(s))) * 1099511628211ull;
            ++count;
            sum += s;
        }
    }
    EXPECT_EQ(count, 960);
    EXPECT_EQ(sum, 40523);
    EXPECT_EQ(hash, 421520379170729318ull);
}

// A file of the newer old-family version (540) with a seeded random first
// layer and heads, read from disk like any NN_File.
TEST_F(NinthNetworkPins, ScoresOfAVersion540File) {
    Network net;
    ASSERT_TRUE(make_network(&net, header(540, 1792, 32, 64, 0, 5)));
    std::mt19937 rng(540);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (int i = 0; i < net.weight_count; ++i) net.weights[i] = u(rng);
    install(net, dir);
    network_free(&net);
    const PinnedScore cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 71},
        {"r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/2KR3R b kq - 0 12", -33},
        {"8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40", -42},
        {"r4rk1/1b3ppp/p3pn2/1pq5/4P3/P1N2Q2/1PB2PPP/R4RK1 b - - 0 18", 185},
    };
    for (const PinnedScore& c : cases) {
        set_position(&td->pos, c.fen);
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), c.score) << c.fen;
    }
}

// Both sides to move, the output buckets from a full board to a pawn
// ending, and each side's king on its first two ranks and beyond them (the
// two king buckets).
TEST_F(BuiltinNetworkPins, ScoresOfFixedPositions) {
    expect_scores({
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 22},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -19},
        {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", -22},
        {"2kr3r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/R3K2R w KQ - 0 12", -87},
        {"8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40", 283},
        {"4k3/4p3/8/8/8/8/3PP3/4K3 w - - 0 1", 124},
        {"1r4k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 30", 524},
        {"6k1/5p2/6p1/8/3B4/8/5PPP/3r2K1 b - - 0 35", 177},
        {"r4rk1/1b3ppp/p3pn2/1pq5/4P3/P1N2Q2/1PB2PPP/R4RK1 b - - 0 18", 77},
        {"8/p4k2/1p3p2/8/3K4/1P4P1/P7/8 w - - 0 40", 112},
        {"8/5p2/1p2k3/p7/P2R4/1P3r2/5K2/8 b - - 0 45", 229},
        {"3r4/5pk1/2K3p1/8/8/6P1/5P2/3R4 w - - 0 50", -75},
    });
}

}  // namespace
