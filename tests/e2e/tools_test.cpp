// The offline run modes through the real binary: benchmark, EPD analysis,
// PGN scanning and tuning data. Searches are kept to a few plies.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

std::string data_file(const std::string& name) { return std::string(ORLO_DATA_DIR) + "/" + name; }

// "total time= 1.23 seconds, nodes= 4567, nps= 89" -> "4567"
std::string total_nodes(const std::vector<std::string>& lines) {
    std::regex total("^total time= [0-9.]+ seconds, nodes= ([0-9]+), nps= [0-9]+$");
    std::smatch m;
    for (const auto& l : lines)
        if (std::regex_match(l, m, total)) return m[1];
    return "";
}

TEST(Bench, TwentyPositionsAndARepeatableTotal) {
    ScratchDir dir;
    ToolRun first = run_tool({"-bench", "-d", "5"}, dir.path());
    ToolRun second = run_tool({"-bench", "-d", "5"}, dir.path());
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    EXPECT_TRUE(contains_line(first.lines, "Orlo 5.50 running benchmark using 1 threads"));
    std::regex pos_line("^pos ([ 0-9]{2}): +[0-9]+\\.[0-9]{2} seconds +([0-9]+) nodes$");
    std::vector<int> indices;
    std::vector<uint64_t> position_nodes;
    for (const auto& l : first.lines) {
        std::smatch m;
        if (!std::regex_match(l, m, pos_line)) continue;
        indices.push_back(std::stoi(m[1]));
        position_nodes.push_back(std::stoull(m[2]));
    }
    ASSERT_EQ(indices.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(indices[i], i);
    std::string nodes = total_nodes(first.lines);
    ASSERT_FALSE(nodes.empty());
    EXPECT_NE(nodes, "0");
    // The lines add up to the total, and the repeated position costs the same.
    uint64_t sum = 0;
    for (uint64_t n : position_nodes) sum += n;
    EXPECT_EQ(std::to_string(sum), nodes);
    EXPECT_EQ(position_nodes[3], position_nodes[9]);
    EXPECT_EQ(nodes, total_nodes(second.lines)) << "one thread, cleared tables: the node count must not vary";
}

TEST(Bench, SearchOnTheCallingThread) {
    ScratchDir dir;
    ToolRun run = run_tool({"-pbench", "-d", "3"}, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(count_prefix(run.lines, "pos "), 20);
    EXPECT_FALSE(total_nodes(run.lines).empty());
}

// Bench positions 3 and 9 are the same; with the table cleared before each
// search they cost the same nodes even with another search in between.
TEST(EpdAnalysis, ClearedTableMakesNodeCountsIndependentOfOrder) {
    ScratchDir dir;
    ToolRun run = run_tool({"-d", "6", "-anepd", fixture("tools_bench_pair.epd"), "-noise", "0", "-o",
                            dir.file("out.epd")},
                           dir.path());
    ASSERT_EQ(run.status, 0);
    std::regex move_line("^move= \\S+, time= [0-9.]+, score= -?[0-9]+, nodes= ([0-9]+), [0-9]+K nps$");
    std::vector<std::string> nodes;
    for (const auto& l : run.lines) {
        std::smatch m;
        if (std::regex_match(l, m, move_line)) nodes.push_back(m[1]);
    }
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], nodes[2]);
    EXPECT_TRUE(contains_line(run.lines, "pos= 2"));
}

TEST(EpdAnalysis, ScoresBestMovesAvoidMovesAndPoints) {
    ScratchDir dir;
    std::string out = dir.file("result.epd");
    ToolRun run = run_tool({"-d", "3", "-anepd", fixture("tools_suite.epd"), "-o", out}, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains_line(run.lines, "Analyzing " + fixture("tools_suite.epd") + "..."));
    // Nf3 (first alternative) and e4 (second) count, "Nf3 e4" reads as one word
    // and never does, the gr line has no bm, Ra8 avoids Ra7.
    EXPECT_TRUE(contains_line(run.lines, "3 / 5 correct best moves"));
    EXPECT_TRUE(contains_line(run.lines, "score= 14 / 17"));

    std::vector<std::string> results = read_lines(out);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(starts_with(results[0], "k7/1b6/8/8/8/8/7P/6NK w - - bm g1f3; ce "));
    EXPECT_TRUE(starts_with(results[1], "3b4/8/8/2k5/K6r/4P3/8/1nn5 w - - bm e3e4; ce "));
    EXPECT_TRUE(starts_with(results[2], "k7/1b6/8/8/8/8/7P/6NK w - - bm g1f3; ce "));
    // A gr line is copied whole with the search score behind it.
    EXPECT_EQ(results[3], "6k1/5ppp/8/8/8/8/8/R5K1 w - - gr 1.0; sc 9998;");
    EXPECT_EQ(results[4], "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm a1a8; ce 9998;");
}

