#include "e2e/driver_session.h"

using driver_e2e::Session;
using driver_e2e::TempDir;

namespace {

TEST(Uci, AnswersEveryLineInOrder) {
    Session s;
    ASSERT_TRUE(s.ready());
    std::vector<std::string> lines = s.uci_lines();
    ASSERT_EQ(lines.size(), 27u);

    // The Elo range depends on the speed measured at start-up.
    std::smatch m;
    std::regex elo_line("option name UCI_Elo type spin default (\\d+) min 1500 max (\\d+)");
    ASSERT_TRUE(std::regex_match(lines[22], m, elo_line)) << lines[22];
    EXPECT_EQ(m[1], m[2]);
    lines[22] = "UCI_Elo";

    const std::vector<std::string> expected = {
        "id name Orlo 5.50",
        "id author Ivo Marnell",
        "option name ConfigFilePath type string default ",
        "option name Hash type spin default 1 min 0 max 32768",
        "option name Threads type spin default 1 min 1 max 160",
        "option name Clear_Hash type button",
        "option name NN_File type string default embedded",
        "option name Use_NN_eval type check default true",
        "option name OwnBook type check default false",
        "option name OwnBook_File type string default ",
        "option name OwnBook_Depth type spin default 24 min 0 max 60",
        "option name OwnBook2_File type string default ",
        "option name OwnBook2_Depth type spin default 0 min 0 max 60",
        "option name OwnBook_Variety type spin default 25 min 0 max 100",
        "option name SyzygyPath type string default ",
        "option name SyzygyProbeDepth6 type spin default 1 min -5 max 100",
        "option name Log type check default false",
        "option name Ponder type check default true",
        "option name MultiPV type spin default 1 min 1 max 255",
        "option name UCI_Chess960 type check default false",
        "option name MoveOverhead type spin default 50 min 0 max 5000",
        "option name UCI_LimitStrength type check default false",
        "UCI_Elo",
        "option name Contempt type spin default 0 min -150 max 150",
        "option name Selectivity type spin default 100 min 0 max 200",
        "option name UCI_ShowWDL type check default false",
        "uciok",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Uci, IsreadyDuringStartUpIsAnsweredOnceTheLoopRuns) {
    EngineProcess e({"-hash", "1"});
    e.send("isready");
    std::vector<std::string> seen;
    ASSERT_EQ(e.wait_for("readyok", 60.0, &seen), "readyok");
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), driver_e2e::GREETING);
    EXPECT_NE(driver_e2e::line_starting(seen, driver_e2e::CALIBRATION_PREFIX), "");
}

TEST(Uci, SeveralCommandsInOneWrite) {
    Session s;
    ASSERT_TRUE(s.ready());
    const std::vector<std::string> writes = {"isready\nisready\n", "isready@isready\n", "isready\r\n\n\nisready\n"};
    for (const auto& w : writes) {
        s.engine.send_raw(w);
        EXPECT_EQ(s.next(), "readyok") << w;
        EXPECT_EQ(s.next(), "readyok") << w;
    }
    // An '@' splits a line into two commands.
    s.engine.send("setoption name Contempt value 9@isready");
    EXPECT_EQ(s.next(), "info string Contempt set to 9");
    EXPECT_EQ(s.next(), "readyok");
}

TEST(Uci, SetoptionRepliesAndClamps) {
    Session s;
    ASSERT_TRUE(s.ready());
    struct Case {
        const char* command;
        std::vector<std::string> reply;
    } cases[] = {
        {"setoption name Threads value 0", {"info string Threads set to 1"}},
        {"setoption name Threads value 1", {"info string Threads set to 1"}},
        {"setoption name Ponder value false", {"info string Ponder set to 0"}},
        {"setoption name Ponder value true", {"info string Ponder set to 1"}},
        {"setoption name UCI_Elo value 4000", {"info string UCI_Elo set to 3300"}},
        {"setoption name SyzygyProbeDepth6 value -10", {"info string SyzygyProbeDepth6 set to -5"}},
        {"setoption name MultiPV value 300", {"info string MultiPV set to 255"}},
        {"setoption name OwnBook_File value my book.bin", {"info string OwnBook_File set to 'my book.bin'"}},
        {"setoption name Clear_Hash", {"info string Hash table cleared"}},
        {"setoption name UCI_Chess960 value true", {"info string UCI_Chess960 set to 1"}},
        {"setoption name NoSuchOption value 3", {}},
        {"setoption name contempt value 3", {}},
        {"setoption value 3", {}},
        {"setoption name Contempt value 20", {"info string Contempt set to 20"}},
    };
    for (const auto& c : cases) EXPECT_EQ(s.exchange({c.command}), c.reply) << c.command;

    std::vector<std::string> uci = s.uci_lines();
    EXPECT_EQ(driver_e2e::line_starting(uci, "option name Contempt"),
              "option name Contempt type spin default 20 min -150 max 150");
    EXPECT_EQ(driver_e2e::line_starting(uci, "option name Ponder"), "option name Ponder type check default true");
    EXPECT_EQ(driver_e2e::line_starting(uci, "option name OwnBook_File"),
              "option name OwnBook_File type string default my book.bin");
    EXPECT_EQ(driver_e2e::line_starting(uci, "option name UCI_Chess960"),
              "option name UCI_Chess960 type check default true");
}

