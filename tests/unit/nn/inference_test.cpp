// Network inference and the evaluation entry point.
#include <cmath>

#include "eval/hce.h"
#include "nn_test_util.h"
#include "search/thread_block.h"

using namespace nntest;

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A first-layer value as the inference keeps it (in stored weight units).
float unit_value(int32_t units) { return float(double(units) * NN_WEIGHT_SCALE); }

class InferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old family's inference, on its last network.
        start_evaluation(ninth_network_path());
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
    }
    void TearDown() override {
        for (ThreadData*& t : thread_data)
            if (t == td) t = nullptr;
        free_thread_data(td);
        load_and_capture("embedded");
    }
    void set(const char* fen) { ASSERT_EQ(set_position(&td->pos, fen) != 0, false) << fen; }
    // Evaluates with the network at the given ply, bypassing the cache entry.
    int nn_at(int ply) {
        td->ply = int16_t(ply);
        td->eval_cache[(td->pos.key & 0x7FFE) + td->pos.side_to_move].key = 0;
        return nn_evaluate(td);
    }

    // A network whose first layer is constant 1 (bias only), so head r gives
    // the sum of its row: head_values[r] spread over two neurons.
    void install_head_network(float h0, float h1, float h2) {
        Network net;
        ASSERT_TRUE(make_network(&net, header(537, 1792, 32, 8, 0, 5)));
        net.tail[1] = 1.0f;
        const float heads[3] = {h0, h1, h2};
        for (int r = 0; r < 3; ++r) {
            net.w2[r * 8 + 0] = heads[r] / 2;
            net.w2[r * 8 + 5] = heads[r] / 2;
        }
        install(net, dir);
        network_free(&net);
    }

    // A random network with modest weights, so that scores stay inside the cap.
    void install_random_network(const NetworkHeader& h, unsigned seed, float scale) {
        Network net;
        ASSERT_TRUE(make_network(&net, h));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-scale, scale);
        for (int i = 0; i < net.weight_count; ++i) net.weights[i] = u(rng);
        install(net, dir);
        network_free(&net);
    }

    ThreadData* td = nullptr;
    TempDir dir;
};

// The test that matters most: after any sequence of moves, taken back or not,
// by either side, the per-side accumulator updated by difference equals the
// first layer computed from scratch. Rows are summed in 16 bits in groups
// whose largest weights fit the 16-bit range: moderate weights make several
// groups per update, larger ones fit only with the subtracted and the added
// rows summed apart, weights at the limits of the stored range (-32768 taken
// away does not fit) make rows that are added one by one, widened.
TEST_F(InferenceTest, DifferenceUpdateMatchesFullRefreshOverRandomGames) {
    const struct {
        const char* name;
        float scale;
        int games;
    } cases[] = {{"moderate weights", 0.5f, 12},
                 {"three rows a side fit apart, not together", 2.0f, 6},
                 {"weights at the stored limits", 8.0f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_random_network(header(540, 1792, 32, 40, 0, 5), 7, c.scale);
        const Network* net = current_network;
        std::vector<float> reference(size_t(net->hidden1));
        std::mt19937 rng(2024);
        uint64_t calls = 0;
        for (int game = 0; game < c.games; ++game) {
            set(START_FEN);
            const uint64_t refreshes_before = td->nn.full_refreshes;
            uint64_t game_calls = 0;
            for (int step = 0; step < 220 && td->game_ply < 400; ++step) {
                if (!random_walk_step(td, rng, 6)) break;
                nn_at(2 + int(rng() % 5));
                ++calls;
                ++game_calls;

                const int s = td->pos.side_to_move;
                nn_refresh_reference(&td->pos, net, reference.data());
                const AccumulatorSlot* slot = nn_last_slot(&td->nn, s);
                const int32_t* saved = slot->saved_accumulator;
                nn_activate_slot(&td->nn, s);
                for (int j = 0; j < net->hidden1; ++j) {
                    ASSERT_NEAR(unit_value(saved[j]), reference[j], 2e-3f) << "game " << game << " step " << step << " neuron " << j;
                    const float activated = reference[j] >= 0 ? reference[j] : reference[j] * 0.0625f;
                    ASSERT_NEAR(td->nn.accumulator[j], activated, 2e-3f);
                }
                // The slot remembers exactly the current feature list.
                int16_t features[NN_MAX_FEATURES];
                int bucket;
                const int n = nn_collect_features(&td->pos, net, features, &bucket);
                ASSERT_EQ(slot->saved_count, n);
                int16_t remembered[NN_MAX_FEATURES];
                ASSERT_EQ(nn_slot_features(slot, remembered), n);
                ASSERT_EQ(std::memcmp(remembered, features, sizeof(int16_t) * n), 0);
                ASSERT_EQ(slot->saved_bucket, bucket);
            }
            // Most evaluations must have gone by difference, or the test proves little.
            EXPECT_LT(td->nn.full_refreshes - refreshes_before, game_calls / 3) << "game " << game;
        }
        EXPECT_GT(calls, uint64_t(c.games) * 80);
    }
}

// A game replayed with every position evaluated at one ply (as the network
// benchmark does): the two sides to move must not take each other's slot, or
// every evaluation would start from the bias.
TEST_F(InferenceTest, OnePlyForBothSidesStillGoesByDifference) {
    install_random_network(header(540, 1792, 32, 40, 0, 5), 7, 0.5f);
    set(START_FEN);
    const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "d2d3", "f8e7"};
    const uint64_t refreshes = td->nn.full_refreshes;
    for (const char* text : moves) {
        const Move m = move_from_coordinates(&td->pos, text);
        ASSERT_NE(m, NULL_MOVE) << text;
        make_move(&td->pos, m);
        nn_at(10);
    }
    EXPECT_EQ(td->nn.full_refreshes, refreshes + 2);   // the first position of each side
}

