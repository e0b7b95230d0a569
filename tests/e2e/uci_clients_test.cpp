// The engine as GUIs, analysis scripts and match runners drive it: limits
// that belong to one go only, a legal bestmove for every go, lines that end
// with the game, searchmoves, go mate, the wdl output and option values that
// name files which cannot be opened.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/driver_session.h"
#include "e2e/referee.h"

using driver_e2e::Referee;
using driver_e2e::Session;
using driver_e2e::TempDir;

namespace {

constexpr double SEARCH_TIMEOUT = 60.0;   // generous: the sanitizer builds run these too

std::vector<std::string> until_bestmove(Session& s) {
    std::vector<std::string> seen;
    s.engine.wait_for("bestmove", SEARCH_TIMEOUT, &seen);
    return seen;
}

std::string last_with(const std::vector<std::string>& lines, const std::string& text) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->find(text) != std::string::npos) return *it;
    return "";
}

// The number after `key` in a line, -1 when the key is missing.
long number_after(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + " ");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + key.size() + 2));
}

std::string move_of(const std::string& bestmove_line) {
    std::string rest = bestmove_line.substr(std::string("bestmove ").size());
    return rest.substr(0, rest.find(' '));
}

// Knight moves out and back: no capture, no pawn move, the start position again and again.
std::string knight_shuffle(int plies) {
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < plies; i++) moves += std::string(" ") + cycle[i % 4];
    return moves;
}

// The target time the engine logs for its last search ("trg_time= 0.400 sec").
std::string last_target_time(const TempDir& dir) {
    std::string found;
    for (const std::string& line : dir.read_lines("orlo.log")) {
        size_t at = line.find("trg_time= ");
        if (at != std::string::npos) found = line.substr(at + 10);
    }
    return found;
}

// Runs the searches one after the other in a fresh engine with a log; returns
// the lines of the last one and leaves its target time in *target.
std::vector<std::string> run_searches(const std::vector<std::string>& gos, std::string* target) {
    TempDir dir;
    Session s({"-hash", "1"}, dir.path);
    EXPECT_TRUE(s.ready());
    s.exchange({"setoption name Log value true", "position startpos"});
    std::vector<std::string> lines;
    for (const std::string& go : gos) {
        s.engine.send(go);
        lines = until_bestmove(s);
    }
    s.exchange({});
    *target = last_target_time(dir);
    return lines;
}