TEST(Uci, HashBeyondTheMaximumIsClampedBeforeItIsAllocated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address-space limit below does not work with sanitizers";
#endif
    // 32768 MB cannot be had within a 4 GB address space, so the engine ends
    // with the status of a failed re-allocation after its reply.
    EngineProcess e({"-c", "ulimit -v 4000000 && exec \"$0\" -hash 1", ORLO_BINARY}, "", "/bin/sh");
    ASSERT_NE(e.wait_for(driver_e2e::CALIBRATION_PREFIX, 60.0), "");
    e.send("uci");
    ASSERT_EQ(e.wait_for("uciok"), "uciok");
    e.send("setoption name Hash value 100000");
    EXPECT_EQ(e.wait_for("info string Hash"), "info string Hash set to 32768");
    EXPECT_EQ(e.wait_exit(), -1);
}

TEST(Uci, MalformedInputIsIgnored) {
    Session s;
    ASSERT_TRUE(s.ready());
    const std::vector<std::string> junk = {
        std::string(20000, 'x'),
        "setoption name " + std::string(3000, 'n') + " value " + std::string(3000, 'v'),
        "   ",
        "position",
        "position fen",
        "position fen garbage w",
        "position fen 8/8/8/8/8/8/8/8 w - -",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq -",
        "position startpos moves e2e4 zz e7e5",
        "position startpos moves " + std::string(4000, 'e'),
        "position startpos moves e2e9 a1a1 e7e8k",
        "setoption",
        "setoption name",
        "debug",
        "ponderhit",
        "stop",
        "UCI",
        std::string("is\0ready", 8),
    };
    EXPECT_EQ(s.exchange(junk), std::vector<std::string>{});
    // Unknown words among the go arguments are passed over.
    s.engine.send("position startpos");
    s.engine.send("go " + std::string(2000, 'd') + " searchmoves e2e4 depth 1");
    EXPECT_EQ(s.engine.wait_for("bestmove").rfind("bestmove ", 0), 0u);
    s.engine.send("quit");
    EXPECT_EQ(s.engine.wait_exit(), 0);
}

TEST(Uci, QuitEndsTheProgram) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.engine.send("quit");
    EXPECT_EQ(s.engine.read_all(10.0), std::vector<std::string>{});
    EXPECT_EQ(s.engine.wait_exit(), 0);
}

TEST(Uci, EndOfInputFinishesOrStopsTheSearch) {
    struct Case {
        std::vector<std::string> commands;
        bool bestmove;
    } cases[] = {
        {{}, false},
        {{"position startpos", "go infinite"}, true},
        {{"position startpos", "go ponder"}, true},
        {{"position startpos moves e2e4", "go depth 3"}, true},
        {{"position startpos", "go movetime 300"}, true},
        {{"position startpos", "go nodes 20000"}, true},
        {{"position startpos", "go wtime 2000 btime 2000"}, true},
    };
    for (const auto& c : cases) {
        Session s;
        ASSERT_TRUE(s.ready());
        for (const auto& cmd : c.commands) s.engine.send(cmd);
        s.engine.close_input();
        std::vector<std::string> rest = s.engine.read_all(30.0);
        std::string last = rest.empty() ? "" : rest.back();
        SCOPED_TRACE(c.commands.empty() ? "idle" : c.commands.back());
        EXPECT_EQ(last.rfind("bestmove ", 0) == 0, c.bestmove) << last;
        EXPECT_EQ(s.engine.wait_exit(), 0);
    }
}

// Claiming the draw is the GUI's business: the engine still names a move.
TEST(Uci, FiftyMoveCounterAboveHundredIsSearchedForAMove) {
    Session s;
    ASSERT_TRUE(s.ready());
    // 101 knight moves without a capture or a pawn move (the FEN counters are not read).
    std::string moves;
    for (int i = 0; i < 25; i++) moves += " g1f3 g8f6 f3g1 f6g8";
    s.engine.send("position startpos moves" + moves + " g1f3");
    s.engine.send("go depth 10");
    const std::string best = s.engine.wait_for("bestmove");
    EXPECT_EQ(best.rfind("bestmove ", 0), 0u) << best;
    EXPECT_EQ(best.find("null"), std::string::npos) << best;
    EXPECT_EQ(best.find("0000"), std::string::npos) << best;
}