// Loading puts the new network in the same record as the old one. A thread
// whose buffers were not emptied (this block is not among the search
// threads) must still not build on first layers of the old weights.
TEST_F(InferenceTest, ANewNetworkInTheSameRecordIsNotBuiltOnTheOldOnesFirstLayers) {
    const NetworkHeader h = header(540, 1792, 32, 40, 0, 5);
    install_random_network(h, 7, 0.5f);
    set(START_FEN);
    nn_at(2);
    make_move(&td->pos, legal_moves(td)[0]);
    make_move(&td->pos, legal_moves(td)[0]);
    install_random_network(h, 8, 0.5f);
    const uint64_t refreshes = td->nn.full_refreshes;
    nn_at(4);
    EXPECT_EQ(td->nn.full_refreshes, refreshes + 1);
    std::vector<float> reference(40);
    nn_refresh_reference(&td->pos, current_network, reference.data());
    const int32_t* saved = nn_last_slot(&td->nn, td->pos.side_to_move)->saved_accumulator;
    for (int j = 0; j < 40; ++j) EXPECT_NEAR(unit_value(saved[j]), reference[j], 1e-4f) << "neuron " << j;
}

TEST_F(InferenceTest, PlyOneNeverReadsTheCacheOrReusesASlot) {
    install_random_network(header(537, 1792, 32, 16, 0, 5), 3, 0.05f);
    set(START_FEN);
    make_move(&td->pos, legal_moves(td)[0]);
    td->ply = 1;
    const uint64_t refreshes = td->nn.full_refreshes;
    const int first = nn_evaluate(td);
    const int again = nn_evaluate(td);
    EXPECT_EQ(first, again);
    EXPECT_EQ(td->evals, 2u);
    EXPECT_EQ(td->eval_cache_hits, 0u);
    EXPECT_EQ(td->nn.full_refreshes, refreshes + 2);
    // Both calls wrote the cache; a deeper ply reads it.
    td->ply = 3;
    EXPECT_EQ(nn_evaluate(td), first);
    EXPECT_EQ(td->eval_cache_hits, 1u);
    EXPECT_EQ(td->nn.nn_score, first);
}

