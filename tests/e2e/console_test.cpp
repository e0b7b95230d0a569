// The console command interpreter through the real binary started with -c.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

const std::string START_BOARD = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0";
const std::string AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const std::string AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";

// A console session in its own directory, past the start-up board.
class Console {
public:
    explicit Console(const std::string& cwd, std::vector<std::string> extra = {}) : dir_(cwd), p_(args(extra), cwd) {
        ready_ = !p_.wait_for(START_BOARD, 60).empty();
    }
    ~Console() {
        p_.send("quit");
        p_.wait_exit(10);
    }
    bool ready() const { return ready_; }
    void send(const std::string& line) { p_.send(line); }
    // The next line starting with prefix; every line read on the way is kept.
    std::string expect(const std::string& prefix, double timeout = 20) {
        return p_.wait_for(prefix, timeout, &seen_);
    }
    // Sends a marker command and collects what came before its answer.
    std::vector<std::string> lines_until_marker() {
        seen_.clear();
        p_.send("set level 1 1 0");
        p_.wait_for("set level to 1 moves", 20, &seen_);
        return seen_;
    }
    EngineProcess& process() { return p_; }

private:
    static std::vector<std::string> args(const std::vector<std::string>& extra) {
        std::vector<std::string> a = {"-c"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::string dir_;
    EngineProcess p_;
    bool ready_ = false;
    std::vector<std::string> seen_;
};

TEST(Console, TypedMoveIsPlayedAndAnswered) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("e4");
    EXPECT_EQ(c.expect("1. move"), "1. move e4");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
    c.send("e5");
    EXPECT_EQ(c.expect("1. move"), "1. move e5");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4_E5);
    c.send("move Nf3");
    EXPECT_EQ(c.expect("2. move"), "2. move Nf3");
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3");
}

TEST(Console, UnreadableMoveChangesNothing) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("e5");  // white to move: no pawn can reach e5
    EXPECT_EQ(c.expect("invalid: "), "invalid: a1a1");
    c.send("bd");
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
}

TEST(Console, UndoAndRedoWalkTheGameRecord) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("undo");  // nothing to take back at the start
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
    c.send("e4");
    c.send("e5");
    EXPECT_EQ(c.expect(AFTER_E4_E5), AFTER_E4_E5);
    c.send("undo");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
    c.send("[");
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
    c.send("]");
    EXPECT_EQ(c.expect("1"), "1. move e2e4");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
    c.send("]");
    EXPECT_EQ(c.expect("1"), "1... move e7e5");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4_E5);
    c.send("]");  // the record ends here: only the board
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4_E5);
    // A new move after taking back ends the old continuation.
    c.send("undo");
    c.send("d5");
    EXPECT_EQ(c.expect("1. move"), "1. move d5");
    c.expect("rnbqkbnr/");
    c.send("]");
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
}

TEST(Console, FenNewAndBoard) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(c.expect("4k3/"), "4k3/8/8/8/8/8/8/4K2R w K - 0 0");
    std::vector<std::string> picture;
    for (int i = 0; i < 9; i++) {
        std::string line;
        ASSERT_TRUE(c.process().read_line(line));
        picture.push_back(line);
    }
    EXPECT_EQ(picture[0], "  - + - + k + - +");
    EXPECT_EQ(picture[7], "  + - + - K - + R");
    EXPECT_EQ(picture[8], "white");
    c.send("bd");
    EXPECT_EQ(c.expect("4k3/"), "4k3/8/8/8/8/8/8/4K2R w K - 0 0");
    c.send("new");
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
}

TEST(Console, SetCommands) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("set level 40 5:00 2");
    EXPECT_EQ(c.expect("set level"), "set level to 40 moves in 300.00 seconds, inc 2.00");
    c.send("set level 0 90 0.5");
    EXPECT_EQ(c.expect("set level"), "set level to 0 moves in 90.00 seconds, inc 0.50");
    c.send("set target_nps 50000");
    EXPECT_EQ(c.expect("target_nps"), "target_nps set to 50000");
    c.send("set LMP_depth 4");
    EXPECT_EQ(c.expect("LMP_depth"), "LMP_depth set to 4");
    c.send("set ponder 1");
    EXPECT_EQ(c.expect("ponder"), "ponder set to 1");
    c.send("set nonsense 5");  // ignored
    c.send("set ss 0");
    EXPECT_EQ(c.expect("selectivity"), "selectivity set to OFF");
    c.send("lmr");
    EXPECT_EQ(c.expect("NMP_depth="), "NMP_depth= 99");
    EXPECT_EQ(c.expect("LMR_depth="), "LMR_depth= 99");
    c.send("set ss 1");
    EXPECT_EQ(c.expect("set default"), "set default personality");
    c.send("lmr");
    EXPECT_TRUE(starts_with(c.expect("SEP_depth="), "SEP_depth= 8,"));
    EXPECT_EQ(c.expect("NMP_depth="), "NMP_depth= 3");
    EXPECT_TRUE(starts_with(c.expect("LMP_depth="), "LMP_depth= 8,"));
    EXPECT_EQ(c.expect("LMR_depth="), "LMR_depth= 3");
}

