// Searches with a dual-view network: the per-ply accumulators follow the
// search's own make, unmake and null moves. A search must not depend on
// which kernels summed them (any difference in a score would change the
// tree), nor on what an earlier search left in the thread's buffers.
#include "dual_test_util.h"
#include "unit/search/search_fixture.h"

using namespace nntest;

namespace {

class DualSearchTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        init_engine_once();
        DualNetwork net;
        ASSERT_TRUE(dual_create_random(&net, dual_default_header(16, 64, 8), 77, 40));
        install_dual(net, dir);
        dual_free(&net);
        search_control.use_nn_eval = 1;
        active_settings.eval_variety = 0;
    }
    void TearDown() override {
        // The other tests of this program lend their own blocks to the
        // registry; the search's blocks go with the search.
        for (int i = 0; i < MAX_THREADS; ++i) {
            free_thread_data(thread_data[i]);
            thread_data[i] = nullptr;
        }
        current_dual_network->kernels = DUAL_KERNELS_VECTOR;
        search_control.use_nn_eval = 0;
        load_and_capture("embedded");
    }
    TempDir dir;
};

TEST_F(DualSearchTest, SearchesAgreeAcrossKernelsAndRepeats) {
    const char* fens[] = {
        "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
        "r3k2r/pppq1ppp/2npbn2/4p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq - 0 1",
        "8/5pk1/6p1/1P6/8/6P1/5PK1/8 w - - 0 40",
        "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAhb - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        current_dual_network->kernels = DUAL_KERNELS_VECTOR;
        const SearchOutcome first = run(fen, 8);
        const SearchOutcome again = run(fen, 8);
        current_dual_network->kernels = DUAL_KERNELS_PLAIN;
        const SearchOutcome plain = run(fen, 8);
        EXPECT_GT(first.nodes, 1000u);
        EXPECT_EQ(again.nodes, first.nodes);
        EXPECT_EQ(again.score, first.score);
        EXPECT_EQ(plain.nodes, first.nodes);
        EXPECT_EQ(plain.score, first.score);
        EXPECT_EQ(plain.best, first.best);
        set_position(game(), fen);
        const std::vector<Move> moves = legal_moves(game());
        EXPECT_NE(std::find(moves.begin(), moves.end(), first.best), moves.end());
    }
    // Several threads, each with its own accumulators.
    current_dual_network->kernels = DUAL_KERNELS_VECTOR;
    const SearchOutcome threaded = run(fens[0], 8, false, 3);
    set_position(game(), fens[0]);
    const std::vector<Move> moves = legal_moves(game());
    EXPECT_NE(std::find(moves.begin(), moves.end(), threaded.best), moves.end());
}

}  // namespace