// A position and its colour-flipped twin are the same position for the side
// to move: same features, same score.
TEST_F(InferenceTest, ColourFlippedTwinsScoreTheSame) {
    install_random_network(header(537, 1792, 32, 32, 0, 5), 11, 0.05f);
    const char* fens[] = {
        START_FEN,
        "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/2KR3R b kq - 0 12",
        "8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40",
        "2k5/8/1P6/8/8/8/6p1/5K2 b - - 0 50",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
        "1r4k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 30",
    };
    for (const char* fen : fens) {
        const std::string twin = flip_fen(fen);
        int16_t fa[NN_MAX_FEATURES], fb[NN_MAX_FEATURES];
        int ba, bb;
        set(fen);
        const int na = nn_collect_features(&td->pos, current_network, fa, &ba);
        const int score = nn_at(1);
        set(twin.c_str());
        const int nb = nn_collect_features(&td->pos, current_network, fb, &bb);
        const int twin_score = nn_at(1);
        // The same features; squares are listed in board order, which the
        // rank mirror reverses between ranks.
        ASSERT_EQ(na, nb) << fen << " / " << twin;
        std::sort(fa, fa + na);
        std::sort(fb, fb + nb);
        EXPECT_EQ(std::memcmp(fa, fb, sizeof(int16_t) * na), 0) << fen << " / " << twin;
        EXPECT_EQ(ba, bb) << fen;
        EXPECT_EQ(score, twin_score) << fen << " / " << twin;
    }
}

TEST_F(InferenceTest, FeatureListOfTheStartPosition) {
    set(START_FEN);
    int16_t f[NN_MAX_FEATURES];
    int bucket;
    const int n = nn_collect_features(&td->pos, current_network, f, &bucket);
    // 16 pieces a side, no passed pawns, five material inputs.
    ASSERT_EQ(n, 37);
    EXPECT_EQ(bucket, 0);
    EXPECT_EQ(f[0], 4);                  // white king e1, files not mirrored
    EXPECT_EQ(f[1], 64 + 8);             // pawn a2
    EXPECT_EQ(f[9], 128 + 1);            // knight b1
    EXPECT_EQ(f[16], 448 + 60);          // black king e8, seen from white's side
    EXPECT_EQ(f[32], 1792 + 5);          // equal pawns
    EXPECT_EQ(f[36], 1792 + 28);         // equal queens

    // A king on the queen's side mirrors its own half; kings on different
    // wings select the second bucket.
    set("4k3/8/8/8/8/8/P7/2K5 w - - 0 1");
    const int m = nn_collect_features(&td->pos, current_network, f, &bucket);
    EXPECT_EQ(bucket, 1);
    EXPECT_EQ(f[0], 896 + (2 ^ 7));      // king c1 mirrored to f1
    EXPECT_EQ(f[1], 896 + 64 + (8 ^ 7)); // pawn a2 mirrored to h2
    EXPECT_EQ(f[2], 896 + 384 + (8 ^ 7)); // and it is passed
    EXPECT_EQ(f[3], 896 + 448 + 60);     // black king e8
    EXPECT_EQ(m, 4 + 5);
    EXPECT_EQ(f[4], 1792 + 5 + 1);       // one pawn up

    // Black to move: both halves are seen from black's end of the board.
    set("4k3/8/8/8/8/8/P7/2K5 b - - 0 1");
    nn_collect_features(&td->pos, current_network, f, &bucket);
    EXPECT_EQ(f[0], 896 + (60 ^ 56));                 // black king e8 -> e1
    EXPECT_EQ(f[1], 896 + 448 + (2 ^ 56 ^ 7));        // white king c1 -> c8 -> f8
    EXPECT_EQ(f[2], 896 + 448 + 64 + (8 ^ 56 ^ 7));   // pawn a2 -> a7 -> h7
    EXPECT_EQ(f[4], 1792 + 5 - 1);                    // one pawn down
}

// The console editor can put more pieces on the board than a game can have;
// the feature list must still stay within its bounds.
TEST_F(InferenceTest, OverfullEditedBoardStaysWithinTheFeatureList) {
    set(START_FEN);
    for (int sq = 16; sq < 48; ++sq) {
        td->pos.board[sq] = W_QUEEN;
        td->pos.pieces[W_QUEEN] |= square_bit(sq);
        td->pos.pieces[0] |= square_bit(sq);
    }
    int16_t f[NN_MAX_FEATURES];
    int bucket;
    const int n = nn_collect_features(&td->pos, current_network, f, &bucket);
    EXPECT_LE(n, NN_MAX_FEATURES);
    for (int i = 0; i < n; ++i) EXPECT_LT(f[i], current_network->inputs);
    const int score = nn_at(2);
    EXPECT_GE(score, -1919);
    EXPECT_LE(score, 1919);
}

