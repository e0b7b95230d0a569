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

// A row described as runs: value v from column `from` on, until the next run.
struct Run {
    int from;
    int value;
};

std::vector<int> expand(const std::vector<Run>& runs) {
    std::vector<int> row(32);
    for (size_t r = 0; r < runs.size(); r++) {
        int end = r + 1 < runs.size() ? runs[r + 1].from : 32;
        for (int j = runs[r].from; j < end; j++) row[j] = runs[r].value;
    }
    return row;
}

std::vector<int> row_of(const int8_t table[32][32], int i) { return std::vector<int>(table[i], table[i] + 32); }

struct RowCase {
    int row;
    std::vector<Run> pv;
    std::vector<Run> nonpv;
};

TEST_F(SelectivityTest, ReductionRowsAtFullSelectivity) {
    const RowCase cases[] = {
        {3, {{0, 0}, {8, 1}}, {{0, 0}, {1, 1}, {6, 2}}},
        {4, {{0, 0}, {6, 1}, {27, 2}}, {{0, 0}, {1, 1}, {4, 2}, {20, 3}}},
        {8, {{0, 0}, {3, 1}, {9, 2}, {27, 3}}, {{0, 0}, {1, 1}, {3, 2}, {8, 3}, {22, 4}}},
        {16, {{0, 0}, {3, 1}, {6, 2}, {12, 3}}, {{0, 0}, {1, 1}, {2, 2}, {5, 3}, {10, 4}}},
        {30, {{0, 0}, {2, 1}, {4, 2}, {8, 3}}, {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {7, 4}}},
    };
    refresh_with(100);
    for (const RowCase& c : cases) {
        EXPECT_EQ(row_of(lmr_pv, c.row), expand(c.pv)) << "pv row " << c.row;
        EXPECT_EQ(row_of(lmr_nonpv, c.row), expand(c.nonpv)) << "non-pv row " << c.row;
    }
    for (int i = 0; i <= 2; i++) {
        EXPECT_EQ(row_of(lmr_pv, i), std::vector<int>(32, 0));
        EXPECT_EQ(row_of(lmr_nonpv, i), std::vector<int>(32, 0));
    }
    EXPECT_EQ(BP_margin, 15);
}

TEST_F(SelectivityTest, HalfSelectivityHalvesTheReductions) {
    refresh_with(50);
    EXPECT_EQ(BP_margin, 40);
    int largest_row8 = 0;
    for (int j = 0; j < 32; j++) largest_row8 = std::max<int>(largest_row8, lmr_pv[8][j]);
    EXPECT_EQ(largest_row8, 1);
    // ln(30)^2 * 0.44 - 0.5 = 4.59, halved 2.30: pv 2, non-pv 3.
    EXPECT_EQ(lmr_pv[30][30], 2);
    EXPECT_EQ(lmr_nonpv[30][30], 3);
    // Row 3 first reduces at column 8 at full strength (0.505), here only at 23.
    EXPECT_EQ(lmr_pv[3][8], 0);
    EXPECT_EQ(lmr_nonpv[3][8], 1);
    EXPECT_EQ(lmr_pv[3][22], 0);
    EXPECT_EQ(lmr_pv[3][23], 1);
}

TEST_F(SelectivityTest, ZeroSwitchesEveryPruningOff) {
    refresh_with(0);
    EXPECT_EQ(BP_margin, 5000);
    EXPECT_EQ(FP_depth, 0);
    EXPECT_EQ(SEP_depth, 0);
    EXPECT_EQ(LMP_depth, 0);
    EXPECT_EQ(NMP_depth, 100);
    EXPECT_EQ(LMR_depth, 100);
    for (int i = 3; i < 32; i++)
        for (int j = 1; j < 32; j++) {
            ASSERT_EQ(lmr_pv[i][j], 0);
            ASSERT_EQ(lmr_nonpv[i][j], 1);   // only the constant non-PV part is left
        }
    // Back to the default: the copies return and the tables are rebuilt.
    refresh_with(100);
    EXPECT_EQ(FP_depth, 3);
    EXPECT_EQ(NMP_depth, 3);
    EXPECT_EQ(LMR_depth, 3);
    EXPECT_EQ(BP_margin, 15);
    EXPECT_EQ(lmr_pv[30][8], 3);
}

TEST_F(SelectivityTest, ScaleIsCappedAt200ButEachValueRebuilds) {
    refresh_with(200);
    std::vector<int> at200 = row_of(lmr_pv, 8), nonpv200 = row_of(lmr_nonpv, 8);
    EXPECT_EQ(lmr_selectivity, 200);
    refresh_with(250);
    EXPECT_EQ(lmr_selectivity, 250);
    EXPECT_EQ(row_of(lmr_pv, 8), at200);
    EXPECT_EQ(row_of(lmr_nonpv, 8), nonpv200);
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
    EXPECT_EQ(lmp_count[20], 60);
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
    ASSERT_EQ(lines.size(), 7u + 29u + 2u + 29u);
    EXPECT_EQ(lines[0], "BP_margin= 15");
    EXPECT_EQ(lines[1], "FP_depth= 3, margins= 125 250 375");
    EXPECT_EQ(lines[2], "SEP_depth= 3, margins= 75 150 225");
    EXPECT_EQ(lines[3], "NMP_depth= 3");
    EXPECT_EQ(lines[4], "LMP_depth= 6, count= 3 6 9 12 15 18");
    EXPECT_EQ(lines[5], "LMR_depth= 3");
    EXPECT_EQ(lines[6], "LMR table:");
    EXPECT_EQ(lines[7], " 3  0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ");
    EXPECT_EQ(lines[36], "");
    EXPECT_EQ(lines[37], "");
    EXPECT_EQ(lines[38], " 3  0 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 ");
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
