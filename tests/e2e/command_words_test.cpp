// The command line as testing frameworks and Debian users meet it: command
// words run after start-up ("orlo bench", "orlo 'genfens ...' quit"), --help
// and --version.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

const std::string GENFENS_PREFIX = "info string genfens ";

std::vector<std::string> genfens_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> fens;
    for (const auto& l : lines)
        if (starts_with(l, GENFENS_PREFIX)) fens.push_back(l.substr(GENFENS_PREFIX.size()));
    return fens;
}

// The framework reads the node count from the last line.
std::string bench_nodes(const ToolRun& run) {
    if (run.lines.empty()) return "";
    std::smatch m;
    static const std::regex last("^([0-9]+) nodes ([0-9]+) nps$");
    return std::regex_match(run.lines.back(), m, last) ? std::string(m[1]) : "";
}

TEST(CommandWords, BenchEndsWithNodesAndNpsAndRepeatsItsNodeCount) {
    ScratchDir dir;
    const ToolRun first = run_tool({"bench 5"}, dir.path());
    const ToolRun second = run_tool({"bench 5"}, dir.path());
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(count_prefix(first.lines, "pos "), 20);
    const std::string nodes = bench_nodes(first);
    ASSERT_FALSE(nodes.empty()) << (first.lines.empty() ? "" : first.lines.back());
    EXPECT_NE(nodes, "0");
    EXPECT_EQ(nodes, bench_nodes(second)) << "one thread, cleared tables: the node count must not vary";
}

TEST(CommandWords, RunInOrderEachAfterTheLastHasFinished) {
    ScratchDir dir;
    const ToolRun run = run_tool({"-hash", "16", "position startpos moves e2e4", "go depth 4", "quit"}, dir.path());
    ASSERT_EQ(run.status, 0);
    int bestmoves = 0;
    for (const auto& l : run.lines) {
        if (!starts_with(l, "bestmove ")) continue;
        bestmoves++;
        EXPECT_NE(l.substr(9, 4), "e2e4");  // black's move: the position came first
    }
    EXPECT_EQ(bestmoves, 1) << "the search runs to its end before the quit";
}

TEST(CommandWords, GenfensIsReproducibleBySeed) {
    ScratchDir dir;
    const auto fens = [&](const std::string& command) {
        const ToolRun run = run_tool({command, "quit"}, dir.path());
        EXPECT_EQ(run.status, 0) << command;
        return genfens_lines(run.lines);
    };
    const std::vector<std::string> first = fens("genfens 12 seed 5 book None");
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(fens("genfens 12 seed 5 book None"), first);
    EXPECT_NE(fens("genfens 12 seed 6 book None"), first);
    std::regex fen_shape("^[1-8pnbrqkPNBRQK/]+ [wb] [KQkqA-Ha-h-]+ [a-h1-8-]+ [0-9]+ [0-9]+$");
    for (const auto& f : first) EXPECT_TRUE(std::regex_match(f, fen_shape)) << f;
    const std::vector<std::string> from_book = fens("genfens 6 seed 5 book " + fixture("genfens_book.pgn"));
    EXPECT_EQ(from_book.size(), 6u);
}

TEST(CommandWords, GenfensAnswersBadRequestsWithOneLine) {
    ScratchDir dir;
    const ToolRun run = run_tool({"genfens 3 seed 1 book /no/such/book.epd", "genfens seed 1", "quit"}, dir.path());
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(genfens_lines(run.lines).empty());
    EXPECT_TRUE(contains_line(run.lines, "info string cannot read the genfens book /no/such/book.epd"));
    EXPECT_EQ(count_prefix(run.lines, "info string bad genfens request"), 1);
}

TEST(CommandWords, HelpAndVersionAnswerAndEnd) {
    ScratchDir dir;
    for (const char* option : {"--help", "-h"}) {
        const ToolRun run = run_tool({option}, dir.path());
        EXPECT_EQ(run.status, 0) << option;
        ASSERT_FALSE(run.lines.empty()) << option;
        EXPECT_TRUE(starts_with(run.lines[0], "Usage: orlo")) << option;
        EXPECT_EQ(count_prefix(run.lines, "info string Hello"), 0) << option;
        EXPECT_GT(count_prefix(run.lines, "  -hash"), 0) << option;
    }
    const ToolRun version = run_tool({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.lines, std::vector<std::string>{"Orlo 5.50"});
}

}  // namespace
