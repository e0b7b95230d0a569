#include "board_test_support.h"

namespace {

class MoveTextTest : public BoardTest {
protected:
    struct Texts {
        std::string coord, san, short_san, alt;
    };
    Texts texts(Move m) {
        char a[16], b[16], c[16], d[16];
        move_to_san(pos(), m, a, b, c, d);
        return {a, b, c, d};
    }
    std::string text(Move m) {
        char out[16];
        move_to_text(pos(), pos()->side_to_move, m, out);
        return out;
    }
    Move parsed(const char* input, int expected_result = 1) {
        Move m = 0xBEEF;
        EXPECT_EQ(parse_move(input, &m), expected_result) << input;
        return m;
    }
};

TEST_F(MoveTextTest, CoordinateText) {
    set(START);
    EXPECT_EQ(text(NULL_MOVE), "null");
    EXPECT_EQ(text(mv("e2", "e4")), "e2e4");
    set("4k3/4P3/8/8/8/8/8/4K3 w - -");
    search_control.uci_mode = 1;
    EXPECT_EQ(text(mv("e7", "e8", PROMO_QUEEN)), "e7e8q");
    EXPECT_EQ(text(mv("e7", "e8", PROMO_KNIGHT)), "e7e8n");
    EXPECT_EQ(text(mv("e7", "e8", PROMO_BISHOP)), "e7e8b");
    EXPECT_EQ(text(mv("e7", "e8", PROMO_ROOK)), "e7e8r");
    search_control.uci_mode = 0;
    EXPECT_EQ(text(mv("e7", "e8", PROMO_QUEEN)), "e7e8=Q");
    EXPECT_EQ(text(mv("e7", "e8", PROMO_ROOK)), "e7e8=R");
}

TEST_F(MoveTextTest, CastlingTextFollowsTheChess960Setting) {
    set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    Move short_castle = mv("e1", "g1", CASTLE_SHORT), long_castle = mv("e1", "c1", CASTLE_LONG);
    search_control.chess960 = 1;
    EXPECT_EQ(text(short_castle), "e1h1");
    EXPECT_EQ(text(long_castle), "e1a1");
    EXPECT_EQ(text(mv("e1", "h1", CASTLE_SHORT)), "e1h1");
    search_control.chess960 = 0;
    EXPECT_EQ(text(short_castle), "e1g1");
    EXPECT_EQ(text(mv("e1", "h1", CASTLE_SHORT)), "e1g1");  // destination from the flag
    Texts t = texts(short_castle);
    EXPECT_EQ(t.san, "o-o");
    EXPECT_EQ(t.short_san, "O-O");
    EXPECT_EQ(t.coord, "e1g1");
    EXPECT_EQ(t.alt, "e1h1");
    t = texts(long_castle);
    EXPECT_EQ(t.san, "o-o-o");
    EXPECT_EQ(t.short_san, "O-O-O");
    EXPECT_EQ(t.coord, "e1c1");
    EXPECT_EQ(t.alt, "e1a1");
    search_control.chess960 = 1;
    t = texts(long_castle);
    EXPECT_EQ(t.coord, "e1a1");
    EXPECT_EQ(t.alt, "e1c1");
}

TEST_F(MoveTextTest, SanForms) {
    struct Case {
        const char* fen;
        Move move;
        const char *san, *short_san, *alt;
    };
    const Case cases[] = {
        {START, mv("e2", "e4"), "e4", "", ""},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", mv("e5", "d6"), "exd6", "ed", ""},
        {"3rk3/4P3/8/8/8/8/8/4K3 w - -", mv("e7", "d8", PROMO_KNIGHT), "exd8=N", "ed=N", ""},
        {"8/P6k/8/8/8/8/8/4K3 w - -", mv("a7", "a8", PROMO_ROOK), "a8=R", "", ""},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", mv("a7", "a8", PROMO_ROOK), "a8=R+", "", ""},
        // Knights b1 and f3 both reach d2: file.
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", mv("b1", "d2"), "Nbd2", "Nbd2", "N1d2"},
        // Knights b1 and b3: rank.
        {"4k3/8/8/8/8/1N6/8/1N2K3 w - -", mv("b1", "d2"), "N1d2", "Nbd2", "N1d2"},
        // A lone rook, capturing.
        {"4k3/8/8/8/8/8/8/r3K2R w - -", mv("h1", "h8"), "Rh8+", "Rhh8+", "R1h8+"},
        {"4k3/8/8/8/8/8/8/r3K2R b - -", mv("a1", "e1"), "Rxe1", "Raxe1", "R1xe1"},
        // Three queens on a1, a3, c1 reaching b2... and c3 reaching b2 via
        // the diagonal: file and rank needed for Qa1.
        {"8/7k/8/8/8/Q1Q5/8/Q1Q4K w - -", mv("a1", "b2"), "Qa1b2", "Qab2", "Q1b2"},
        {"8/7k/8/8/8/Q1Q5/8/Q1Q4K w - -", mv("c3", "b2"), "Qc3b2", "Qcb2", "Q3b2"},
    };
    for (const Case& c : cases) {
        set(c.fen);
        Texts t = texts(c.move);
        EXPECT_EQ(t.san, c.san) << c.fen;
        EXPECT_EQ(t.short_san, c.short_san) << c.fen;
        EXPECT_EQ(t.alt, c.alt) << c.fen;
    }
}

TEST_F(MoveTextTest, CheckMarksAllFourTexts) {
    // Discovered check: the bishop uncovers the rook on the e-file.
    set("4k3/8/8/8/8/8/4B3/4RK2 w - -");
    Texts t = texts(mv("e2", "b5"));
    EXPECT_EQ(t.coord, "e2b5+");
    EXPECT_EQ(t.san, "Bb5+");
    EXPECT_EQ(t.short_san, "Beb5+");
    EXPECT_EQ(t.alt, "B2b5+");
    // A promotion checks with the new piece.
    set("1k6/4P3/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(texts(mv("e7", "e8", PROMO_QUEEN)).san, "e8=Q+");
    EXPECT_EQ(texts(mv("e7", "e8", PROMO_KNIGHT)).san, "e8=N");
    // Castling that checks with the rook.
    set("5k2/8/8/8/8/8/8/4K2R w K -");
    EXPECT_EQ(texts(mv("e1", "g1", CASTLE_SHORT)).san, "o-o+");
    // En passant that opens a line onto the king.
    set("8/8/8/k2pP2R/8/8/8/4K3 w - d6");
    EXPECT_EQ(texts(mv("e5", "d6")).san, "exd6+");
}

TEST_F(MoveTextTest, ParseMoveForms) {
    set("4k3/8/8/3pP3/8/8/8/R3K2R w KQ d6");
    EXPECT_EQ(parsed("exd6"), mv("e5", "d6"));
    EXPECT_EQ(parsed("ed"), mv("e5", "d6"));
    EXPECT_EQ(parsed("e5d6"), mv("e5", "d6"));
    EXPECT_EQ(parsed("O-O"), mv("e1", "g1", CASTLE_SHORT));
    EXPECT_EQ(parsed("0-0"), mv("e1", "g1", CASTLE_SHORT));
    EXPECT_EQ(parsed("o-o-o"), mv("e1", "c1", CASTLE_LONG));
    EXPECT_EQ(parsed("0-0-0"), mv("e1", "c1", CASTLE_LONG));
    EXPECT_EQ(parsed("Rh8+"), mv("h1", "h8"));
    EXPECT_EQ(parsed("Rh8"), mv("h1", "h8"));
    EXPECT_EQ(parsed("Rh8#", 0), NULL_MOVE);  // only '+' is stripped
    EXPECT_EQ(parsed("e5e7", 0), NULL_MOVE);
    EXPECT_EQ(parsed("", 0), NULL_MOVE);
    std::string long_text(5000, 'e');
    EXPECT_EQ(parsed(long_text.c_str(), 0), NULL_MOVE);
    // Illegal: the king walks into the rook's file.
    set("3rk3/8/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(parsed("Kd1", 0), NULL_MOVE);
    EXPECT_EQ(parsed("Ke2"), mv("e1", "e2"));
}

TEST_F(MoveTextTest, ParsePromotions) {
    set("1r2k3/P7/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(parsed("a7a8q"), mv("a7", "a8", PROMO_QUEEN));
    EXPECT_EQ(parsed("a8Q"), mv("a7", "a8", PROMO_QUEEN));
    EXPECT_EQ(parsed("a8=N"), mv("a7", "a8", PROMO_KNIGHT));
    EXPECT_EQ(parsed("a8r"), mv("a7", "a8", PROMO_ROOK));
    EXPECT_EQ(parsed("axb8=B"), mv("a7", "b8", PROMO_BISHOP));
    EXPECT_EQ(parsed("ab=Q+", 1), mv("a7", "b8", PROMO_QUEEN));
    // Without a letter no promotion text matches.
    EXPECT_EQ(parsed("a8", 0), NULL_MOVE);
    // A pawn capture onto the b-file typed as two files.
    set("4k3/8/8/1p6/2P5/8/8/4K3 w - -");
    EXPECT_EQ(parsed("cb"), mv("c4", "b5"));
}

TEST_F(MoveTextTest, AmbiguousInputPrintsAndFails) {
    // Knights b1 and f1 both reach d2.
    set("4k3/8/8/8/8/8/8/1N2KN2 w - -");
    testing::internal::CaptureStdout();
    EXPECT_EQ(parsed("N1d2", 0), NULL_MOVE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambiguous move\n");
    EXPECT_EQ(parsed("Nbd2"), mv("b1", "d2"));
    EXPECT_EQ(parsed("Nfd2"), mv("f1", "d2"));
    EXPECT_EQ(parsed("b1d2"), mv("b1", "d2"));
}

// PGN writers disambiguate among legal moves only: with the c3 knight pinned
// by the a5 bishop, the g1 knight's move to e2 is written "Ne2".
TEST_F(MoveTextTest, SanWithoutThePinnedPiecesDisambiguation) {
    set("4k3/8/8/b7/8/2N5/8/4K1N1 w - -");
    EXPECT_EQ(parsed("Ne2"), mv("g1", "e2"));
    EXPECT_EQ(parsed("Nxe2", 1), mv("g1", "e2"));
    EXPECT_EQ(parsed("Nge2"), mv("g1", "e2"));
    EXPECT_EQ(parsed("Nce2", 0), NULL_MOVE);
    // Unpinned, both knights reach e2 and the text must say which.
    set("4k3/8/8/8/8/2N5/8/4K1N1 w - -");
    testing::internal::CaptureStdout();
    EXPECT_EQ(parsed("Ne2", 0), NULL_MOVE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambiguous move\n");
}

TEST_F(MoveTextTest, EveryLegalMoveReadsBackFromItsSan) {
    const char* fens[] = {
        KIWIPETE,
        "8/7k/8/8/8/Q1Q5/8/Q1Q4K w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "1k6/8/8/8/8/8/1K6/N1N1N3 w - -",
        "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6",
    };
    for (int chess960 = 0; chess960 < 2; chess960++) {
        search_control.chess960 = uint8_t(chess960);
        for (const char* fen : fens) {
            Position* p = set(fen);
            for (Move m : legal_moves(p)) {
                Texts t = texts(m);
                for (const std::string& form : {t.coord, t.san}) {
                    Move back = 0;
                    EXPECT_EQ(parse_move(form.c_str(), &back), 1) << fen << " " << form;
                    EXPECT_EQ(back, m) << fen << " " << form;
                }
            }
        }
    }
}

TEST_F(MoveTextTest, KingTakesRookInBothChess960Settings) {
    for (int chess960 = 0; chess960 < 2; chess960++) {
        search_control.chess960 = uint8_t(chess960);
        Position* p = set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
        EXPECT_EQ(parsed("e1h1"), mv("e1", "g1", CASTLE_SHORT)) << chess960;
        EXPECT_EQ(parsed("e1g1"), mv("e1", "g1", CASTLE_SHORT)) << chess960;
        EXPECT_EQ(parsed("e1a1"), mv("e1", "c1", CASTLE_LONG)) << chess960;
        EXPECT_EQ(parsed("e1c1"), mv("e1", "c1", CASTLE_LONG)) << chess960;
        // The position command's reader makes castling of both spellings.
        EXPECT_EQ(move_from_coordinates(p, "e1h1"), mv("e1", "h1", CASTLE_SHORT));
        EXPECT_EQ(move_from_coordinates(p, "e1g1"), mv("e1", "g1", CASTLE_SHORT));
        EXPECT_EQ(move_from_coordinates(p, "e1a1"), mv("e1", "a1", CASTLE_LONG));
        EXPECT_EQ(move_from_coordinates(p, "e1f1"), mv("e1", "f1"));
        // Chess960: king b1, rook a1, O-O-O written king-takes-rook.
        p = set("4k3/8/8/8/8/8/8/RK6 w Q -");
        EXPECT_EQ(parsed("b1a1"), mv("b1", "c1", CASTLE_LONG)) << chess960;
        EXPECT_EQ(move_from_coordinates(p, "b1a1"), mv("b1", "a1", CASTLE_LONG));
    }
}

TEST_F(MoveTextTest, CoordinateReaderRejectsMalformedText) {
    Position* p = set(START);
    EXPECT_EQ(move_from_coordinates(p, "e2"), NULL_MOVE);
    EXPECT_EQ(move_from_coordinates(p, "e9e4"), NULL_MOVE);
    EXPECT_EQ(move_from_coordinates(p, "z2e4"), NULL_MOVE);
    EXPECT_EQ(move_from_coordinates(p, "e2e4"), mv("e2", "e4"));
    set("4k3/P7/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(move_from_coordinates(p, "a7a8n"), mv("a7", "a8", PROMO_KNIGHT));
    EXPECT_EQ(move_from_coordinates(p, "a7a8b"), mv("a7", "a8", PROMO_BISHOP));
}

}  // namespace