TEST_F(InferenceTest, LargeOutputsSaturateAt1919) {
    struct Case {
        float v;
        int score;
    } cases[] = {
        {11.6f, 1919}, {-11.6f, -1919}, {12.5f, 1919}, {-13.0f, -1919},
        {1.0f, expected_score(1.0)}, {-1.0f, expected_score(-1.0)}, {0.0f, 0},
    };
    for (const Case& c : cases) {
        install_head_network(c.v, c.v, c.v);
        set(START_FEN);
        EXPECT_EQ(nn_at(1), c.score) << "v = " << c.v;
    }
    install_head_network(11.4f, 11.4f, 11.4f);
    set(START_FEN);
    EXPECT_NEAR(nn_at(1), 1900, 2);
    EXPECT_EQ(expected_score(1.0), 166);
}

TEST_F(InferenceTest, HeadsFollowThePhase) {
    install_head_network(0.6f, 1.2f, 3.0f);
    struct Case {
        const char* fen;
        double v;
        int head;
    } cases[] = {
        {START_FEN, 0.6, 1},                                                       // npm 64: head 0 only
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/NNBQKBNR w - - 0 1", 0.008 * 1.2 + 0.992 * 0.6, 1},  // npm 62
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0.92 * 1.2 + 0.08 * 0.6, 1},             // npm 5
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", 3.0, 2},                              // kings and pawns
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", 3.0, 2},
    };
    for (const Case& c : cases) {
        set(c.fen);
        EXPECT_NEAR(nn_at(1), expected_score(c.v), 1) << c.fen;
        EXPECT_EQ(td->nn.head_used, c.head) << c.fen;
        EXPECT_EQ(td->nn.nn_score, td->eval_cache[(td->pos.key & 0x7FFE) + td->pos.side_to_move].nn_score);
    }
}

// A forward pass written out plainly, for networks with a second layer.
double reference_output(const Network* net, const Position* pos) {
    std::vector<float> acc(size_t(net->hidden1));
    nn_refresh_reference(pos, net, acc.data());
    auto leaky = [](double x) { return x >= 0 ? x : x * 0.0625; };
    std::vector<double> h2(size_t(net->hidden2));
    for (int j = 0; j < net->hidden2; ++j) {
        double sum = net->tail[2];
        for (int i = 0; i < net->hidden1; ++i) sum += leaky(acc[i]) * net->w2[j * net->hidden1 + i];
        h2[j] = leaky(sum);
    }
    auto head = [&](int r) {
        double sum = 0;
        for (int j = 0; j < net->hidden2; ++j) sum += h2[j] * net->w3[r * net->hidden2 + j];
        return sum;
    };
    const int npm = pos->phase_units[0] + pos->phase_units[1];
    if (pos->phase_units[0] == 0 && pos->phase_units[1] == 0) return head(2);
    const double phase = npm > 62 ? 1.0 : npm * 0.016;
    return (1 - phase) * head(1) + phase * head(0);
}

TEST_F(InferenceTest, SecondHiddenLayerMatchesAPlainForwardPass) {
    install_random_network(header(537, 1792, 32, 24, 12, 5), 5, 0.08f);
    ASSERT_EQ(current_network->hidden2, 12);
    const char* fens[] = {START_FEN, "4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1",
                          "r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/2KR3R b kq - 0 12"};
    for (const char* fen : fens) {
        set(fen);
        EXPECT_NEAR(nn_at(1), expected_score(reference_output(current_network, &td->pos)), 1) << fen;
    }
}

TEST_F(InferenceTest, LoadingANetworkResizesBuffersAndEmptiesCaches) {
    thread_data[0] = td;
    install_head_network(0.5f, 0.5f, 0.5f);
    set(START_FEN);
    const int before = nn_at(2);
    EXPECT_NE(td->nn.accumulator, nullptr);
    EXPECT_EQ(td->nn.capacity_hidden1, 32);   // 8 neurons, rows padded to a cache line of weights

    install_random_network(header(540, 1792, 32, 48, 0, 5), 9, 0.05f);
    EXPECT_EQ(td->nn.accumulator, nullptr);
    for (const AccumulatorSlot& slot : td->nn.slot) EXPECT_EQ(slot.owner, nullptr);
    for (int i = 0; i < EVAL_CACHE_SIZE; i += 97) EXPECT_EQ(td->eval_cache[i].key, 0u);
    td->ply = 2;
    const int after = nn_evaluate(td);   // the cache must not answer with the old network's score
    EXPECT_EQ(td->nn.capacity_hidden1, 64);
    std::vector<float> reference(48);
    nn_refresh_reference(&td->pos, current_network, reference.data());
    for (int j = 0; j < 48; ++j) EXPECT_NEAR(unit_value(nn_last_slot(&td->nn, 0)->saved_accumulator[j]), reference[j], 1e-4f);
    EXPECT_EQ(td->eval_cache_hits, 0u);
    (void)before;
    (void)after;
}

