#include <gtest/gtest.h>

#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "base/search_control.h"
#include "search/thread_block.h"

namespace {

class GoCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (game_thread == nullptr) game_thread = alloc_thread_data();
        ASSERT_NE(game_thread, nullptr);
        game_thread->pos.side_to_move = WHITE;
        init_search_control();
        set_default_settings(&active_settings);
    }
    void TearDown() override { search_control.search_state.store(STATE_IDLE); }
    // Sends a go and returns the state it asked for, leaving the engine idle again.
    uint8_t go(const char* line) {
        uci_command(line);
        uint8_t s = search_control.search_state.load();
        search_control.search_state.store(STATE_IDLE);
        return s;
    }
    SearchControl& c = search_control;
};

TEST_F(GoCommand, ClocksAndTheIncrementOfTheSideToMove) {
    EXPECT_EQ(go("go wtime 5000 btime 6000 winc 2000 binc 3000"), STATE_GO);
    EXPECT_EQ(c.level_mode, 0);
    EXPECT_FLOAT_EQ(c.clock[WHITE], 5.0f);
    EXPECT_FLOAT_EQ(c.clock[BLACK], 6.0f);
    EXPECT_FLOAT_EQ(c.increment, 2.0f);
    // A go without increments has none: the last one is not kept.
    go("go wtime 1000 btime 1000");
    EXPECT_FLOAT_EQ(c.increment, 0.0f);
    EXPECT_FLOAT_EQ(c.clock[WHITE], 1.0f);
    game_thread->pos.side_to_move = BLACK;
    go("go wtime -500 btime 900 winc 7000 binc 100");
    EXPECT_FLOAT_EQ(c.clock[WHITE], 0.0f);
    EXPECT_FLOAT_EQ(c.increment, 0.1f);
}

TEST_F(GoCommand, LimitsAndTheirOrder) {
    go("go depth 100");
    EXPECT_EQ(c.depth_limit, 66);
    EXPECT_EQ(c.level_mode, 1);
    EXPECT_FLOAT_EQ(c.move_time, 10000000.0f);

    go("go movestogo 12 wtime 60000 btime 60000");
    EXPECT_EQ(c.level_mode, 40);
    EXPECT_EQ(c.moves_to_go, 12);
    EXPECT_EQ(c.depth_limit, 66);

    go("go movetime 1500 winc 100");
    EXPECT_EQ(c.level_mode, 1);
    EXPECT_FLOAT_EQ(c.move_time, 1.5f);
    EXPECT_FLOAT_EQ(c.increment, 0.0f);  // movetime comes after the increments

    go("go depth 7 infinite");
    EXPECT_EQ(c.depth_limit, 66);  // infinite comes after depth
    EXPECT_EQ(c.infinite_search, 1);
    go("go depth 7");
    EXPECT_EQ(c.infinite_search, 0);
    EXPECT_EQ(c.depth_limit, 7);
}

TEST_F(GoCommand, NodeLimitsSpreadByAboutFourPercent) {
    bool differ = false;
    uint64_t first = 0;
    for (int i = 0; i < 40; i++) {
        go("go nodes 100000");
        EXPECT_GE(c.node_limit, 96000u);
        EXPECT_LE(c.node_limit, 104000u);
        if (i == 0) first = c.node_limit;
        differ |= c.node_limit != first;
    }
    EXPECT_TRUE(differ);
    // 0 would mean no limit at all: a node count below one is one node.
    go("go nodes -5");
    EXPECT_EQ(c.node_limit, 1u);
    go("go nodes 0");
    EXPECT_EQ(c.node_limit, 1u);
}

TEST_F(GoCommand, PonderAndItsHit) {
    uci_command("go ponder wtime 1000 btime 1000");
    EXPECT_EQ(c.search_state.load(), STATE_GO_PONDER);
    c.search_state.store(STATE_PONDERING);
    uci_command("ponderhit");
    EXPECT_EQ(c.search_state.load(), STATE_SEARCHING);
    // A ponder search that has already finished keeps its finished bit and
    // becomes a finished normal search, so its held move is written.
    c.search_state.store(STATE_PONDERING | STATE_FINISHED);
    uci_command("ponderhit");
    EXPECT_EQ(c.search_state.load(), STATE_SEARCHING | STATE_FINISHED);
}

TEST_F(GoCommand, StopAndDebug) {
    uci_command("stop");
    EXPECT_EQ(c.stop_requested.load(), 0);  // nothing runs
    c.search_state.store(STATE_SEARCHING);
    uci_command("stop");
    EXPECT_EQ(c.stop_requested.load(), 1);
    c.stop_requested.store(0);
    c.command_echo = 0;
    uci_command("debug off");
    EXPECT_EQ(c.command_echo, 1);
}

TEST_F(GoCommand, NewGameResetsTheClocks) {
    game_thread->game_ply = 12;
    c.tt_age = 9;
    uci_command("ucinewgame");
    EXPECT_EQ(c.level_mode, 0);
    EXPECT_FLOAT_EQ(c.move_time, 60.0f);
    EXPECT_FLOAT_EQ(c.clock[BLACK], 60.0f);
    EXPECT_EQ(game_thread->game_ply, 0);
    EXPECT_EQ(c.tt_age, 0);
}

}  // namespace