// Each go starts from fresh limits: the second search of every pair runs as
// it would in an engine that never saw the first.
TEST(UciClients, LimitsOfOneGoDoNotLeakIntoTheNext) {
    struct Case {
        const char* first;
        const char* second;
        int min_depth;   // the second search gets at least this deep
    } cases[] = {
        {"go depth 1", "go movetime 400", 3},
        {"go depth 0", "go wtime 4000 btime 4000", 2},
        {"go depth -1", "go wtime 4000 btime 4000", 2},
        {"go nodes 50", "go depth 5", 5},
        {"go mate 3 movetime 100", "go depth 4", 4},
        {"go wtime 1000 btime 1000 winc 5000 binc 5000", "go wtime 1000 btime 1000", 0},
        {"go movestogo 1 wtime 8000 btime 8000", "go wtime 8000 btime 8000", 0},
        {"go movetime 50", "go wtime 3000 btime 3000 winc 100 binc 100", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        std::string after_first, alone;
        std::vector<std::string> lines = run_searches({c.first, c.second}, &after_first);
        run_searches({c.second}, &alone);
        EXPECT_EQ(after_first, alone);
        EXPECT_NE(after_first, "");
        ASSERT_FALSE(lines.empty());
        Referee referee;
        referee.set("startpos");
        EXPECT_TRUE(referee.is_legal_move(move_of(lines.back()))) << lines.back();
        EXPECT_GE(number_after(last_with(lines, "info depth"), "depth"), c.min_depth);
    }
}

// A scripted session of the kind GUIs and hostile users produce. Every go
// ends in exactly one bestmove; it is legal in the position of the go, or
// "0000" exactly when there is no legal move; every line the engine shows can
// be played out without running past the end of the game, and the last one
// starts with the best move.
TEST(UciClients, EveryGoOfAHostileSequenceEndsInOneLegalBestmove) {
    struct Step {
        std::vector<std::string> before;   // sent before the go; a position command is followed
        std::string go;
        std::vector<std::string> after;    // sent at once after the go
    };
    const std::string knights_96 = "position startpos moves" + knight_shuffle(96);
    const std::string knights_101 = "position startpos moves" + knight_shuffle(101);
    const std::vector<Step> steps = {
        {{"position startpos"}, "go depth 0", {}},
        {{"position startpos moves e2e4"}, "go depth -3", {}},
        {{"position startpos"}, "go nodes 0", {}},
        {{"position startpos moves e2e4 e7e5"}, "go movetime 1", {}},
        {{"position startpos"}, "go infinite", {"stop"}},
        {{"position startpos"}, "go wtime 0 btime 0", {}},
        {{"position startpos moves g1f3"}, "go wtime 2000 btime 2000", {"stop", "stop", "isready"}},
        {{"position fen R5k1/5ppp/8/8/8/8/8/6K1 b - -"}, "go depth 5", {}},
        {{"position fen 7k/5Q2/6K1/8/8/8/8/8 b - -"}, "go wtime 1000 btime 1000", {}},
        {{"position fen 7k/5Q2/6K1/8/8/8/8/8 b - -"}, "go infinite", {"stop"}},
        {{knights_96}, "go depth 8", {}},
        {{knights_101}, "go depth 6", {}},
        {{knights_101}, "go wtime 1000 btime 1000", {}},
        {{"position startpos"}, "go searchmoves zz e2e5 depth 3", {}},
        {{"position startpos"}, "go depth 3 searchmoves a2a3", {}},
        {{"position startpos"}, "go ponder wtime 1000 btime 1000", {"stop"}},
        {{"position startpos moves d2d4"}, "go ponder movetime 100", {"ponderhit"}},
        {{"ucinewgame", "position startpos moves e2e4 zz d7d5"}, "go depth 2", {}},
        {{"setoption name MultiPV value 3", "position startpos"}, "go depth 4", {}},
        {{"setoption name Threads value 3", "position startpos moves e2e4"}, "go movetime 200", {}},
        {{"setoption name MultiPV value 1", "setoption name Threads value 1",
          "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -"},
         "go mate 1", {}},
        {{"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -"}, "go infinite", {"stop"}},
        {{"position fen 4k3/8/8/3q4/8/8/8/3RK3 w - -"}, "go nodes 1", {}},
    };
    Session s;
    ASSERT_TRUE(s.ready());
    Referee referee;
    for (const Step& step : steps) {
        SCOPED_TRACE((step.before.empty() ? "" : step.before.back().substr(0, 60)) + " / " + step.go);
        for (const std::string& line : step.before) {
            s.engine.send(line);
            if (line.rfind("position", 0) == 0) referee.set_from_command(line);
        }
        s.engine.send(step.go);
        for (const std::string& line : step.after) s.engine.send(line);
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        const std::string best = lines.back();
        ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << best;
        const std::vector<std::string> legal = referee.legal_moves();
        const std::string move = move_of(best);
        if (legal.empty()) {
            EXPECT_EQ(move, "0000");
        } else {
            EXPECT_TRUE(referee.is_legal_move(move)) << best;
        }
        std::string last_pv_line;
        for (const std::string& line : lines) {
            if (line.rfind("info", 0) != 0 || line.find(" pv ") == std::string::npos) continue;
            EXPECT_EQ(referee.judge_line(driver_e2e::pv_of(line)), "") << line;
            last_pv_line = line;
        }
        if (!last_pv_line.empty()) { EXPECT_EQ(driver_e2e::pv_of(last_pv_line)[0], move) << last_pv_line; }
        // No second answer follows.
        std::vector<std::string> rest = s.exchange({});
        EXPECT_EQ(driver_e2e::line_starting(rest, "bestmove"), "");
    }
}

TEST(UciClients, SearchmovesLimitTheRootMoves) {
    struct Case {
        const char* position;
        bool chess960;
        int multipv;
        const char* go;
        std::vector<std::string> allowed;   // empty: every legal move
        int lines;                           // lines of the last depth
    } cases[] = {
        {"position startpos", false, 5, "go depth 4 searchmoves e2e4 d2d4", {"e2e4", "d2d4"}, 2},
        {"position startpos", false, 1, "go depth 3 searchmoves a2a3 e2e5 zz", {"a2a3"}, 1},
        {"position startpos", false, 3, "go depth 3 searchmoves e2e5 e7e5", {}, 3},
        {"position fen 1k6/8/8/8/8/8/8/RK5R w KQ -", true, 2, "go depth 3 searchmoves b1h1 b1a1", {"b1h1", "b1a1"}, 2},
        {"position fen 1k6/8/8/8/8/8/8/RK5R w KQ -", true, 1, "go depth 3 searchmoves b1h1", {"b1h1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.go);
        Session s;
        ASSERT_TRUE(s.ready());
        s.exchange({"setoption name MultiPV value " + std::to_string(c.multipv),
                    std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false"), c.position});
        Referee referee;
        referee.chess960(c.chess960);
        referee.set_from_command(c.position);
        std::vector<std::string> allowed = c.allowed.empty() ? referee.legal_moves() : c.allowed;
        s.engine.send(c.go);
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        const std::string best = move_of(lines.back());
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), best), allowed.end()) << lines.back();
        std::set<int> numbers;
        for (const std::string& line : lines) {
            if (line.rfind("info", 0) != 0 || line.find(" pv ") == std::string::npos) continue;
            const std::string first = driver_e2e::pv_of(line)[0];
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), first), allowed.end()) << line;
            const long final_depth = number_after(c.go, "depth");
            if (number_after(line, "depth") == final_depth) numbers.insert(int(std::max(1L, number_after(line, "multipv"))));
        }
        EXPECT_EQ(int(numbers.size()), c.lines);
    }
}