TEST_F(InferenceTest, ClearEvalCachesEmptiesEveryBlock) {
    thread_data[0] = td;
    set(START_FEN);
    nn_at(1);
    ASSERT_NE(td->eval_cache[(td->pos.key & 0x7FFE)].key, 0u);
    clear_eval_caches();
    for (const EvalCacheEntry& e : td->eval_cache) ASSERT_EQ(e.key, 0u);
}

TEST_F(InferenceTest, VarietyOnlyWithAGameHistory) {
    install_head_network(0.3f, 0.3f, 0.3f);
    thread_data[0] = td;
    set(START_FEN);
    const int plain = nn_at(1);
    active_settings.eval_variety = 1;
    EXPECT_EQ(nn_at(1), plain);   // no moves in the game record yet
    const Move m1 = legal_moves(td)[0];
    make_move(&td->pos, m1);
    const Move m2 = legal_moves(td)[0];
    make_move(&td->pos, m2);
    const int quiet = [&] {
        active_settings.eval_variety = 0;
        return nn_at(1);
    }();
    active_settings.eval_variety = 1;
    const int noisy = nn_at(1);
    const int offset = int((uint32_t(td->pos.key) ^ td->nn.noise_seed) & 255) - 127;
    EXPECT_NEAR(noisy, expected_score(0.3 + offset * 0.0001), 1);
    EXPECT_NEAR(quiet, expected_score(0.3), 1);
    active_settings.eval_variety = 0;
}

// Material left to the hand-crafted evaluation even with the network on.
TEST(EvaluatorChoice, MaterialRules) {
    init_engine_once();
    ThreadData* td = alloc_thread_data();
    ASSERT_NE(td, nullptr);
    struct Case {
        const char* fen;
        bool hand_crafted;
    } cases[] = {
        {START_FEN, false},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true},            // one bare pawn
        {"4k3/4p3/8/8/8/8/8/4K3 b - - 0 1", true},
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", false},         // pawn against pawn
        {"4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1", false},          // two pawns against none
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true},             // a lone minor
        {"4kn2/8/8/8/8/8/8/4KN2 w - - 0 1", true},            // minors only, no pawns
        {"4kb2/8/8/8/8/8/8/3NKB2 w - - 0 1", false},          // three minors, npm 9: network
        {"4kr2/8/8/8/8/8/8/4KR2 w - - 0 1", false},           // rook against rook
        {"4kn2/8/8/8/8/8/8/3QK3 w - - 0 1", true},            // queen against knight
        {"4kr2/4p3/8/8/8/8/8/3QK3 w - - 0 1", false},         // queen against rook and pawn
        {"4kr2/8/8/8/8/8/4P3/4KR2 w - - 0 1", false},         // rook and pawn against rook
        {"3rkr2/8/8/8/8/8/8/4K3 w - - 0 1", true},            // two rooks against a bare king
        {"3qk3/pppppppp/8/8/8/8/8/4K3 w - - 0 1", true},      // the lone king side has no material
    };
    for (const Case& c : cases) {
        ASSERT_NE(set_position(&td->pos, c.fen), -1);
        EXPECT_EQ(hand_crafted_material(&td->pos), c.hand_crafted) << c.fen;
    }
    free_thread_data(td);
}