TEST(Console, SaveAppendsOneGameEachTime) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("e4");
    c.send("e5");
    c.send("Nf3");
    c.expect("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2");
    c.send("save");
    c.send("save");
    c.send("bd");  // saving leaves the position as it was
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3");
    const std::string game = "[Event \"Unknown\"]\ne4 e5 Nf3 \n\n";
    EXPECT_EQ(read_text_file(dir.file("tmp.pgn")), game + game);
}

TEST(Console, LoadTheFirstGame) {
    ScratchDir dir;
    write_text_file(dir.file("games.pgn"),
                    "[Event \"first\"]\n[White \"Anna\"]\n\n1. d4 d5 {a comment\nover two lines} 2. c4 *\n\n"
                    "[Event \"second\"]\n\n1. e4 e5 *\n");
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("load games.pgn");
    EXPECT_EQ(c.expect("loading"), "loading games.pgn, tag ");
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 3");
    // A saved game reads back.
    c.send("save");
    c.send("new");
    c.expect(START_BOARD);
    c.send("load tmp.pgn");
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 3");
}

TEST(Console, LoadChoosesTheGameByText) {
    ScratchDir dir;
    write_text_file(dir.file("games.pgn"),
                    "[Event \"first\"]\n[White \"Anna\"]\n\n1. d4 d5 {a comment\nover two lines} 2. c4 *\n\n"
                    "[Event \"second\"]\n[White \"Boris\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n"
                    "1. e4 Kd7 2. Kf2 Ke6 *\n\n"
                    "[Event \"third\"]\n[White \"Clara\"]\n\n1. e4 Zz9 e5 *\n");
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("load games.pgn Boris");
    EXPECT_EQ(c.expect("loading"), "loading games.pgn, tag Boris");
    EXPECT_EQ(c.expect("8/"), "8/8/4k3/8/4P3/8/5K2/8 w - - 3 4");
    c.send("jump 2");  // back to the start of the record, then two half-moves
    EXPECT_EQ(c.expect("8/"), "8/3k4/8/8/4P3/8/8/4K3 w - - 1 2");
    c.send("]");
    EXPECT_EQ(c.expect("2"), "2. move e1f2");
    EXPECT_EQ(c.expect("8/"), "8/3k4/8/8/4P3/8/5K2/8 b - - 2 3");
    c.send("jump 99");  // as far as the record goes
    EXPECT_EQ(c.expect("8/"), "8/8/4k3/8/4P3/8/5K2/8 w - - 3 4");
    c.send("load games.pgn Clara");
    EXPECT_EQ(c.expect("can't parse"), "can't parse move 'Zz9'");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
    c.send("load missing.pgn");
    EXPECT_EQ(c.expect("loading"), "loading missing.pgn, tag ");
    c.send("bd");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
}

TEST(Console, BoardEditor) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("edit");
    EXPECT_EQ(c.expect("."), ".                    end edit");
    EXPECT_EQ(c.expect("#"), "#                    clear board");
    EXPECT_EQ(c.expect("w "), "w  Pa2 Pb2 Kc2       white, pieces");
    EXPECT_EQ(c.expect("b "), "b  Pa7 Pb7 Kc7       black, pieces");
    c.send("#");
    c.send("w Ke1 Rh1");
    c.send("b Ke8");
    c.send(".");
    EXPECT_EQ(c.expect("4k3/"), "4k3/8/8/8/8/8/8/4K2R b K - 0 0");
    // The edited position plays: black king moves, then white castles.
    c.send("Kd8");
    EXPECT_EQ(c.expect("1. move"), "1. move Kd8");
    c.send("o-o");
    EXPECT_EQ(c.expect("1. move"), "1. move o-o");
    EXPECT_EQ(c.expect("3k4/"), "3k4/8/8/8/8/8/8/5RK1 b - - 0 2");
}

TEST(Console, EditorSurvivesBadInput) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("edit");
    c.send("w Qd1 Xe4 Pz9 Kh1");  // X leaves e4 empty, z9 ends the line
    c.send("b Ka9");               // ends at once
    c.send("nonsense line");
    c.send("w " + std::string(300, 'Q'));
    c.send(".");
    // The start position keeps its other pieces; Qd1 is rewritten, e4 emptied.
    EXPECT_EQ(c.expect("rnbqkbnr/"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 0");
    c.send("edit");
    c.send("#");
    c.send("w Pe4");
    c.send(".");
    EXPECT_EQ(c.expect("8/"), "8/8/8/8/4P3/8/8/8 w - - 0 0");
    // No kings: searches and move-path counts are refused, moves are not read.
    c.send("perft 2");
    EXPECT_EQ(c.expect("position has no king"), "position has no king");
    c.send("go 3");
    EXPECT_EQ(c.expect("position has no king"), "position has no king");
    c.send("e5");
    EXPECT_TRUE(starts_with(c.expect("invalid: "), "invalid: "));
    c.send("new");
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
}

TEST(Console, PerftCountsLegalMovePaths) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    const std::pair<int, int> cases[] = {{1, 20}, {2, 400}, {3, 8902}, {0, 1}};
    for (const auto& [depth, count] : cases) {
        c.send("perft " + std::to_string(depth));
        std::string line = c.expect("visited ");
        EXPECT_TRUE(starts_with(line, "visited " + std::to_string(count) + " nodes in ")) << line;
    }
}