// The search ends once the mate is proven: no stop is needed.
TEST(UciClients, GoMateAnswersWithTheMateWithoutAStop) {
    struct Case {
        const char* fen;
        const char* go;
        const char* score;
        const char* best;
    } cases[] = {
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - -", "go mate 2", "score mate 2 ", "bestmove a1a6"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "go mate 1", "score mate 1 ", "bestmove a1a8"},
    };
    Session s;
    ASSERT_TRUE(s.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        s.engine.send(std::string("position fen ") + c.fen);
        s.engine.send(c.go);
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(c.best, 0), 0u) << lines.back();
        EXPECT_NE(last_with(lines, "info depth").find(c.score), std::string::npos);
    }
}

// UCI_ShowWDL: every line with a score carries "wdl W D L" in permille from
// the side to move's view, summing to 1000; a mate is certain.
TEST(UciClients, ShowWdlAddsChancesToEveryScore) {
    enum Expect { NO_WDL, BALANCED, WINNING, LOSING };
    struct Case {
        bool on;
        const char* fen;
        Expect expect;
        const char* last;   // text of the last info line, empty: not checked
    } cases[] = {
        {false, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", NO_WDL, ""},
        {true, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", BALANCED, ""},
        {true, "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", WINNING, ""},
        {true, "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", LOSING, ""},
        {true, "6k1/5ppp/8/8/8/8/8/R5K1 w - -", WINNING, "score mate 1 wdl 1000 0 0 "},
        {true, "7k/8/6KQ/8/8/8/8/8 b - -", LOSING, "score mate -1 wdl 0 0 1000 "},
    };
    Session s;
    ASSERT_TRUE(s.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + (c.on ? " on" : " off"));
        s.exchange({std::string("setoption name UCI_ShowWDL value ") + (c.on ? "true" : "false"), "ucinewgame",
                    std::string("position fen ") + c.fen});
        s.engine.send("go depth 5");
        std::vector<std::string> lines = until_bestmove(s);
        int scored = 0;
        for (const std::string& line : lines) {
            if (line.find(" score ") == std::string::npos) continue;
            scored++;
            const long w = number_after(line, "wdl");
            if (c.expect == NO_WDL) {
                EXPECT_EQ(w, -1) << line;
                continue;
            }
            size_t at = line.find(" wdl ");
            ASSERT_NE(at, std::string::npos) << line;
            int win = 0, draw = 0, loss = 0;
            ASSERT_EQ(sscanf(line.c_str() + at, " wdl %d %d %d", &win, &draw, &loss), 3) << line;
            EXPECT_EQ(win + draw + loss, 1000) << line;
            EXPECT_TRUE(win >= 0 && draw >= 0 && loss >= 0) << line;
            if (c.expect == BALANCED) {
                EXPECT_LT(std::abs(win - loss), 300) << line;
                EXPECT_GT(draw, 100) << line;
            }
            if (c.expect == WINNING) { EXPECT_GT(win, 800) << line; }
            if (c.expect == LOSING) { EXPECT_GT(loss, 800) << line; }
        }
        EXPECT_GT(scored, 0);
        if (c.last[0]) { EXPECT_NE(last_with(lines, " score ").find(c.last), std::string::npos); }
    }
}

// A network file that cannot be opened is reported and the engine goes on,
// with the network it had, or at start-up with the built-in one.
TEST(UciClients, NetworkFileThatCannotBeOpenedKeepsTheEngineRunning) {
    TempDir dir;
    const std::string config = dir.write("missing_net.cfg", "NN_File = /no/such/file\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> commands;
    } cases[] = {
        {{"-hash", "1"}, {"setoption name NN_File value /no/such/file"}},
        {{"-hash", "1", "-cfg", config}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? "-cfg" : "setoption");
        Session s(c.args);
        ASSERT_TRUE(s.ready());
        std::vector<std::string> seen = s.exchange(c.commands);
        seen.insert(seen.begin(), s.startup_lines.begin(), s.startup_lines.end());
        EXPECT_TRUE(driver_e2e::contains_line_with(seen, "info string can't open /no/such/file"));
        s.engine.send("position startpos");
        s.engine.send("go depth 3");
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
        EXPECT_NE(last_with(lines, "info depth 3 ").find(" score cp "), std::string::npos);
        s.engine.send("quit");
        EXPECT_EQ(s.engine.wait_exit(), 0);
    }
}

// The console's trace file cannot be created (a directory has its name):
// tracing stays off and the engine plays on.
TEST(UciClients, TraceFileThatCannotBeCreatedLeavesTracingOff) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path + "/trace.txt").c_str(), 0755), 0);
    EngineProcess console({"-c", "-hash", "1"}, dir.path);
    ASSERT_NE(console.wait_for("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", SEARCH_TIMEOUT), "");
    console.send("trace 3");
    EXPECT_EQ(console.wait_for("can't create trace.txt"), "can't create trace.txt, tracing is off");
    console.send("e4");
    EXPECT_EQ(console.wait_for("1. move"), "1. move e4");
    console.send("quit");
    EXPECT_EQ(console.wait_exit(), 0);
}


