// What a GUI, a user or a broken file may throw at the engine: every session
// here must end with the engine still answering and leaving when told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/engine_process.h"

namespace {

constexpr double ANSWER_TIMEOUT = 10.0;  // generous: the sanitizer builds run these too

// Sends the lines, then isready; the engine must answer readyok, then quit
// must end it with status 0.
void expect_engine_survives(const std::vector<std::string>& lines) {
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    for (const std::string& line : lines) engine.send(line);
    engine.send("isready");
    const bool answered = engine.wait_for("readyok", ANSWER_TIMEOUT) == "readyok";
    EXPECT_TRUE(answered) << "no readyok";
    if (!answered) return;  // the process is killed on the way out
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(ANSWER_TIMEOUT), 0);
}

// Device files and directories given where a file is expected: none of them
// may keep the engine from answering. /dev/zero never ends and holds no line
// feed; /dev/urandom never ends either.
TEST(Hardening, DeviceFilesAndDirectoriesAsOptionValues) {
    const char* const options[] = {"ConfigFilePath", "NN_File", "OwnBook_File", "OwnBook2_File", "SyzygyPath"};
    const char* const values[] = {"/dev/zero", "/dev/urandom", "/dev/null", "/tmp", "/nonexistent/dir/file"};
    for (const char* option : options) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(option) + " = " + value);
            expect_engine_survives({"setoption name OwnBook value true",
                                    std::string("setoption name ") + option + " value " + value,
                                    "position startpos", "go depth 1"});
        }
    }
}

TEST(Hardening, MalformedCommandsAndNumbers) {
    std::string long_line(20000, 'x');
    std::string long_moves = "position startpos moves";
    for (int i = 0; i < 600; i++) long_moves += i % 4 < 2 ? (i % 2 ? " g8f6" : " g1f3") : (i % 2 ? " f6g8" : " f3g1");
    expect_engine_survives({
        "isready\r",
        long_line,
        "setoption name " + long_line + " value " + long_line,
        "position fen " + long_line,
        "position fen 8/8/8/8/8/8/8/8 w - -",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e5 e7e5 e1e8 a1a8",
        "position startpos moves e2e4 e7e5 e1g1 e8c8 a7a8q h2h1n",
        long_moves,
        "go depth 1",
        "position startpos",
        "go wtime 99999999999999999999 btime -5 winc -100 binc 1e30 movestogo 0",
        "go movetime -1",
        "go nodes 0",
        "go depth -3",
        "go movestogo -7 wtime 10 btime 10",
        "go infinite",
        "stop",
        // (A Hash the machine cannot give ends the engine with status 255 by design.)
        "setoption name Hash value -1",
        "setoption name Threads value 1000",
        "setoption name MultiPV value 0",
        "setoption name Hash value 1",
        "setoption name Threads value 1",
        "go depth 2",
        "ponderhit",
        "ponderhit",
        "stop",
        "stop",
        "setoption name value name",
        "setoption",
        "position",
        "go ponder",
        "ponderhit",
        "go depth 1 @ stop @ @ go nodes 100",
    });
}

// The first probes of a table open and map it. Several search threads that
// reach a fresh table at once must not crash the engine: in a soak run one
// engine in forty crashed this way (segfault inside the probing library), and
// a fresh engine searching a five-piece position on eight threads crashed in
// about one start in ten. Each start below is a fresh process, as only the
// first probes of a table are at risk.
TEST(Hardening, FreshTablesProbedFromManyThreads) {
    const std::string tables = std::string(ORLO_DATA_DIR) + "/syzygy";
    struct stat st;
    if (stat(tables.c_str(), &st) != 0) GTEST_SKIP() << "no Syzygy tables at " << tables;
    constexpr int STARTS = 12;
    for (int i = 0; i < STARTS; i++) {
        SCOPED_TRACE("start " + std::to_string(i));
        EngineProcess engine;
        ASSERT_TRUE(engine.started());
        engine.send("setoption name SyzygyPath value " + tables);
        engine.send("setoption name Threads value 8");
        engine.send("position fen 8/2k5/3n4/2Pp4/3R4/2K5/8/8 w - -");
        engine.send("go movetime 300");
        EXPECT_EQ(engine.wait_for("bestmove", ANSWER_TIMEOUT).substr(0, 8), "bestmove");
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(ANSWER_TIMEOUT), 0);
    }
}

}  // namespace
