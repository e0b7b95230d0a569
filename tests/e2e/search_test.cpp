// The search through the engine binary: scores and lines of the info output,
// terminal roots, depth 0, MultiPV, threads, and how go, stop, ponder and quit
// meet a running search.
#include <string>
#include <vector>

#include "e2e/driver_session.h"

using driver_e2e::Session;

namespace {

// Every line up to and including the next bestmove.
std::vector<std::string> until_bestmove(Session& s, double timeout_s = 60.0) {
    std::vector<std::string> seen;
    s.engine.wait_for("bestmove", timeout_s, &seen);
    return seen;
}

std::string last_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return *it;
    return "";
}

int count_containing(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) n++;
    return n;
}

std::string search(Session& s, const std::string& position, const std::string& go, std::vector<std::string>* lines) {
    s.engine.send(position);
    s.engine.send(go);
    *lines = until_bestmove(s);
    return lines->empty() ? "" : lines->back();
}

TEST(Search, MateScoresAndBestMoves) {
    Session s;
    ASSERT_TRUE(s.ready());
    struct Case {
        const char* fen;
        const char* score;
        const char* best;
        const char* go;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "score mate 1 ", "bestmove a1a8", "go depth 10"},
        // Black is in zugzwang after Ra6: only a search that checks its null
        // moves finds the mate, and it checks them from depth 12 on (where
        // Ra6 is reduced, that takes a few plies more at the root).
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - -", "score mate 2 ", "bestmove a1a6", "go depth 20"},
        {"k7/8/8/3K4/8/8/8/7R w - -", "score mate 3 ", "", "go depth 10"},
        {"7k/8/6KQ/8/8/8/8/8 b - -", "score mate -1 ", "bestmove h8g8", "go depth 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        std::vector<std::string> lines;
        // Each position is a game of its own: what the last one taught the
        // histories and corrections must not decide how short a mate is found.
        s.engine.send("ucinewgame");
        std::string best = search(s, std::string("position fen ") + c.fen, c.go, &lines);
        if (c.best[0]) {
            EXPECT_EQ(best.rfind(c.best, 0), 0u) << best;
        }
        const std::string info = last_starting(lines, "info depth");
        EXPECT_NE(info.find(c.score), std::string::npos) << info;
    }
}

TEST(Search, CheckmateAndStalemateAtTheRoot) {
    Session s;
    ASSERT_TRUE(s.ready());
    for (const char* fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", "7k/5Q2/6K1/8/8/8/8/8 b - -"}) {
        SCOPED_TRACE(fen);
        std::vector<std::string> lines;
        EXPECT_EQ(search(s, std::string("position fen ") + fen, "go depth 8", &lines), "bestmove 0000");
        EXPECT_EQ(count_containing(lines, "info depth"), 0);
    }
}

// A depth of 0 or below still searches one iteration, so that the GUI gets a move.
TEST(Search, DepthZeroOrBelowSearchesOneIteration) {
    Session s;
    ASSERT_TRUE(s.ready());
    for (const char* go : {"go depth 0", "go depth -3"}) {
        SCOPED_TRACE(go);
        std::vector<std::string> lines;
        const std::string best = search(s, "position fen 4k3/8/8/3q4/8/8/8/3RK3 w - -", go, &lines);
        EXPECT_EQ(best.rfind("bestmove d1d5", 0), 0u) << best;
        EXPECT_EQ(count_containing(lines, "info depth 2 "), 0);
    }
}

TEST(Search, MultiPvWithTwoLegalMoves) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.exchange({"setoption name MultiPV value 3"});
    std::vector<std::string> lines;
    search(s, "position fen k7/p7/8/8/8/8/8/KR6 b - -", "go depth 3", &lines);
    for (int d = 1; d <= 3; d++) {
        const std::string depth = "depth " + std::to_string(d) + " ";
        EXPECT_GE(count_containing(lines, "info multipv 1 " + depth), 1) << d;
        EXPECT_EQ(count_containing(lines, "info multipv 2 " + depth), 1) << d;
    }
    EXPECT_EQ(count_containing(lines, "info multipv 3 "), 0);
}

TEST(Search, GoDuringASearchStopsItSilently) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.engine.send("position startpos");
    s.engine.send("go infinite");
    ASSERT_NE(s.engine.wait_for("info depth 5", 30.0), "");
    s.engine.send("position startpos moves e2e4");
    s.engine.send("go depth 4");
    std::vector<std::string> lines = until_bestmove(s);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
    EXPECT_EQ(count_containing(lines, "bestmove"), 1);
    // The answer is Black's: the second search ran on the new position.
    EXPECT_NE(last_starting(lines, "info depth 4").find(" pv "), std::string::npos);
    const std::string move = lines.back().substr(9, 4);
    EXPECT_TRUE(move[1] == '7' || move[1] == '8') << lines.back();
    std::vector<std::string> after = s.exchange({});
    EXPECT_EQ(count_containing(after, "bestmove"), 0);
}

TEST(Search, QuitDuringASearchWritesNoBestmove) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.engine.send("position startpos");
    s.engine.send("go infinite");
    ASSERT_NE(s.engine.wait_for("info depth 4", 30.0), "");
    s.engine.send("quit");
    std::vector<std::string> rest = s.engine.read_all(30.0);
    EXPECT_EQ(count_containing(rest, "bestmove"), 0);
    EXPECT_EQ(s.engine.wait_exit(30.0), 0);
}

TEST(Search, StopAfterGoPonderWritesBestmove) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.engine.send("position startpos moves e2e4 e7e5");
    s.engine.send("go ponder wtime 60000 btime 60000");
    ASSERT_NE(s.engine.wait_for("info depth 3", 30.0), "");
    s.engine.send("stop");
    std::vector<std::string> lines = until_bestmove(s, 30.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
}

TEST(Search, FourThreadsSeveralSearches) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.exchange({"setoption name Threads value 4"});
    for (int i = 0; i < 3; i++) {
        std::vector<std::string> lines;
        std::string best = search(s, "position startpos", "go depth 9", &lines);
        EXPECT_EQ(best.rfind("bestmove ", 0), 0u);
        EXPECT_NE(best, "bestmove null");
    }
    // A stop at once: the search ends in its first iteration and still answers.
    s.engine.send("go infinite");
    s.engine.send("stop");
    std::vector<std::string> lines = until_bestmove(s, 30.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
    std::vector<std::string> lines2;
    EXPECT_NE(search(s, "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -", "go depth 6", &lines2), "");
    EXPECT_NE(last_starting(lines2, "info depth").find("score mate 1 "), std::string::npos);
}

TEST(Search, ProgressLinesAfterThreeAndAHalfSeconds) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.engine.send("position startpos");
    s.engine.send("go infinite");
    const std::regex currmove("info currmove [a-h][1-8][a-h][1-8] currmovenumber (\\d+)");
    const std::regex progress("info depth \\d+ time (\\d+) nodes \\d+ nps \\d+ hashfull \\d+");
    // The first root move of an iteration comes with the progress line before it.
    std::string line, previous;
    bool first_move_seen = false;
    while (s.engine.read_line(line, 60.0)) {
        std::smatch m;
        if (std::regex_match(line, m, currmove) && m[1] == "1") {
            first_move_seen = true;
            break;
        }
        if (line.rfind("info currmove", 0) != 0) previous = line;
    }
    ASSERT_TRUE(first_move_seen);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(previous, m, progress)) << previous;
    EXPECT_GT(std::stoi(m[1]), 3500);
    s.engine.send("stop");
    EXPECT_FALSE(until_bestmove(s, 30.0).empty());
}

}  // namespace