TEST(EpdAnalysis, CommentsOnlyGiveZeroTotals) {
    ScratchDir dir;
    ToolRun run = run_tool({"-d", "2", "-anepd", fixture("tools_comments_only.epd")}, dir.path());
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> summary = {
        "0 / 0 correct best moves", "total nodes= 0", "total time= 0.00 seconds", "avg depth= 0.0",
        "avg nodes= 0.0", "node_rate= 0", "avg bf= 0.00", "score= 0 / 0",
    };
    for (const auto& line : summary) EXPECT_TRUE(contains_line(run.lines, line)) << line;
    // The default output file is written (empty) in the working directory.
    EXPECT_TRUE(file_exists(dir.file("analysis.epd")));
    EXPECT_EQ(read_text_file(dir.file("analysis.epd")), "");
}

TEST(EpdAnalysis, MissingInputAnalysesNothing) {
    ScratchDir dir;
    ToolRun run = run_tool({"-d", "2", "-anepd", dir.file("absent.epd")}, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(count_prefix(run.lines, "Analyzing"), 0);
    EXPECT_EQ(count_prefix(run.lines, "score= "), 0);
    EXPECT_FALSE(file_exists(dir.file("analysis.epd")));
}

// ---- PGN scanning ------------------------------------------------------

ToolRun scan(int mode, const std::string& pgn, const ScratchDir& dir) {
    return run_tool({"-scan_pgn" + std::to_string(mode), pgn, "-o", dir.file("out.epd")}, dir.path());
}

TEST(ScanPgn, BestMovePositionsCarryTheCommentScores) {
    ScratchDir dir;
    ToolRun run = scan(3, fixture("tools_scores.pgn"), dir);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains_line(run.lines, "games= 1, positions= 5"));
    // +0.35/17 is 35, "eval 27" after a black move is -27, book is 0; the
    // game stops after Bb5 (+6.00 is beyond 500), so a6 is not written.
    const std::vector<std::string> expected = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0 bm e4; ce 35;",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1 bm e5; ce -27;",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2 bm Nf3; ce 0;",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3 bm Nc6; ce -20;",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 4 bm Bb5; ce 600;",
        "",
    };
    EXPECT_EQ(read_lines(dir.file("out.epd")), expected);
}

TEST(ScanPgn, AnnotatedListingShowsScoresFromWhitesSide) {
    ScratchDir dir;
    ToolRun run = scan(1, fixture("tools_scores.pgn"), dir);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> expected = {
        "[Event \"scores\"]",
        "[Site \"?\"]",
        "[Round \"1\"]",
        "[Tag \"game_0\"]",
        "[White \"A\"]",
        "[Black \"B\"]",
        "[Result \"1-0\"]",
        "  1.  e4      {  0.35}",
        "      e5      {  0.27}",
        "  2.  Nf3     {  0.00}",
        "      Nc6     {  0.20}",
        "  3.  Bb5     {  6.00}",
        "      a6      { 90.00}",  // -M12 from black's side
        "",
        "",
    };
    EXPECT_EQ(read_lines(dir.file("out.epd")), expected);
    EXPECT_TRUE(file_exists(dir.file("tmpX.epd")));
}

TEST(ScanPgn, ResultPositionsSkipChecksTheLastMovesAndForfeits) {
    ScratchDir dir;
    ToolRun run = scan(2, fixture("tools_results.pgn"), dir);
    ASSERT_EQ(run.status, 0);
    // The forfeited game is counted (its Result tag came first) but writes nothing.
    EXPECT_TRUE(contains_line(run.lines, "games= 2, positions= 8"));
    // e5 {book} scores 0 early in the game, the position after Bxf7+ is in
    // check, and the last four moves are never written.
    const std::vector<std::string> expected = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 30; gr 0.0;",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 ce 25; gr 0.0;",
        "rnbqkbnr/pppp1ppp/8/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR b KQkq - ce -15; gr 1.0;",
        "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR w KQkq - ce 150; gr 0.0;",
        "r1bq1bnr/pppp1kpp/2n5/4p3/4P3/8/PPPP1PPP/RNBQK1NR w KQ - ce 120; gr 0.0;",
        "r1bq1bnr/pppp1kpp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQ - ce -110; gr 1.0;",
        "r1bq1b1r/pppp1kpp/2n2n2/4p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQ - ce 100; gr 0.0;",
        "r1bq1b1r/pppp1kpp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQK2R b KQ - ce -90; gr 1.0;",
        "",
    };
    EXPECT_EQ(read_lines(dir.file("out.epd")), expected);
}

