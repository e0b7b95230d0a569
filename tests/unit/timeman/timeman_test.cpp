#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/timeman.h"

namespace {

ThreadData* zeroed_block() { return static_cast<ThreadData*>(calloc(1, sizeof(ThreadData))); }

// Clocks and settings of a game at full strength; the game position is a
// bare block whose game_ply the cases set.
class TimeTest : public ::testing::Test {
protected:
    ThreadData* saved_game = nullptr;
    ThreadData* game = nullptr;

    void SetUp() override {
        set_default_settings(&active_settings);
        active_settings.Ponder = 0;
        active_settings.UCI_Elo = 3000;
        saved_game = game_thread;
        game = zeroed_block();
        game_thread = game;
        SearchControl& sc = search_control;
        sc.level_mode = 0;
        sc.uci_mode = 1;
        sc.root_side = WHITE;
        sc.clock[WHITE] = sc.clock[BLACK] = 60;
        sc.increment = 0;
        sc.move_overhead = 0.05f;
        sc.moves_to_go = 0;
    }
    void TearDown() override {
        game_thread = saved_game;
        free(game);
    }
};

struct BudgetCase {
    const char* name;
    int level_mode;
    int game_ply;
    float clock;
    float increment;
    int ponder;
    int elo;
    int moves_to_go;   // set before the call (UCI movestogo)
    float expected;
};

TEST_F(TimeTest, TargetTime) {
    const BudgetCase cases[] = {
        {"sudden death, ply 10", 0, 10, 60, 0, 0, 3000, 0, 60.0f / 28},
        {"sudden death, ply 40", 0, 40, 60, 0, 0, 3000, 0, 2.5f},
        {"increment 2 s, 10 s left", 0, 40, 10, 2, 0, 3000, 0, 10.0f / 24 + 2.0f * 10 / 14},
        {"pondering pays off", 0, 40, 60, 0, 1, 3000, 0, 2.5f * 1.3f},
        {"weaker level thinks less", 0, 40, 60, 0, 0, 2000, 0, 2.5f * 0.85f},
        {"movestogo 9", 40, 30, 30, 0, 1, 3000, 9, 3.0f * 1.3f},
        {"movestogo 2: pondering ignored", 40, 30, 30, 0, 1, 3000, 2, 10.0f},
        {"clock share caps the budget", 40, 30, 10, 0, 0, 3000, 0, 10 * 0.65f - 0.25f},
        {"almost no time left", 0, 40, 0.01f, 0, 0, 3000, 0, 0.002f},
        {"negative movestogo does not divide by zero", 40, 30, 30, 0, 0, 3000, -1, 30 * 0.65f - 0.25f},
    };
    for (const BudgetCase& c : cases) {
        SearchControl& sc = search_control;
        sc.level_mode = uint8_t(c.level_mode);
        game->game_ply = int16_t(c.game_ply);
        sc.clock[WHITE] = c.clock;
        sc.increment = c.increment;
        sc.moves_to_go = int16_t(c.moves_to_go);
        active_settings.Ponder = int16_t(c.ponder);
        active_settings.UCI_Elo = int16_t(c.elo);
        compute_target_time();
        EXPECT_NEAR(sc.target_time, c.expected, 1e-4) << c.name;
    }
}

TEST_F(TimeTest, SuddenDeathExpectsFewerMovesLater) {
    game->game_ply = 10;
    compute_target_time();
    EXPECT_EQ(search_control.moves_to_go, 27);
    game->game_ply = 40;
    compute_target_time();
    EXPECT_EQ(search_control.moves_to_go, 23);
}

TEST_F(TimeTest, FixedTimeUsesTheMoveTimeForBudgetAndClock) {
    search_control.level_mode = 1;
    search_control.move_time = 3.5f;
    search_control.root_side = BLACK;
    compute_target_time();
    EXPECT_EQ(search_control.target_time, 3.5f);
    EXPECT_EQ(search_control.clock[BLACK], 3.5f);
}

TEST_F(TimeTest, ConsoleLevelCountsMovesToTheControl) {
    search_control.uci_mode = 0;
    search_control.level_mode = 40;
    game->game_ply = 30;   // move 15 of 40: 25 to go
    search_control.clock[WHITE] = 52;
    compute_target_time();
    EXPECT_EQ(search_control.moves_to_go, 25);
    EXPECT_NEAR(search_control.target_time, 2.0f, 1e-5);
}

TEST_F(TimeTest, EloToNodeRate) {
    SearchControl& sc = search_control;
    sc.calibration_nps = 1000000;
    sc.max_elo = 3200.7f;
    active_settings.UCI_LimitStrength = 1;
    float nps = elo_to_nps(2000);
    EXPECT_NEAR(nps, std::exp(872.0 / 150), 1.0);
    EXPECT_EQ(sc.target_nps, nps);
    EXPECT_EQ(active_settings.UCI_LimitStrength, 1);

    // A machine slower than the wanted rate plays at full strength.
    sc.calibration_nps = 350;
    active_settings.UCI_Elo = 2000;
    elo_to_nps(2000);
    EXPECT_EQ(active_settings.UCI_LimitStrength, 0);
    EXPECT_EQ(sc.target_nps, 350.0f);
    EXPECT_EQ(active_settings.UCI_Elo, 3200);
}

TEST_F(TimeTest, EloOutsideTheRateRangeEnds) {
    search_control.calibration_nps = 1000000;
    active_settings.UCI_LimitStrength = 1;
    EXPECT_NEAR(elo_to_nps(100), 10, 0.01);           // below the slowest rate
    EXPECT_EQ(active_settings.UCI_LimitStrength, 1);
    elo_to_nps(9000);                                 // beyond any rate: no limit
    EXPECT_EQ(active_settings.UCI_LimitStrength, 0);
}

TEST(BranchingFactor, FourthRootOverFourIterations) {
    SearchControl& sc = search_control;
    for (auto& n : sc.nodes_by_depth) n = 0;
    sc.completed_depth = 9;
    sc.nodes_by_depth[5] = 1000;
    sc.nodes_by_depth[9] = 81000;
    EXPECT_NEAR(effective_branching_factor(), 3.0f, 1e-5);
    sc.nodes_by_depth[5] = 0;
    EXPECT_EQ(effective_branching_factor(), 2.0f);
    sc.completed_depth = 5;
    EXPECT_EQ(effective_branching_factor(), 2.0f);
}

// A running search whose state the cases set field by field.
class TimeCheckTest : public TimeTest {
protected:
    ThreadData* main_block = nullptr;
    ThreadData* helper_block = nullptr;

