// The built-in network's scores on fixed positions, written down when it was
// built in. A changed number means the embedded file, its reading, its
// inference or the evaluation entry changed.
#include "nn_test_util.h"
#include "search/thread_block.h"

using namespace nntest;

namespace {

class BuiltinNetworkPins : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_once();
        load_and_capture("embedded");
        active_settings.eval_variety = 0;
        search_control.use_nn_eval = 1;
        search_control.target_time = 100000.0f;
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
    }
    void TearDown() override { free_thread_data(td); }
    ThreadData* td = nullptr;
};

// Both sides to move, and the output buckets from a full board to a pawn
// ending.
TEST_F(BuiltinNetworkPins, ScoresOfFixedPositions) {
    struct Case {
        const char* fen;
        int score;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 22},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", -17},
        {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", -17},
        {"2kr3r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/R3K2R w KQ - 0 12", -66},
        {"8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40", 360},
        {"4k3/4p3/8/8/8/8/3PP3/4K3 w - - 0 1", 234},
        {"1r4k1/5ppp/8/8/8/8/5PPP/Q5K1 w - - 0 30", 655},
        {"6k1/5p2/6p1/8/3B4/8/5PPP/3r2K1 b - - 0 35", 181},
        {"r4rk1/1b3ppp/p3pn2/1pq5/4P3/P1N2Q2/1PB2PPP/R4RK1 b - - 0 18", 81},
    };
    for (const Case& c : cases) {
        set_position(&td->pos, c.fen);
        td->ply = 1;
        EXPECT_EQ(nn_evaluate(td), c.score) << c.fen;
        td->ply = 1;
        EXPECT_EQ(evaluate(td, td->pos.side_to_move, 1, 0), c.score) << c.fen;
    }
}

}  // namespace