TEST(EvaluateArithmetic, ContemptTerm) {
    init_engine_once();
    ThreadData* td = alloc_thread_data();
    ASSERT_NE(td, nullptr);
    struct Case {
        const char* fen;
        int c1, c2, t;
    } cases[] = {
        // x = (64 - 6) + 2 * 12 = 82
        {START_FEN, 0, 15, 15},
        {START_FEN, 100, 15, 115},
        {START_FEN, -150, 15, -135},
        // x = 0: kings only
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 15, -15},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 150, 15, -15},
        // x = (8 - 6) + 2 * 3 = 8: 15 * -33 / 41 = -12, 100 * 8 / 82 = 9
        {"4kr2/8/8/8/8/8/PPP5/4KN2 w - - 0 1", 100, 15, -3},
        // x = 0 + 2 * 5 = 10: 15 * -31 / 41 = -11, -45 * 10 / 82 = -5
        {"4k3/ppp5/8/8/8/8/PP6/4K3 w - - 0 1", -45, 15, -16},
    };
    for (const Case& c : cases) {
        ASSERT_NE(set_position(&td->pos, c.fen), -1);
        EXPECT_EQ(contempt_term(&td->pos, c.c1, c.c2), c.t) << c.fen << " c1 " << c.c1;
    }
    free_thread_data(td);
}

TEST(EvaluateArithmetic, FiftyMoveDamping) {
    struct Case {
        int score, rule50, damped;
    } cases[] = {
        {100, 0, 100}, {100, 50, 81}, {-100, 50, -81}, {1919, 99, 1177}, {-1919, 99, -1177},
        {3, 100, 2}, {-3, 100, -2}, {255, 1, 255}, {256, 1, 255}, {-256, 1, -255},
    };
    for (const Case& c : cases) EXPECT_EQ(fifty_move_damped(c.score, c.rule50), c.damped) << c.score << " " << c.rule50;
}

TEST_F(InferenceTest, EvaluateAddsContemptForTheRootSideAndDamps) {
    install_head_network(0.6f, 0.6f, 0.6f);
    set(START_FEN);
    const int base = nn_at(1);
    const int t = contempt_term(&td->pos, 40, 15);
    active_settings.Contempt = 40;
    active_settings.contempt2 = 15;

    struct Case {
        float target_time;
        int root_side;
        int rule50;
        int expected;
    } cases[] = {
        {100000.0f, WHITE, 0, base},                        // analysis: no contempt
        {90000.0f, WHITE, 0, base},
        {5.0f, WHITE, 0, base + t},                         // white is the root side
        {5.0f, BLACK, 0, base - t},
        {5.0f, WHITE, 60, (base + t) - (base + t) * 60 / 256},
        {100000.0f, BLACK, 30, base - base * 30 / 256},
    };
    for (const Case& c : cases) {
        search_control.target_time = c.target_time;
        search_control.root_side = uint8_t(c.root_side);
        td->pos.rule50 = uint8_t(c.rule50);
        td->ply = 1;
        EXPECT_EQ(evaluate(td, WHITE, 1, 0), c.expected) << c.target_time << " " << c.root_side << " " << c.rule50;
    }
    EXPECT_EQ(evaluate(td, WHITE, 1, 1), -9999);
    search_control.target_time = 100000.0f;
    active_settings.Contempt = default_settings.Contempt;
    active_settings.contempt2 = default_settings.contempt2;
}

TEST_F(InferenceTest, EvaluateChoosesTheEvaluator) {
    install_head_network(0.6f, 0.6f, 0.6f);
    const char* network_fens[] = {START_FEN, "4k3/4p3/8/8/8/8/3PP3/4K3 w - - 0 1"};
    const char* hce_fens[] = {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "4kn2/8/8/8/8/8/8/4KB2 b - - 0 1"};
    for (const char* fen : network_fens) {
        set(fen);
        const int nn = nn_at(1);
        td->ply = 1;
        EXPECT_EQ(evaluate(td, td->pos.side_to_move, 1, 0), nn) << fen;
    }
    for (const char* fen : hce_fens) {
        set(fen);
        td->ply = 1;
        const int hce = hce_evaluate(td, td->pos.side_to_move, 1, 0);
        td->nn.head_used = 0;
        EXPECT_EQ(evaluate(td, td->pos.side_to_move, 1, 0), hce) << fen;
        EXPECT_EQ(td->nn.head_used, 0) << fen << ": the network must not run";
    }
    // With the network off everything goes to the hand-crafted evaluation.
    search_control.use_nn_eval = 0;
    set(START_FEN);
    td->ply = 1;
    td->nn.head_used = 0;
    EXPECT_EQ(evaluate(td, WHITE, 1, 0), hce_evaluate(td, WHITE, 1, 0));
    EXPECT_EQ(td->nn.head_used, 0);
    search_control.use_nn_eval = 1;
}

}  // namespace