TEST(Console, SearchThenPrincipalVariation) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("pv");  // an empty table has no line
    EXPECT_EQ(c.expect("PV:"), "PV: ");
    EXPECT_EQ(c.expect("rnbqkbnr/"), START_BOARD);
    c.send("fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    c.expect("6k1/");
    c.send("go 3");
    std::string result = c.expect("move= ", 60);
    EXPECT_TRUE(starts_with(result, "move= a1a8, ")) << result;
    // The root itself is not stored, its children are: after a move of the
    // first search the table continues the line.
    c.send("new");
    c.send("go 4");
    result = c.expect("move= ", 60);
    ASSERT_TRUE(starts_with(result, "move= ")) << result;
    std::string best = result.substr(6, result.find(',') - 6);
    c.send(best);
    c.expect("1. move");
    std::string after = c.expect("rnbqkbnr/");
    c.send("pv");
    std::string line = c.expect("PV:");
    EXPECT_GT(line.size(), std::string("PV: ").size()) << line;
    c.expect("");  // the empty line after it, then the board at the end of the line
    c.send("bd");  // the line was taken back
    EXPECT_EQ(c.expect(after), after);
}

TEST(Console, EngineMovesAndGetFromTestSuite) {
    ScratchDir dir;
    write_text_file(dir.file("test.epd"),
                    "; id \"mate\" in a comment does not count\n"
                    "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8; id \"mate\";\n");
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("get mate");
    EXPECT_EQ(c.expect("6k1/5ppp/8/8/8/8/8/R5K1 w - - bm"), "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8; id \"mate\";");
    EXPECT_EQ(c.expect("6k1/"), "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 0");
    c.send("set depth 3");
    c.send("mv");  // the engine plays its move on the board
    EXPECT_TRUE(starts_with(c.expect("move= ", 60), "move= a1a8, "));
    EXPECT_EQ(c.expect("R5k1/"), "R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1");
    c.send("get nothing");  // an empty line, the board unchanged
    EXPECT_EQ(c.expect("R5k1/"), "R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1");
}

TEST(Console, DisplaysDoNotDisturbThePosition) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("e4");
    c.expect(AFTER_E4);
    c.send("ev");
    EXPECT_EQ(c.expect("last move was"), "last move was 1. e2e4");
    EXPECT_TRUE(starts_with(c.expect("nne= "), "nne= "));
    c.send("sp");
    c.send("swap");
    c.send("book");
    c.send("tag");
    c.send("trace 0");
    c.send("set debug 1");
    c.send("bd");
    EXPECT_EQ(c.expect("last move was"), "last move was 1. e2e4");
    EXPECT_EQ(c.expect("rnbqkbnr/"), AFTER_E4);
}

TEST(Console, SwapListsAttackedPieces) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    // The knight on d5 is attacked by the pawn on e4 and defended by nothing.
    c.send("fen 4k3/8/8/3n4/4P3/8/8/4K3 w - -");
    c.send("swap");
    EXPECT_EQ(c.expect("sq= "), "sq= d5, swap1=  350");
    c.send("fen 4k3/8/8/3n4/4P3/8/8/4K3 b - -");  // black to move changes nothing here
    c.send("swap");
    EXPECT_EQ(c.expect("sq= "), "sq= d5, swap1=  350");
}

TEST(Console, HelpListsEachCommandOnOneLine) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("help");
    std::vector<std::string> lines = c.lines_until_marker();
    lines.pop_back();  // the marker's answer
    // The help begins with "new"; the start-up board may come before it.
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return starts_with(l, "new "); });
    ASSERT_NE(first, lines.end());
    lines.erase(lines.begin(), first);
    for (const char* command : {"new", "fen", "mv", "go", "self", "undo", "load", "save", "edit", "perft", "set",
                                "bench", "genfens", "uci", "quit", "help"}) {
        const std::regex entry(std::string("^") + command + "[ ,].*[a-z].*");
        int found = 0;
        for (const auto& l : lines) found += std::regex_match(l, entry);
        EXPECT_EQ(found, 1) << command;
    }
    // One line each: no line continues another.
    for (const auto& l : lines) EXPECT_NE(l.substr(0, 1), " ") << l;
    EXPECT_EQ(count_prefix(lines, "invalid"), 0);
}

TEST(Console, UciSwitchesModesForGood) {
    ScratchDir dir;
    Console c(dir.path());
    ASSERT_TRUE(c.ready());
    c.send("uci");
    EXPECT_EQ(c.expect("uciok"), "uciok");
    c.send("isready");
    EXPECT_EQ(c.expect("readyok"), "readyok");
}

}  // namespace
