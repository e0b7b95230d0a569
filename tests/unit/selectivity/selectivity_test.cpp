#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/settings.h"
#include "base/search_control.h"
#include "search/selectivity.h"

namespace {

class SelectivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_default_settings(&active_settings);
        lmr_selectivity = -1;
    }
    void refresh_with(int selectivity) {
        active_settings.Selectivity = int16_t(selectivity);
        refresh_selectivity();
    }
};

std::vector<int> row_of(const int8_t table[32][32], int i) { return std::vector<int>(table[i], table[i] + 32); }

// Both tables grow with the depth and with the move number, and a quiet move
// is reduced at least as much as a capture in the same place.
TEST_F(SelectivityTest, ReductionsGrowWithDepthAndMoveNumber) {
    refresh_with(100);
    for (int i = 1; i < 32; i++)
        for (int j = 1; j < 32; j++) {
            if (i + 1 < 32) {
                ASSERT_LE(lmr_quiet[i][j], lmr_quiet[i + 1][j]) << i << " " << j;
                ASSERT_LE(lmr_tactical[i][j], lmr_tactical[i + 1][j]) << i << " " << j;
            }
            if (j + 1 < 32) {
                ASSERT_LE(lmr_quiet[i][j], lmr_quiet[i][j + 1]) << i << " " << j;
            }
            ASSERT_GE(lmr_quiet[i][j], lmr_tactical[i][j]) << i << " " << j;
        }
    struct Point {
        int depth, move, quiet, tactical;
    } points[] = {
        // 0.68 + ln d ln m / 2.29 and -0.29 + ln d ln m / 2.97, rounded
        {3, 2, 1, 0}, {8, 8, 3, 1}, {12, 20, 4, 2}, {31, 31, 6, 4},
    };
    for (const Point& p : points) {
        EXPECT_EQ(lmr_quiet[p.depth][p.move], p.quiet) << p.depth << " " << p.move;
        EXPECT_EQ(lmr_tactical[p.depth][p.move], p.tactical) << p.depth << " " << p.move;
    }
    EXPECT_EQ(row_of(lmr_quiet, 0), std::vector<int>(32, 0));
    EXPECT_EQ(BP_margin, 15);
}

TEST_F(SelectivityTest, HalfSelectivityHalvesTheReductions) {
    refresh_with(100);
    const int full = lmr_quiet[31][31];
    refresh_with(50);
    EXPECT_EQ(BP_margin, 40);
    EXPECT_EQ(lmr_quiet[31][31], (full + 1) / 2);
    EXPECT_EQ(lmr_quiet[8][8], 1);   // 2.57 halved
}

TEST_F(SelectivityTest, ZeroSwitchesEveryPruningOff) {
    refresh_with(0);
    EXPECT_FALSE(forward_pruning);
    EXPECT_EQ(BP_margin, 5000);
    EXPECT_EQ(FP_depth, 0);
    EXPECT_EQ(SEP_depth, 0);
    EXPECT_EQ(LMP_depth, 0);
    EXPECT_EQ(NMP_depth, 100);
    EXPECT_EQ(LMR_depth, 100);
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++) {
            ASSERT_EQ(lmr_quiet[i][j], 0);
            ASSERT_EQ(lmr_tactical[i][j], 0);
        }
    // Back to the default: the copies return and the tables are rebuilt.
    refresh_with(100);
    EXPECT_TRUE(forward_pruning);
    EXPECT_EQ(FP_depth, 8);
    EXPECT_EQ(NMP_depth, 3);
    EXPECT_EQ(LMR_depth, 3);
    EXPECT_EQ(BP_margin, 15);
    EXPECT_EQ(lmr_quiet[31][31], 6);
}

TEST_F(SelectivityTest, ScaleIsCappedAt200ButEachValueRebuilds) {
    refresh_with(200);
    std::vector<int> at200 = row_of(lmr_quiet, 8), tactical200 = row_of(lmr_tactical, 8);
    EXPECT_EQ(lmr_selectivity, 200);
    refresh_with(250);
    EXPECT_EQ(lmr_selectivity, 250);
    EXPECT_EQ(row_of(lmr_quiet, 8), at200);
    EXPECT_EQ(row_of(lmr_tactical, 8), tactical200);
    EXPECT_EQ(BP_margin, 15);
}

TEST_F(SelectivityTest, MarginsFollowTheSteps) {
    active_settings.FP_step = 100;
    active_settings.LMP_depth = 20;   // beyond the usual 11: the linear rule goes on
    refresh_with(100);
    EXPECT_EQ(fp_margin[0], 0);
    EXPECT_EQ(fp_margin[2], 200);
    EXPECT_EQ(sep_margin[11], 11 * 75);
    EXPECT_EQ(LMP_depth, 20);
    EXPECT_EQ(lmp_count[20], 3 + 20 * 20);   // the step plus the squared depth
    active_settings.FP_depth = 1000;
    active_settings.SEP_depth = -4;
    refresh_with(100);
    EXPECT_EQ(FP_depth, SELECTIVITY_DEPTHS - 1);   // every depth up to the limit indexes the table
    EXPECT_EQ(SEP_depth, 0);
}

TEST_F(SelectivityTest, NodeRateLimitIsActiveOnlyWellBelowTheMachineSpeed) {
    search_control.calibration_nps = 1000000;
    search_control.target_nps = 1000000;
    refresh_selectivity();
    EXPECT_FALSE(search_control.nps_limit_active);
    search_control.target_nps = 999979;
    refresh_selectivity();
    EXPECT_TRUE(search_control.nps_limit_active);
}

std::vector<std::string> shown_lines() {
    testing::internal::CaptureStdout();
    show_selectivity();
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] == '\n') {
            lines.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

TEST_F(SelectivityTest, DisplayOfDefaults) {
    std::vector<std::string> lines = shown_lines();
    ASSERT_EQ(lines.size(), 7u + 31u + 2u + 31u);
    EXPECT_EQ(lines[0], "BP_margin= 15");
    EXPECT_EQ(lines[1], "FP_depth= 8, margins= 100 200 300 400 500 600 700 800");
    EXPECT_EQ(lines[2], "SEP_depth= 8, margins= 75 150 225 300 375 450 525 600");
    EXPECT_EQ(lines[3], "NMP_depth= 3");
    EXPECT_EQ(lines[4], "LMP_depth= 8, count= 4 7 12 19 28 39 52 67");
    EXPECT_EQ(lines[5], "LMR_depth= 3");
    EXPECT_EQ(lines[6], "LMR table:");
    EXPECT_EQ(lines[9], " 3  0 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 ");
    EXPECT_EQ(lines[38], "");
    EXPECT_EQ(lines[39], "");
    EXPECT_EQ(lines[42], " 3  0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ");
    EXPECT_EQ(lines.back().substr(0, 4), "31  ");
}

TEST_F(SelectivityTest, DisplayWithPruningOff) {
    active_settings.Selectivity = 0;
    std::vector<std::string> lines = shown_lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "BP_margin= 5000");
    EXPECT_EQ(lines[1], "FP_depth= 0, margins=");
    EXPECT_EQ(lines[2], "SEP_depth= 0, margins=");
    EXPECT_EQ(lines[3], "NMP_depth= 100");
    EXPECT_EQ(lines[4], "LMP_depth= 0, count=");
    EXPECT_EQ(lines[5], "LMR_depth= 100");
}

}  // namespace
