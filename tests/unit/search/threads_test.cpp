// The search threads: helpers start after the main thread's first iteration,
// their blocks are released after every search, block 0 only above 8 threads.
#include <thread>

#include "search/thread_block.h"
#include "search_fixture.h"

namespace {

const char* const kMiddleGame = "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -";

bool root_move_is_legal(const char* fen, Move m) {
    set_position(&game_thread->pos, fen);
    init_thread_data(2);
    std::vector<Move> moves = legal_moves(&thread_data[2]->pos);
    free_thread_data(thread_data[2]);
    thread_data[2] = nullptr;
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

TEST_F(SearchTest, FourThreadsSeveralSearchesInARow) {
    const char* fens[] = {kMiddleGame, "6k1/5ppp/8/8/8/8/8/R5K1 w - -",
                          "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - -"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        SearchOutcome r = run(fen, 8, false, 4);
        EXPECT_TRUE(root_move_is_legal(fen, r.best));
        EXPECT_GE(r.depth, 1);
        for (int i = 1; i < 4; i++) EXPECT_EQ(thread_data[i], nullptr) << i;
        EXPECT_NE(thread_data[0], nullptr);
    }
    SearchOutcome mate = run("6k1/5ppp/8/8/8/8/8/R5K1 w - -", 8, false, 4);
    EXPECT_EQ(mate.score, SCORE_MATE - 2);
}

TEST_F(SearchTest, StopInTheFirstIterationEndsBeforeHelpersSearch) {
    SearchControl& sc = search_control;
    active_settings.Threads = 4;
    // The stop races the main thread's first iteration: on a busy machine the
    // first iteration may end before the stop is stored. Such rounds say
    // nothing and are run again; the rounds where the stop came first must
    // end with the helpers idle.
    constexpr int kRoundsWanted = 3, kMaxAttempts = 50;
    int judged = 0;
    for (int attempt = 0; attempt < kMaxAttempts && judged < kRoundsWanted; attempt++) {
        set_position(game(), kMiddleGame);
        sc.level_mode = 1;
        sc.depth_limit = MAX_DEPTH;
        sc.node_limit = 0;
        prepare_search();
        sc.noise = 9999;
        ASSERT_EQ(start_search(STATE_TOOL), 0);
        sc.stop_requested.store(1);
        const bool stopped_in_first_iteration = sc.iteration_depth.load() <= 1;
        while (!(sc.search_state.load() & STATE_FINISHED)) std::this_thread::yield();
        for (int i = 1; i < 4; i++) EXPECT_EQ(thread_data[i], nullptr);
        ASSERT_NE(thread_data[0], nullptr);
        if (stopped_in_first_iteration) {
            ++judged;
            // The totals were summed over all four blocks before the helpers left.
            EXPECT_EQ(sc.totals.nodes, thread_data[0]->nodes);
            EXPECT_LE(sc.iteration_depth.load(), 1);
        }
        sc.search_state.store(STATE_IDLE);
        sc.stop_requested.store(0);
    }
    EXPECT_EQ(judged, kRoundsWanted) << "the stop never came before the first iteration ended";
}

TEST_F(SearchTest, ManyThreadsReleaseTheMainBlockToo) {
    SearchOutcome r = run(kMiddleGame, 6, false, 9);
    EXPECT_NE(r.best, NULL_MOVE);
    for (int i = 0; i < 9; i++) EXPECT_EQ(thread_data[i], nullptr) << i;
    SearchOutcome one = run(kMiddleGame, 6, false, 1, true);
    EXPECT_NE(one.best, NULL_MOVE);
    EXPECT_NE(thread_data[0], nullptr);
}

}  // namespace