// A one-entry Polyglot book: the start position answered by e2e4.
std::string start_position_book() {
    const uint64_t key = 0x463B96181691FC9CULL;
    const uint16_t e2e4 = 4 | (3 << 3) | (4 << 6) | (1 << 9);   // to file, to row, from file, from row
    std::string entry;
    for (int shift = 56; shift >= 0; shift -= 8) entry += char((key >> shift) & 0xFF);
    entry += char(e2e4 >> 8);
    entry += char(e2e4 & 0xFF);
    entry += std::string("\x00\x01", 2);           // weight 1
    entry += std::string(4, '\0');                  // learn
    return entry;
}

// A book move is played without a search, yet match runners read the score
// of the last info line (fastchess warns when there is none): the move comes
// with an ordinary info line, wdl included when asked for.
TEST(UciClients, BookMoveComesWithAScoredInfoLine) {
    TempDir dir;
    const std::string book = dir.write("start.bin", start_position_book());
    for (bool wdl : {false, true}) {
        SCOPED_TRACE(wdl ? "wdl on" : "wdl off");
        Session s;
        ASSERT_TRUE(s.ready());
        s.exchange({"setoption name OwnBook value true", "setoption name OwnBook_File value " + book,
                    std::string("setoption name UCI_ShowWDL value ") + (wdl ? "true" : "false"), "position startpos"});
        s.engine.send("go wtime 10000 btime 10000");
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(move_of(lines.back()), "e2e4");
        const std::string info = last_with(lines, " score ");
        EXPECT_EQ(info.rfind("info depth 0 score cp 0", 0), 0u) << info;
        EXPECT_NE(info.find(" pv e2e4"), std::string::npos) << info;
        int win = 0, draw = 0, loss = 0;
        const size_t at = info.find(" wdl ");
        if (wdl) {
            ASSERT_NE(at, std::string::npos) << info;
            ASSERT_EQ(sscanf(info.c_str() + at, " wdl %d %d %d", &win, &draw, &loss), 3);
            EXPECT_EQ(win + draw + loss, 1000);
        } else {
            EXPECT_EQ(at, std::string::npos) << info;
        }
    }
}


