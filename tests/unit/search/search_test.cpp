// Whole searches driven through the search_control limits: mates and their
// scores, terminal roots, depth 0, MultiPV, the info-line formats and
// the switch that turns forward pruning off.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "search/trace.h"
#include "tablebase/syzygy.h"
#include "search_fixture.h"

namespace {

struct MateCase {
    const char* fen;
    int moves;          // positive: the side to move mates; negative: it is mated
    const char* first;  // the only move that mates that fast, or "" when any does
};

const MateCase mate_cases[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 1, "a1a8"},
    {"kbK5/pp6/1P6/8/8/8/8/R7 w - -", 2, "a1a6"},
    {"k7/8/2K5/8/8/8/8/7R w - -", 2, ""},
    {"7k/8/6KQ/8/8/8/8/8 b - -", -1, "h8g8"},
};

TEST_F(SearchTest, MatesAreFoundWithExactScoresAndPrintedAsMoves) {
    for (const MateCase& c : mate_cases) {
        SCOPED_TRACE(c.fen);
        const int n = c.moves > 0 ? c.moves : -c.moves;
        if (c.moves > 0) {
            ASSERT_EQ(shortest_mate(c.fen, n), n) << "the case itself is wrong";
        }
        SearchOutcome r = run(c.fen, 2 * n + 2, true);
        // Mating at ply p scores 10000 - p; the root is ply 1.
        const int expected = c.moves > 0 ? SCORE_MATE - (2 * n) : (2 * n + 1) - SCORE_MATE;
        EXPECT_EQ(r.score, expected);
        if (c.first[0]) {
            EXPECT_EQ(r.best, move_of(c.fen, c.first));
        }
        char want[32];
        snprintf(want, sizeof want, " score mate %s%d ", c.moves > 0 ? "" : "-", n);
        EXPECT_NE(r.output.find(want), std::string::npos) << r.output;
        // No deeper iteration once the mate lies within the depth searched.
        EXPECT_LE(r.depth, 2 * n + 1);
    }
}

TEST_F(SearchTest, MateInThreeNeedsDepthFive) {
    const char* fen = "k7/8/8/3K4/8/8/8/7R w - -";
    const int n = shortest_mate(fen, 3);
    ASSERT_EQ(n, 3) << "the case itself is wrong";
    SearchOutcome r = run(fen, 8, true);
    EXPECT_EQ(r.score, SCORE_MATE - 6);
    EXPECT_NE(r.output.find(" score mate 3 "), std::string::npos) << r.output;
}

TEST_F(SearchTest, TerminalRootsAreNotSearched) {
    struct Case {
        const char* fen;
        int score;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", SCORE_IN_CHECK},  // checkmate
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", 0},                   // stalemate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        SearchOutcome r = run(c.fen, 10, true);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.depth, 1);
        EXPECT_EQ(r.best, NULL_MOVE);
        EXPECT_EQ(r.output.find("info depth"), std::string::npos);
        EXPECT_EQ(thread_data[0]->nodes, 0u);
    }
}

TEST_F(SearchTest, DepthZeroGivesTheQuiescenceLine) {
    // The black queen hangs: quiescence takes it; a quiet position has no line.
    const char* fen = "4k3/8/8/3q4/8/8/8/3RK3 w - -";
    SearchOutcome r = run(fen, 0);
    EXPECT_EQ(r.best, move_of(fen, "d1d5"));
    EXPECT_EQ(r.depth, 0);
    set_position(game(), fen);
    init_thread_data(0);
    EXPECT_EQ(r.score, thread_data[0]->root_eval);

    SearchOutcome quiet = run("4k3/8/8/8/8/8/8/3RK3 w - -", 0);
    EXPECT_EQ(quiet.best, NULL_MOVE);
}

TEST_F(SearchTest, MultiPvPrintsOneLinePerRootMove) {
    // Black has exactly two legal moves.
    const char* fen = "k7/p7/8/8/8/8/8/KR6 b - -";
    set_position(game(), fen);
    init_thread_data(0);
    ASSERT_EQ(legal_moves(&thread_data[0]->pos).size(), 2u);
    active_settings.MultiPV = 3;
    SearchOutcome r = run(fen, 4, true);
    active_settings.MultiPV = 1;
    for (int d = 1; d <= 4; d++) {
        for (int k = 1; k <= 3; k++) {
            char needle[40];
            snprintf(needle, sizeof needle, "info multipv %d depth %d ", k, d);
            // The final report before bestmove repeats the best line once more.
            const int expected = k > 2 ? 0 : (d == 4 && k == 1) ? 2 : 1;
            EXPECT_EQ(count_lines(r.output, needle), expected) << needle << "\n" << r.output;
        }
    }
}

TEST_F(SearchTest, InfoLineHasTheProtocolFormat) {
    SearchOutcome r = run("6k1/5ppp/8/8/8/8/8/R5K1 w - -", 3, true);
    std::istringstream in(r.output);
    std::string line, last;
    while (std::getline(in, line))
        if (line.rfind("info depth", 0) == 0) last = line;
    ASSERT_FALSE(last.empty()) << r.output;
    int depth, seldepth, mate;
    double time, nodes, nps, tbhits, hashfull;
    char pv[64];
    ASSERT_EQ(sscanf(last.c_str(),
                     "info depth %d seldepth %d score mate %d time %lf nodes %lf nps %lf tbhits %lf hashfull %lf pv %63s",
                     &depth, &seldepth, &mate, &time, &nodes, &nps, &tbhits, &hashfull, pv),
              9)
        << last;
    EXPECT_EQ(mate, 1);
    EXPECT_STREQ(pv, "a1a8");
    EXPECT_EQ(nodes, double(r.nodes));
}