TEST(ScanPgn, GarbageNeverCrashes) {
    ScratchDir dir;
    for (int mode = 1; mode <= 4; mode++) {
        SCOPED_TRACE(mode);
        ToolRun run = scan(mode, fixture("tools_garbage.pgn"), dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(count_prefix(run.lines, "games= "), 1);
    }
}

TEST(ScanPgn, MissingFileWritesNothing) {
    ScratchDir dir;
    ToolRun run = scan(2, dir.file("absent.pgn"), dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_prefix(run.lines, "games= "), 0);
}

TEST(ScanPgn, SharedCollections) {
    const char* files[] = {"engine-games-8s-a.pgn", "engine-games-8s-b.pgn", "kasparov-deep-blue-1997.pgn",
                           "utf8-bom.pgn", "chessbase-empty-line.pgn", "cutechess-fischerrandom.pgn",
                           "uci-moves.pgn", "stockfish-learning.pgn"};
    if (!file_exists(data_file("pgn/engine-games-8s-a.pgn"))) GTEST_SKIP() << "shared PGN data not present";
    ScratchDir dir;
    for (const char* name : files) {
        for (int mode = 1; mode <= 4; mode++) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            ToolRun run = scan(mode, data_file(std::string("pgn/") + name), dir);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(count_prefix(run.lines, "games= "), 1);
        }
    }
    // The engine matches carry scores on every move: modes 2 and 3 find plenty.
    ToolRun run = scan(2, data_file("pgn/engine-games-8s-a.pgn"), dir);
    std::regex summary("^games= 200, positions= ([0-9]+)$");
    bool found = false;
    for (const auto& l : run.lines) {
        std::smatch m;
        if (std::regex_match(l, m, summary)) {
            found = true;
            EXPECT_GT(std::stoi(m[1]), 1000);
        }
    }
    EXPECT_TRUE(found);
    for (const auto& line : read_lines(dir.file("out.epd"))) {
        if (line.empty()) continue;
        EXPECT_TRUE(std::regex_match(line, std::regex("^\\S+ [wb] \\S+ \\S+ ce -?[0-9]+; gr (0\\.0|0\\.5|1\\.0);$")))
            << line;
    }
}

// ---- tuning data -------------------------------------------------------

TEST(TuneData, SameInputAndOutputDoesNothing) {
    ScratchDir dir;
    std::string file = dir.file("same.epd");
    const std::string text = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 20; gr 0.5;\n";
    write_text_file(file, text);
    ToolRun run = run_tool({"-d", "2", "-mktune1", file, "-o", file}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_prefix(run.lines, "Creating file"), 0);
    EXPECT_EQ(read_text_file(file), text);
}

// ce 300 says white is clearly better (p = 0.86), the result says white lost:
// the line is dropped before any search.
TEST(TuneData, ContradictoryLabelsAreSkipped) {
    ScratchDir dir;
    std::string in = dir.file("in.epd");
    write_text_file(in,
                    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 300; gr 0.0;\n"
                    "# comment\n"
                    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 20; gr 0.5;\n"
                    "rnbqkbnr/pppp1ppp/8/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - ce -10; gr 0.5;\n"
                    "4k3/8/8/8/8/8/8/4K3 w - - sc 3;\n");
    std::string out = dir.file("out.epd");
    ToolRun run = run_tool({"-d", "2", "-mktune2", in, "-o", out}, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains_line(run.lines, "Creating file " + out));
    std::vector<std::string> lines = read_lines(out);
    ASSERT_EQ(lines.size(), 3u);
    std::regex labelled("^rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 20; sc -?[0-9]+; gr 0\\.5;$");
    EXPECT_TRUE(std::regex_match(lines[0], labelled)) << lines[0];
    EXPECT_TRUE(starts_with(lines[1], "rnbqkbnr/pppp1ppp/8/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - ce -10; sc "));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("^4k3/8/8/8/8/8/8/4K3 w - - sc -?[0-9]+;$"))) << lines[2];
}

TEST(TuneData, ModeOneWritesThePositionAtTheEndOfTheLine) {
    ScratchDir dir;
    std::string in = dir.file("in.epd");
    write_text_file(in,
                    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ce 20; gr 0.5;\n"
                    "6k1/5ppp/8/8/8/8/8/R5K1 w - - ce 900;\n"
                    "6k1/5ppp/8/8/8/8/8/R5K1 b - - ce 1;\n");
    std::string out = dir.file("out.epd");
    ToolRun run = run_tool({"-d", "3", "-mktune1", in, "-o", out}, dir.path());
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines = read_lines(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("^\\S+ [wb] \\S+ \\S+ ce -?20; sc -?[0-9]+; gr 0\\.5;$")))
        << lines[0];
    // The mate line Ra8 is one move long: the position after it, black to move, ce negated.
    EXPECT_EQ(lines[1], "R5k1/5ppp/8/8/8/8/8/6K1 b - - ce -900;");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("^\\S+ [wb] \\S+ \\S+ ce -?1;$"))) << lines[2];
}

}  // namespace
