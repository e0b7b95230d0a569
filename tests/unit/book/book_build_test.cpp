#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "book_test_support.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class BookBuildTest : public BookTest {
protected:
    void write_text(const char* name, const std::string& text) {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }

    // Runs the builder inside the scratch directory; returns its output.
    std::string build(const std::string& pgn) {
        EXPECT_EQ(chdir(dir.c_str()), 0);
        testing::internal::CaptureStdout();
        book_build(pgn.c_str());
        return testing::internal::GetCapturedStdout();
    }

    // Plays the moves from the start and returns the position's book moves.
    std::vector<RawEntry> entries_after(const std::vector<RawEntry>& book, const std::vector<const char*>& moves) {
        set_fen(START);
        for (const char* text : moves) {
            Move m = NULL_MOVE;
            EXPECT_EQ(parse_move(text, &m), 1) << text;
            make_move(pos, m);
        }
        uint64_t k = book_key(pos);
        std::vector<RawEntry> out;
        for (const RawEntry& e : book)
            if (e.key == k) out.push_back(e);
        return out;
    }
};

std::string game(const char* result, const char* movetext, const char* extra_tags = "") {
    std::string g = "[Event \"t\"]\n[White \"a\"]\n[Black \"b\"]\n[Result \"";
    g += result;
    g += "\"]\n";
    g += extra_tags;
    g += "\n";
    g += movetext;
    g += "\n\n";
    return g;
}

std::string repeated(int times, const std::string& text) {
    std::string out;
    for (int i = 0; i < times; i++) out += text;
    return out;
}