    void SetUp() override {
        TimeTest::SetUp();
        main_block = zeroed_block();
        thread_data[0] = main_block;
        SearchControl& sc = search_control;
        sc.search_state.store(STATE_SEARCHING);
        sc.stop_requested.store(0);
        sc.iteration_depth.store(8);
        sc.level_mode = 0;
        sc.target_time = 1.0f;
        sc.hard_time = 3.0f;
        sc.infinite_search = 0;
        sc.clock[WHITE] = 10;
        sc.result_score = 30;
        sc.result_depth = 7;
        for (auto& s : sc.score_by_depth) s = 30;
        sc.best_move_change_depth = 5;   // settled three iterations: no adjustment
        sc.single_reply = 0;
        sc.threads_in_use = 1;
    }
    void TearDown() override {
        thread_data[0] = nullptr;
        thread_data[1] = nullptr;
        free(main_block);
        free(helper_block);
        search_control.search_state.store(STATE_IDLE);
        search_control.stop_requested.store(0);
        TimeTest::TearDown();
    }
    // Runs the check as if the search had been going for `seconds`.
    bool stops_after(float seconds) {
        search_control.stop_requested.store(0);
        search_control.search_start = monotonic_seconds() - seconds;
        time_check();
        return search_control.stop_requested.load() != 0;
    }
};

// Inside an iteration only the hard limit stops; the usual time is for the
// decision at an iteration's end.
TEST_F(TimeCheckTest, StopsAtTheHardLimitLessOverhead) {
    EXPECT_FALSE(stops_after(1.5f));
    EXPECT_FALSE(stops_after(2.9f));
    EXPECT_TRUE(stops_after(2.98f));   // 3.0 - 0.025
    EXPECT_NEAR(search_control.elapsed, 2.98f, 0.01f);
}

TEST_F(TimeTest, HardLimitIsAFewUsualTimesWithinTheClockShare) {
    SearchControl& sc = search_control;
    game->game_ply = 40;   // 2.5 s usual time from 60 s
    compute_target_time();
    EXPECT_NEAR(sc.hard_time, 3 * 2.5f, 1e-4);
    sc.clock[WHITE] = 5;   // 5 / 24 s usual, the clock share caps the hard limit
    compute_target_time();
    EXPECT_NEAR(sc.hard_time, 3 * 5.0f / 24, 1e-4);
    sc.level_mode = 40;
    sc.moves_to_go = 0;    // the last move before the control: the clock share caps both
    compute_target_time();
    EXPECT_NEAR(sc.target_time, 5 * 0.65f - 0.25f, 1e-4);
    EXPECT_NEAR(sc.hard_time, sc.target_time, 1e-6);
    sc.level_mode = 1;
    sc.move_time = 0.7f;
    compute_target_time();
    EXPECT_EQ(sc.hard_time, 0.7f);
}

TEST_F(TimeCheckTest, FixedTimeUsesExactlyTheMoveTime) {
    search_control.level_mode = 1;
    search_control.clock[WHITE] = 1.0f;
    EXPECT_FALSE(stops_after(0.99f));
    EXPECT_TRUE(stops_after(1.001f));
}

TEST_F(TimeCheckTest, FirstIterationAndFirstMillisecondsNeverStop) {
    search_control.iteration_depth.store(1);
    EXPECT_FALSE(stops_after(50));
    search_control.iteration_depth.store(8);
    search_control.clock[WHITE] = 0.1f;   // below five overheads: any check past the wait stops
    search_control.target_time = 0.05f;
    EXPECT_FALSE(stops_after(0.005f));
    EXPECT_TRUE(stops_after(0.02f));
}

// With 0.1 s left and 0.01 s increment the budget is the 2 ms minimum; a
// 15 ms wait per move would spend more than the increment brings back.
TEST_F(TimeCheckTest, BudgetShorterThanTheFirstWaitIsKept) {
    search_control.clock[WHITE] = 0.1f;
    search_control.increment = 0.01f;
    compute_target_time();
    ASSERT_EQ(search_control.target_time, MIN_TARGET_TIME);
    EXPECT_FALSE(stops_after(0.001f));
    EXPECT_TRUE(stops_after(0.003f));
    search_control.level_mode = 1;   // movetime 5 ms takes 5 ms, not 15
    search_control.target_time = 0.005f;
    EXPECT_FALSE(stops_after(0.004f));
    EXPECT_TRUE(stops_after(0.006f));
}

TEST_F(TimeCheckTest, PonderingAndToolSearchesNeverStopByTime) {
    search_control.search_state.store(STATE_PONDERING);
    EXPECT_FALSE(stops_after(50));
    search_control.search_state.store(STATE_TOOL);
    EXPECT_FALSE(stops_after(50));
    search_control.search_state.store(STATE_SEARCHING);   // ponderhit
    EXPECT_TRUE(stops_after(50));
}

TEST_F(TimeCheckTest, NothingWithoutTheMainBlock) {
    thread_data[0] = nullptr;
    EXPECT_FALSE(stops_after(50));
    EXPECT_GT(search_control.elapsed, 49.0f);   // the clock is still read
}

TEST_F(TimeCheckTest, SingleReplyStopsFromIterationSix) {
    search_control.single_reply = 1;
    search_control.iteration_depth.store(5);
    EXPECT_FALSE(stops_after(0.1f));
    search_control.iteration_depth.store(6);
    EXPECT_TRUE(stops_after(0.1f));
}

TEST_F(TimeCheckTest, ClockBelowFiveOverheadsStopsAfterIterationOne) {
    search_control.clock[WHITE] = 0.14f;   // 0.12 left at the check, 5 * 0.025 needed
    search_control.target_time = 5;
    search_control.iteration_depth.store(1);
    EXPECT_FALSE(stops_after(0.02f));
    search_control.iteration_depth.store(2);
    EXPECT_TRUE(stops_after(0.02f));
    search_control.clock[WHITE] = 0.2f;
    EXPECT_FALSE(stops_after(0.02f));
}

// The decision after an iteration: the same 1 s usual time, stretched or cut
// by what the iterations so far say about the best move.
class IterationEndTest : public TimeCheckTest {
protected:
    // The best move of depths 1..depth, a new one from `changed_at` on.
    void best_moves(int depth, int changed_at, int score_from, int score_to) {
        SearchControl& sc = search_control;
        for (int d = 1; d <= depth; d++) {
            sc.best_move_by_depth[d] = uint16_t(d < changed_at ? 0x0C1C : 0x0B1B);
            sc.score_by_depth[d] = int16_t(d < depth ? score_from : score_to);
        }
    }
    bool ends_after(float seconds, int depth, float share) {
        search_control.search_start = monotonic_seconds() - seconds;
        return iteration_ends_search(depth, share);
    }
};

TEST_F(IterationEndTest, SettledDominantMoveStopsEarlyAndDoubtfulOneRunsLong) {
    struct Case {
        const char* name;
        int changed_at;      // depth where the final best move first appeared
        int score_from, score_to;
        float share;
        float still_going;   // no stop yet after this many seconds ...
        float stopped;       // ... but after this many
    };
    const Case cases[] = {
        {"settled for eight iterations, nearly all nodes", 1, 30, 30, 0.95f, 0.3f, 0.4f},
        {"new at this iteration, half the nodes", 12, 30, 30, 0.5f, 1.3f, 1.5f},
        {"settled, but the score fell by a pawn", 1, 130, 30, 0.95f, 0.5f, 0.6f},
        {"settled, the score rose", 1, 30, 130, 0.95f, 0.3f, 0.4f},
    };
    for (const Case& c : cases) {
        best_moves(12, c.changed_at, c.score_from, c.score_to);
        EXPECT_FALSE(ends_after(c.still_going, 12, c.share)) << c.name;
        EXPECT_TRUE(ends_after(c.stopped, 12, c.share)) << c.name;
    }
}

TEST_F(IterationEndTest, OnlySearchesOnTheClockEndBetweenIterations) {
    best_moves(12, 1, 30, 30);
    ASSERT_TRUE(ends_after(5, 12, 0.9f));
    EXPECT_FALSE(ends_after(5, 3, 0.9f)) << "the first iterations always run";
    SearchControl& sc = search_control;
    sc.search_state.store(STATE_PONDERING);
    EXPECT_FALSE(ends_after(5, 12, 0.9f)) << "pondering";
    sc.search_state.store(STATE_TOOL);
    EXPECT_FALSE(ends_after(5, 12, 0.9f)) << "tool search";
    sc.search_state.store(STATE_SEARCHING);
    sc.level_mode = 1;
    EXPECT_FALSE(ends_after(5, 12, 0.9f)) << "fixed time, depth or nodes";
    sc.level_mode = 0;
    sc.infinite_search = 1;
    EXPECT_FALSE(ends_after(5, 12, 0.9f)) << "go infinite";
    sc.infinite_search = 0;
}

TEST_F(TimeCheckTest, NodeRateLimiterWaitsUntilTheRateFits) {
    SearchControl& sc = search_control;
    sc.nps_limit_active = 1;
    sc.target_nps = 1000;
    sc.target_time = 100;
    sc.clock[WHITE] = 1000;
    main_block->nodes = 60;   // allowed after 0.06 s
    sc.search_start = monotonic_seconds();
    sc.elapsed = 0;
    double t0 = monotonic_seconds();
    limit_node_rate(main_block);
    EXPECT_GE(monotonic_seconds() - t0, 0.05);
    EXPECT_FALSE(sc.stop_requested.load());

    // Outside the limit's scope it returns at once, however fast the thread is.
    main_block->nodes = 1000000000;
    sc.iteration_depth.store(1);
    limit_node_rate(main_block);
    sc.iteration_depth.store(8);
    sc.nps_limit_active = 0;
    limit_node_rate(main_block);
    sc.nps_limit_active = 1;
    sc.stop_requested.store(1);
    limit_node_rate(main_block);
    sc.nps_limit_active = 0;
}

}  // namespace