TEST_F(SearchTest, ConsoleProgressLine) {
    search_control.uci_mode = 0;
    SearchOutcome r = run("6k1/5ppp/8/8/8/8/8/R5K1 w - -", 3, true);
    search_control.uci_mode = 1;
    // "%02d] %02d%c %5.1f %7.0fK %5d  %s": thread, depth, marker, seconds, kilonodes, score, line.
    // The mate ends the search after depth 1; the final line carries the
    // MultiPV number 1, shown as '.', and a blank line after the last PV.
    EXPECT_NE(r.output.find("00] 01.   "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("K  9998  a1a8\n\n"), std::string::npos) << r.output;
}

TEST_F(SearchTest, SingleReplyIsFlaggedButSearched) {
    SearchOutcome r = run("7k/8/6KQ/8/8/8/8/8 b - -", 3);
    EXPECT_EQ(search_control.single_reply, 1);
    EXPECT_GT(r.nodes, 0u);
}

TEST_F(SearchTest, OneThreadSearchIsRepeatable) {
    const char* fen = "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -";
    SearchOutcome a = run(fen, 7);
    SearchOutcome b = run(fen, 7);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.score, b.score);
    EXPECT_NE(a.best, NULL_MOVE);
}

TEST_F(SearchTest, NodeLimitStopsTheSearch) {
    SearchControl& sc = search_control;
    set_position(game(), "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -");
    sc.level_mode = 1;
    sc.depth_limit = MAX_DEPTH;
    sc.node_limit = 20000;
    prepare_search();
    sc.noise = 9999;
    init_thread_data(0);
    sc.search_state.store(STATE_TOOL);
    root_search(0);
    sc.search_state.store(STATE_IDLE);
    sc.node_limit = 0;
    EXPECT_GE(thread_data[0]->nodes, 20000u);
    EXPECT_LT(thread_data[0]->nodes, 40000u);
    EXPECT_NE(sc.result_pv[1], NULL_MOVE);
    sc.stop_requested.store(0);
}

// Selectivity 0: no null move (seen in the trace file), and a search that
// visits more nodes than the pruned one.
TEST_F(SearchTest, SelectivityZeroSwitchesPruningOff) {
    char dir[] = "/tmp/orlo_search_trace_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old_dir[512];
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);

    const char* fen = "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - -";
    auto trace_size = [&]() {
        std::ifstream f(std::string(dir) + "/trace.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    set_trace_level(MAX_PLY);
    active_settings.Selectivity = 100;
    SearchOutcome pruned = run(fen, 6);
    const std::string with_pruning = trace_size();
    active_settings.Selectivity = 0;
    SearchOutcome full = run(fen, 6);
    const std::string all = trace_size();
    set_trace_level(0);
    active_settings.Selectivity = 100;
    refresh_selectivity();
    ASSERT_EQ(chdir(old_dir), 0);

    ASSERT_GE(all.size(), with_pruning.size());
    const std::string full_part = all.substr(with_pruning.size());
    EXPECT_NE(with_pruning.find("null"), std::string::npos);
    EXPECT_EQ(full_part.find("null"), std::string::npos);
    EXPECT_NE(full_part.find("SEARCH DEPTH="), std::string::npos);
    EXPECT_GT(full.nodes, pruned.nodes);
}

}  // namespace

namespace {

class TablebaseSearchTest : public SearchTest {
protected:
    static void SetUpTestSuite() {
        SearchTest::SetUpTestSuite();
        const std::string dir = std::string(ORLO_DATA_DIR) + "/syzygy";
        if (access((dir + "/KRvK.rtbw").c_str(), R_OK) != 0) return;
        available = true;
        syzygy_init(dir.c_str());
    }
    static void TearDownTestSuite() {
        if (available) syzygy_init("");
    }
    void SetUp() override {
        SearchTest::SetUp();
        if (!available) GTEST_SKIP() << "Syzygy tables not found under " ORLO_DATA_DIR "/syzygy";
    }
    static bool available;
};
bool TablebaseSearchTest::available = false;

// A rook ending won beyond the search horizon: the table's win is shown as
// 9800 while the search has no mate.
TEST_F(TablebaseSearchTest, WinShownAsTablebaseScore) {
    SearchOutcome r = run("8/8/8/4k3/8/8/8/R3K3 w - -", 4, true);
    EXPECT_EQ(search_control.root_tb_result, 4);
    EXPECT_NE(r.output.find(" score cp 9800 "), std::string::npos) << r.output;
    EXPECT_GT(r.nodes, 0u);
}

// With the fifty-move counter above 9 the table's move is played unsearched.
TEST_F(TablebaseSearchTest, RootMoveFromTheTablesWithoutSearch) {
    SearchControl& sc = search_control;
    set_position(game(), "8/8/8/4k3/8/8/8/R3K3 w - -");
    game()->rule50 = 20;
    sc.level_mode = 1;
    sc.depth_limit = 10;
    sc.node_limit = 0;
    prepare_search();
    sc.noise = 9999;
    init_thread_data(0);
    sc.search_state.store(STATE_TOOL);
    root_search(0);
    sc.search_state.store(STATE_IDLE);
    EXPECT_EQ(sc.result_depth, 99);
    EXPECT_EQ(sc.result_score, 9799);
    EXPECT_NE(sc.result_pv[1], NULL_MOVE);
    EXPECT_EQ(sc.result_pv[2], NULL_MOVE);
    EXPECT_EQ(sc.iteration_depth.load(), 0);  // no iteration ran
    EXPECT_EQ(thread_data[0]->tb_hits, 1u);
    sc.stop_requested.store(0);
}

}  // namespace