TEST_F(BookBuildTest, BuiltBookReadsBackWithTheGamesMoves) {
    // Four white wins with comments, a variation, NAGs, move numbers of both
    // kinds and castling written with zeros.
    const char* white_wins =
        "1. e4 {best by test} e5 2. Nf3 (2. f4 exf4) Nc6 $1 3. Bc4 Bc5\n"
        "4. 0-0 Nf6 5. d3 { a comment\n spanning ( lines } d6 1-0";
    std::string pgn = "\xEF\xBB\xBF" + repeated(4, game("1-0", white_wins));
    write_text("games.pgn", pgn);
    std::string out = build(path("games.pgn"));
    EXPECT_NE(out.find(" Creating file tmp_book.bin from games in " + path("games.pgn") + "\n"), std::string::npos) << out;
    // Ten half-moves per game, one node each (the result token adds nothing).
    EXPECT_NE(out.find("\nngames= 4, nmoves= 10\ndone\n\n"), std::string::npos) << out;

    std::vector<RawEntry> book = read_book_file(path("tmp_book.bin"));
    // Only the winner's moves reach the score of 10 with three wins: 5 white moves.
    ASSERT_EQ(book.size(), 5u);
    for (size_t i = 1; i < book.size(); i++) EXPECT_LT(book[i - 1].key, book[i].key);
    for (const RawEntry& e : book) EXPECT_EQ(e.weight, 16);  // 4 wins * 4

    auto castling = entries_after(book, {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5"});
    ASSERT_EQ(castling.size(), 1u);
    EXPECT_EQ(castling[0].move, polyglot_move("e1", "h1"));

    // Probing gives the same moves back, castling as castling.
    struct {
        std::vector<const char*> path;
        Move expected;
    } probes[] = {
        {{}, make_move_word(square_of("e2"), square_of("e4"))},
        {{"e4", "e5"}, make_move_word(square_of("g1"), square_of("f3"))},
        {{"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5"}, make_move_word(square_of("e1"), square_of("g1"), CASTLE_SHORT)},
        {{"e4"}, NULL_MOVE},  // the loser's moves stay out
    };
    for (const auto& p : probes) {
        entries_after(book, p.path);
        EXPECT_EQ(probe(path("tmp_book.bin")), p.expected) << p.path.size();
    }
}

TEST_F(BookBuildTest, ScoresScaleAndSortPerPosition) {
    // From the start: e4 four wins, d4 three wins and two losses, c4 three wins
    // and a draw, Nf3 two wins (too few wins), the rest lost.
    std::string pgn = repeated(4, game("1-0", "1. e4 e5")) + repeated(3, game("1-0", "1. d4 d5")) +
                      repeated(2, game("0-1", "1. d4 d5")) + repeated(3, game("1-0", "1. c4 c5")) +
                      game("1/2-1/2", "1. c4 c5") + repeated(2, game("1-0", "1. Nf3 Nf6"));
    write_text("scores.pgn", pgn);
    build(path("scores.pgn"));
    std::vector<RawEntry> book = read_book_file(path("tmp_book.bin"));
    auto start = entries_after(book, {});
    ASSERT_EQ(start.size(), 2u);  // d4 scores 12 - 4 = 8: out
    EXPECT_EQ(start[0].move, polyglot_move("e2", "e4"));
    EXPECT_EQ(start[0].weight, 16);
    EXPECT_EQ(start[1].move, polyglot_move("c2", "c4"));
    EXPECT_EQ(start[1].weight, 13);
    auto after_d4 = entries_after(book, {"d4"});
    ASSERT_EQ(after_d4.size(), 0u);  // d5 won twice only
}

TEST_F(BookBuildTest, UnusableGamesContributeNothing) {
    std::string pgn =
        game("*", "1. e4 e5 *") +                                              // unknown result
        game("1-0", "1. e4 e5 2. Qh5 Kxx7 3. Qxf7 1-0") +                       // stops at the bad move
        game("1-0", "1. d4 d5 1-0", "[FEN \"nbbrknrq/pppppppp/8/8/8/8/PPPPPPPP/NBBRKNRQ w KQkq - 0 1\"]\n"
                                    "[SetUp \"1\"]\n[Variant \"fischerandom\"]\n") +  // Chess960 start
        "[Event \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n[Result \"1-0\"]\n\n1. Kb1 1-0\n\n" +  // set-up before Result
        game("1-0", "1. c4 c5 1-0", "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n");
    write_text("mixed.pgn", pgn);
    std::string out = build(path("mixed.pgn"));
    // e4 e5 Qh5 from the second game and c4 c5 from the standard FEN game.
    EXPECT_NE(out.find("ngames= 5, nmoves= 5\n"), std::string::npos) << out;
}

TEST_F(BookBuildTest, OnlyTheFirst36HalfMovesOfAGameCount) {
    // Eight knight round trips (32 half-moves) then e4 as half-move 33; with
    // nine round trips e4 would be half-move 37.
    const std::string trip = "Nf3 Nf6 Ng1 Ng8 ";
    std::string pgn = repeated(3, game("1-0", (repeated(9, trip) + "e4 e5 1-0").c_str())) +
                      repeated(3, game("1-0", (repeated(8, trip) + "d4 d5 1-0").c_str()));
    write_text("long.pgn", pgn);
    build(path("long.pgn"));
    std::vector<RawEntry> book = read_book_file(path("tmp_book.bin"));
    std::set<uint16_t> start_moves;
    for (const RawEntry& e : entries_after(book, {})) start_moves.insert(e.move);
    EXPECT_EQ(start_moves.count(polyglot_move("d2", "d4")), 1u);
    EXPECT_EQ(start_moves.count(polyglot_move("e2", "e4")), 0u);
    EXPECT_EQ(start_moves.count(polyglot_move("g1", "f3")), 1u);
}

TEST_F(BookBuildTest, MissingPgnWritesNothing) {
    std::string out = build(path("none.pgn"));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(file_exists(path("tmp_book.bin")));
}

TEST_F(BookBuildTest, SharedPgnShapesAreRead) {
    struct {
        const char* file;
        bool expect_moves;
    } cases[] = {
        {"utf8-bom.pgn", false},  // two games without moves, the first behind a byte-order mark
        {"chessbase-empty-line.pgn", true},
        {"uci-moves.pgn", true},
        {"engine-games-8s-a.pgn", true},
        {"cutechess-fischerrandom.pgn", false},  // Chess960 starts: nothing from the normal position
    };
    for (const auto& c : cases) {
        std::string pgn = std::string(ORLO_DATA_DIR) + "/pgn/" + c.file;
        if (!data_present(pgn)) GTEST_SKIP() << "shared data absent: " << pgn;
        std::string out = build(pgn);
        size_t at = out.find("ngames= ");
        ASSERT_NE(at, std::string::npos) << c.file << ": " << out;
        int games = 0, moves = 0;
        ASSERT_EQ(sscanf(out.c_str() + at, "ngames= %d, nmoves= %d", &games, &moves), 2) << out;
        EXPECT_GT(games, 0) << c.file;
        if (strcmp(c.file, "utf8-bom.pgn") == 0) {
            EXPECT_EQ(games, 2);
        }
        EXPECT_EQ(moves > 0, c.expect_moves) << c.file << ": " << out;
        std::vector<RawEntry> book = read_book_file(path("tmp_book.bin"));
        for (size_t i = 1; i < book.size(); i++) EXPECT_LE(book[i - 1].key, book[i].key) << c.file;
    }
}

}  // namespace
