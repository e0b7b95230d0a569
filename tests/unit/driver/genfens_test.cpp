// Opening generation for data-generation workloads: legal, playable, varied
// positions, the same for the same seed, from books of EPD lines or PGN games.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/chess960_setup.h"
#include "driver/genfens.h"
#include "driver/opening_lines.h"
#include "driver/uci_parse.h"
#include "unit/search/search_fixture.h"

namespace {

std::string fixture(const char* name) { return std::string(ORLO_FIXTURE_DIR) + "/" + name; }

std::vector<std::string> generate(long count, uint64_t seed, const std::vector<OpeningLine>& book, bool chess960) {
    GenfensRequest request;
    request.count = count;
    request.seed = seed;
    std::vector<std::string> fens;
    search_control.chess960 = chess960 ? 1 : 0;
    generate_openings(request, book, chess960, [&](const char* fen) { fens.push_back(fen); });
    search_control.chess960 = 0;
    return fens;
}

int legal_move_count(Position* pos) {
    MoveEntry* end = gen_all(pos);
    int n = 0;
    for (MoveEntry* m = gen_all_start(pos); m < end; ++m) n += is_legal(pos, pos->side_to_move, m->move);
    return n;
}

std::string field(const std::string& fen, int index) {
    size_t at = 0;
    for (int i = 0; i < index; i++) at = fen.find(' ', at) + 1;
    return fen.substr(at, fen.find(' ', at) - at);
}

// Every position can be set up, the side that just moved is not in check,
// the side to move has a move, and no position comes twice.
void expect_legal_and_varied(const std::vector<std::string>& fens, bool chess960) {
    std::set<std::string> distinct(fens.begin(), fens.end());
    EXPECT_EQ(distinct.size(), fens.size());
    search_control.chess960 = chess960 ? 1 : 0;
    for (const std::string& fen : fens) {
        ASSERT_TRUE(fen_is_safe(fen.c_str())) << fen;
        Position* pos = &game_thread->pos;
        set_position(pos, fen.c_str());
        const int mover = pos->side_to_move ^ 1;
        EXPECT_EQ(square_attacked(pos, pos->king_sq[mover], pos->side_to_move), 0) << fen;
        EXPECT_GT(legal_move_count(pos), 0) << fen;
    }
    search_control.chess960 = 0;
}

class GenfensTest : public SearchTest {};

TEST_F(GenfensTest, SameSeedSamePositionsAllLegal) {
    const std::vector<OpeningLine> no_book;
    for (bool chess960 : {false, true}) {
        SCOPED_TRACE(chess960 ? "Chess960" : "standard");
        const std::vector<std::string> first = generate(24, 7, no_book, chess960);
        ASSERT_EQ(first.size(), 24u);
        EXPECT_EQ(generate(24, 7, no_book, chess960), first);
        EXPECT_NE(generate(24, 8, no_book, chess960), first);
        expect_legal_and_varied(first, chess960);
    }
}

TEST_F(GenfensTest, Chess960StartsFromRandomSetupsWithFileLetterCastling) {
    const std::vector<std::string> fens = generate(24, 3, {}, true);
    int other_back_ranks = 0;
    for (const std::string& fen : fens) {
        const std::string castling = field(fen, 2);
        EXPECT_EQ(castling.find_first_not_of("ABCDEFGHabcdefgh-"), std::string::npos) << fen;
        const std::string white_rank = field(fen, 0).substr(field(fen, 0).rfind('/') + 1);
        other_back_ranks += white_rank != "RNBQKBNR";
    }
    EXPECT_GT(other_back_ranks, 20);
}

// Both fixture books hold only positions without queens (one EPD line has
// no kings and is passed over); a few random plies cannot bring a queen back.
TEST_F(GenfensTest, PositionsComeFromTheBook) {
    for (const char* name : {"genfens_book.epd", "genfens_book.pgn"}) {
        SCOPED_TRACE(name);
        std::vector<OpeningLine> book;
        ASSERT_TRUE(read_opening_lines(fixture(name).c_str(), &book));
        const std::vector<std::string> fens = generate(16, 5, book, false);
        ASSERT_EQ(fens.size(), 16u);
        EXPECT_EQ(generate(16, 5, book, false), fens);
        expect_legal_and_varied(fens, false);
        for (const std::string& fen : fens) EXPECT_EQ(field(fen, 0).find_first_of("Qq"), std::string::npos) << fen;
    }
}

TEST(OpeningLines, EpdLinesAndPgnGames) {
    std::vector<OpeningLine> lines;
    parse_opening_lines("\xEF\xBB\xBFrnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5;\n"
                        "no position here\n"
                        "[Event \"a\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 {x} Kd7 (1... Ke7) 2. e5! $1 *\n"
                        "[Event \"b\"]\n\n1.d4 d5 2.c4 1-0\n"
                        "\n1. Nf3 *\n",
                        &lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_TRUE(lines[0].moves.empty());
    EXPECT_EQ(lines[1].fen, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(lines[1].moves, (std::vector<std::string>{"e4", "Kd7", "e5"}));
    EXPECT_EQ(lines[2].fen, "");
    EXPECT_EQ(lines[2].moves, (std::vector<std::string>{"d4", "d5", "c4"}));
    EXPECT_EQ(lines[3].moves, (std::vector<std::string>{"Nf3"}));
}

TEST(Genfens, CommandWords) {
    struct Case {
        const char* args;
        bool ok;
        long count;
        uint64_t seed;
        const char* book;
    } cases[] = {
        {"20 seed 1 book None", true, 20, 1, ""},
        {"5 seed 42 book /data/book.epd extra words", true, 5, 42, "/data/book.epd"},
        {"5 book none seed 9", true, 5, 9, ""},
        {"3", true, 3, 0, ""},
        {"", false, 0, 0, ""},
        {"0 seed 1", false, 0, 0, ""},
        {"-4 seed 1", false, 0, 0, ""},
        {"many seed 1", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        GenfensRequest r;
        std::string reason;
        EXPECT_EQ(parse_genfens(c.args, &r, &reason), c.ok) << c.args;
        if (!c.ok) {
            EXPECT_FALSE(reason.empty()) << c.args;
            continue;
        }
        EXPECT_EQ(r.count, c.count) << c.args;
        EXPECT_EQ(r.seed, c.seed) << c.args;
        EXPECT_EQ(r.book, c.book) << c.args;
    }
}

TEST(Chess960Setup, NumberingOfTheSetups) {
    char rank[9];
    struct Case {
        int number;
        const char* rank;
    } cases[] = {{0, "BBQNNRKR"}, {518, "RNBQKBNR"}, {959, "RKRNNQBB"}};
    for (const Case& c : cases) {
        chess960_back_rank(c.number, rank);
        EXPECT_STREQ(rank, c.rank) << c.number;
    }
    std::set<std::string> all;
    for (int n = 0; n < CHESS960_SETUP_COUNT; n++) {
        chess960_back_rank(n, rank);
        const std::string r = rank;
        all.insert(r);
        const size_t b1 = r.find('B'), b2 = r.rfind('B'), k = r.find('K');
        EXPECT_NE(b1 % 2, b2 % 2) << r;  // bishops on both colours
        EXPECT_LT(r.find('R'), k) << r;  // the king between the rooks
        EXPECT_GT(r.rfind('R'), k) << r;
    }
    EXPECT_EQ(all.size(), size_t(CHESS960_SETUP_COUNT));
}

}  // namespace