// Lines end where the rules end the game, also where the engine's own
// bookkeeping differs from them: a double step leaves an en-passant square
// that no pawn can take (the position still repeats), castling does not
// restart the fifty-move count, and a FEN's half-move counter counts. The
// move to search is forced with searchmoves; the line must stop right after
// it, with no ponder move.
TEST(UciClients, LinesEndWhereTheRulesEndTheGame) {
    struct Case {
        const char* name;
        std::string setup;                // "startpos" or "fen ..."
        std::vector<std::string> moves;   // the game from there
        std::string last;                 // the move that ends it
    };
    Referee referee;
    // 99 half-moves after the last pawn move, castling among them.
    std::vector<std::string> fifty = {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"};
    referee.set("startpos", fifty);
    while (fifty.size() < 2 + 99) {
        const std::string m = referee.fresh_quiet_move();
        ASSERT_TRUE(!m.empty() && referee.play(m));
        fifty.push_back(m);
    }
    const std::string fiftieth = referee.fresh_quiet_move();
    ASSERT_FALSE(fiftieth.empty());
    const std::vector<Case> cases = {
        {"threefold through an en-passant square no pawn can take", "startpos",
         {"e2e4", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8"}, "f3g1"},
        {"fifty moves counted across castling", "startpos", fifty, fiftieth},
        {"fifty moves counted from the FEN's counter", "fen 4k3/8/8/8/8/8/8/R3K3 w - - 97 80", {"a1a2", "e8d8"},
         "a2a1"},
    };
    Session s;
    ASSERT_TRUE(s.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        referee.set(c.setup == "startpos" ? c.setup : c.setup.substr(4), c.moves);
        ASSERT_FALSE(referee.game_over());
        ASSERT_TRUE(referee.play(c.last));
        ASSERT_TRUE(referee.game_over());   // the fixture ends the game as meant
        std::string position = "position " + c.setup + " moves";
        for (const std::string& m : c.moves) position += " " + m;
        s.exchange({"ucinewgame", position});
        s.engine.send("go depth 6 searchmoves " + c.last);
        std::vector<std::string> lines = until_bestmove(s);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "bestmove " + c.last);
        int shown = 0;
        for (const std::string& line : lines) {
            if (line.rfind("info", 0) != 0 || line.find(" pv ") == std::string::npos) continue;
            EXPECT_EQ(driver_e2e::pv_of(line), std::vector<std::string>{c.last}) << line;
            shown++;
        }
        EXPECT_GT(shown, 0);
    }
}

}  // namespace
