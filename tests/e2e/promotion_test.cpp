// A promotion must reach the GUI in full coordinate form ("e7e8q"), both in
// the bestmove line and inside the principal variation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/engine_process.h"

TEST(Promotion, BestmoveAndPvCarryThePromotionPiece) {
    EngineProcess engine({"-hash", "1"});
    ASSERT_TRUE(engine.started());
    // The black king is one step from the pawn: only the promotion wins.
    engine.send("position fen 8/4P1k1/8/8/8/8/8/K7 w - - 0 1");
    engine.send("go depth 6");
    std::vector<std::string> lines;
    const std::string best = engine.wait_for("bestmove", 30, &lines);
    ASSERT_EQ(best.rfind("bestmove e7e8q", 0), 0u) << best;
    bool pv_seen = false;
    for (const auto& line : lines)
        if (line.find(" pv e7e8q") != std::string::npos) pv_seen = true;
    EXPECT_TRUE(pv_seen);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}