// A ponder search that ends by itself (here at once: mate in one) must not
// answer before the GUI says ponderhit or stop, or the GUI would take the move
// for a search it never asked for.
TEST(Uci, PonderSearchThatEndsByItselfWaitsForPonderhitOrStop) {
    const char* mate_in_one = "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -";
    for (const char* release : {"ponderhit", "stop", "end of input"}) {
        SCOPED_TRACE(release);
        Session s;
        ASSERT_TRUE(s.ready());
        if (!s.searches()) GTEST_SKIP() << "no search built in yet";
        s.engine.send(mate_in_one);
        s.engine.send("go ponder wtime 60000 btime 60000");
        usleep(300000);   // the search has long ended
        s.engine.send("isready");
        std::vector<std::string> seen;
        ASSERT_EQ(s.engine.wait_for("readyok", 10.0, &seen), "readyok");
        EXPECT_EQ(driver_e2e::line_starting(seen, "bestmove"), "");
        if (std::string(release) == "end of input") {
            s.engine.close_input();
            std::vector<std::string> rest = s.engine.read_all(10.0);
            EXPECT_EQ(driver_e2e::line_starting(rest, "bestmove"), "bestmove a1a8");
            EXPECT_EQ(s.engine.wait_exit(), 0);
            continue;
        }
        s.engine.send(release);
        EXPECT_EQ(s.engine.wait_for("bestmove", 10.0), "bestmove a1a8");
        // The next search runs as usual.
        s.engine.send("go depth 2");
        EXPECT_EQ(s.engine.wait_for("bestmove", 10.0), "bestmove a1a8");
    }
}

TEST(Uci, StopAndQuitDuringASearch) {
    Session s;
    ASSERT_TRUE(s.ready());
    if (!s.searches()) GTEST_SKIP() << "no search built in yet";
    // stop: the search ends and its move is written.
    for (const char* go : {"go infinite", "go ponder"}) {
        s.engine.send("position startpos");
        s.engine.send(go);
        usleep(300000);
        s.engine.send("stop");
        std::string best = s.engine.wait_for("bestmove", 10.0);
        EXPECT_EQ(best.rfind("bestmove ", 0), 0u) << go;
        EXPECT_NE(best, "bestmove null") << go;
    }
    // quit: no bestmove at all.
    s.engine.send("go infinite");
    usleep(300000);
    s.engine.send("quit");
    std::vector<std::string> rest = s.engine.read_all(10.0);
    EXPECT_EQ(driver_e2e::line_starting(rest, "bestmove"), "");
    EXPECT_EQ(s.engine.wait_exit(), 0);
}

TEST(Uci, NewGoStopsTheRunningSearchSilently) {
    Session s;
    ASSERT_TRUE(s.ready());
    if (!s.searches()) GTEST_SKIP() << "no search built in yet";
    s.engine.send("position startpos");
    s.engine.send("go infinite");
    usleep(200000);
    s.engine.send("go depth 2");
    std::vector<std::string> seen;
    ASSERT_NE(s.engine.wait_for("bestmove", 10.0, &seen), "");
    s.engine.send("isready");
    std::vector<std::string> after;
    EXPECT_EQ(s.engine.wait_for("readyok", 10.0, &after), "readyok");
    EXPECT_EQ(driver_e2e::line_starting(after, "bestmove"), "");  // one bestmove for two go
}

TEST(Uci, LogFileCopiesOutputAndEchoesCommands) {
    TempDir dir;
    {
        Session s({"-log", "-hash", "1"}, dir.path);
        ASSERT_TRUE(s.ready());
        EXPECT_EQ(s.exchange({"debug off"}), std::vector<std::string>{});
        s.engine.send("quit");
        EXPECT_EQ(s.engine.wait_exit(), 0);
    }
    std::vector<std::string> log = dir.read_lines("orlo.log");
    ASSERT_GE(log.size(), 4u);
    // The greeting comes before the log is opened; the calibration after.
    EXPECT_FALSE(driver_e2e::contains_line_with(log, "Hello from"));
    EXPECT_NE(driver_e2e::line_starting(log, driver_e2e::CALIBRATION_PREFIX), "");
    std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CMD: debug off", "CMD: isready", "readyok", "CMD: quit"}));
}

TEST(Uci, LogOptionReplacesAnOldLog) {
    TempDir dir;
    dir.write("orlo.log", "old contents\n");
    {
        Session s({"-hash", "1"}, dir.path);
        ASSERT_TRUE(s.ready());
        EXPECT_EQ(s.exchange({"setoption name Log value true"}), std::vector<std::string>{"info string Log set to 1"});
        s.engine.send("quit");
        EXPECT_EQ(s.engine.wait_exit(), 0);
    }
    EXPECT_EQ(dir.read_lines("orlo.log"), (std::vector<std::string>{"CMD: isready", "readyok", "CMD: quit"}));
}

}  // namespace
