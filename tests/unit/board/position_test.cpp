#include "board_test_support.h"

namespace {

class PositionTest : public BoardTest {};

TEST_F(PositionTest, StartPositionFields) {
    Position* p = set(START);
    EXPECT_EQ(p->castling, 15);
    EXPECT_EQ(p->castle_rook[0], sq("h1"));
    EXPECT_EQ(p->castle_rook[1], sq("a1"));
    EXPECT_EQ(p->castle_rook[2], sq("h8"));
    EXPECT_EQ(p->castle_rook[3], sq("a8"));
    EXPECT_EQ(p->phase_units[WHITE], 32);
    EXPECT_EQ(p->phase_units[BLACK], 32);
    const int32_t sig = 8 + 2 * 16 + 2 * 256 + 2 * 4096 + 65536;
    EXPECT_EQ(p->material_sig[WHITE], sig);
    EXPECT_EQ(p->material_sig[BLACK], sig);
    EXPECT_EQ(p->king_sq[WHITE], sq("e1"));
    EXPECT_EQ(p->king_sq[BLACK], sq("e8"));
    EXPECT_EQ(p->ep_square, NO_SQUARE);
    EXPECT_EQ(p->side_to_move, WHITE);
    EXPECT_EQ(p->pieces[0], 0xFFFFull);
    EXPECT_EQ(p->pieces[8], 0xFFFFull << 48);
    EXPECT_EQ(p->pieces[W_KNIGHT], square_bit(sq("b1")) | square_bit(sq("g1")));
    EXPECT_EQ(p->pieces[7], 0u);
    EXPECT_EQ(p->pieces[15], 0u);
    EXPECT_EQ(p->board[sq("d8")], B_QUEEN);
    EXPECT_EQ(p->castle_path_mask[0], square_bit(sq("f1")) | square_bit(sq("g1")));
    EXPECT_EQ(p->castle_path_mask[1], square_bit(sq("b1")) | square_bit(sq("c1")) | square_bit(sq("d1")));
    EXPECT_EQ(p->castle_clear_mask[3], square_bit(sq("e8")) | square_bit(sq("a8")));
    EXPECT_EQ(p->thread, td_);
}

TEST_F(PositionTest, FenRoundTrips) {
    const char* fens[] = {
        START,
        KIWIPETE,
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6",
        "4k3/8/8/8/8/8/8/4K2R b K -",
    };
    for (const char* fen : fens) EXPECT_EQ(fen_of(set(fen)), fen);
}

TEST_F(PositionTest, BlanksBeforeThePlacementAreSkipped) {
    EXPECT_EQ(fen_of(set((std::string("   ") + KIWIPETE).c_str())), KIWIPETE);
    EXPECT_EQ(perft(set((std::string(" ") + START).c_str()), 1), 20u);
}

TEST_F(PositionTest, CountersAreRule50AndHalfMovesSinceSetUp) {
    Position* p = set(START);
    EXPECT_EQ(fen_of(p, 1), std::string(START) + " 0 0");
    make_move(p, mv("e2", "e4"));
    EXPECT_EQ(fen_of(p, 1), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    set(START);
    make_move(p, mv("g1", "f3"));
    EXPECT_EQ(fen_of(p, 1), "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");
}

TEST_F(PositionTest, SettingUpResetsTheGameState) {
    Position* p = set(START);
    make_move(p, mv("e2", "e4"));
    set("4k3/8/8/8/8/8/8/4K3 w - - 12 40");  // counters are not read
    set("4k3/8/8/8/8/8/8/4K3 w - - 12 40");
    EXPECT_EQ(td_->game_ply, 0);
    EXPECT_EQ(td_->ply, 1);
    EXPECT_EQ(td_->last_move, 0);
    EXPECT_EQ(p->rule50, 0);
    EXPECT_EQ(p->moved_squares, 0u);
}

struct CastlingCase {
    const char* fen;
    int castling;
    int rooks[4];  // castle_rook in right order; 64 = not granted
};

TEST_F(PositionTest, CastlingFields) {
    const CastlingCase cases[] = {
        // File letters on the standard start.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha -", 15, {sq("h1"), sq("a1"), sq("h8"), sq("a8")}},
        // Chess960 start with the rook files named.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", 15, {sq("h1"), sq("f1"), sq("h8"), sq("f8")}},
        // KQkq letters in a Chess960 position.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", 15, {sq("g1"), sq("b1"), sq("g8"), sq("b8")}},
        // King off its back rank: no white rights.
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq -", 12, {64, 64, sq("h8"), sq("a8")}},
        // Two white rooks east of the king: no white O-O.
        {"4k3/8/8/8/8/8/8/R3K1RR w KQ -", 2, {64, sq("a1"), 64, 64}},
        // No rook at all on the side asked for.
        {"4k3/8/8/8/8/8/8/4K2R w Q -", 0, {64, 64, 64, 64}},
        // A file letter gives only the side; rook lies on the other file.
        {"4k3/8/8/8/8/8/8/4K1R1 w H -", 1, {sq("g1"), 64, 64, 64}},
        {"4k3/8/8/8/8/8/8/4K3 w - -", 0, {64, 64, 64, 64}},
    };
    for (const auto& c : cases) {
        Position* p = set(c.fen);
        EXPECT_EQ(p->castling, c.castling) << c.fen;
        for (int i = 0; i < 4; i++) EXPECT_EQ(p->castle_rook[i], c.rooks[i]) << c.fen << " right " << i;
    }
}

TEST_F(PositionTest, Chess960PathMaskCoversKingAndRookPaths) {
    // King b1, rook a1: O-O-O lands king c1, rook d1.
    Position* p = set("4k3/8/8/8/8/8/8/RK5R w KQ -");
    EXPECT_EQ(p->castle_path_mask[1], square_bit(sq("c1")) | square_bit(sq("d1")));
    // King b1, rook h1: everything from c1 to g1.
    EXPECT_EQ(p->castle_path_mask[0], 0x7Cull);
    // King g1 with rook h1: only f1 must be empty.
    p = set("4k3/8/8/8/8/8/8/6KR w K -");
    EXPECT_EQ(p->castle_path_mask[0], square_bit(sq("f1")));
}

TEST_F(PositionTest, EnPassantSquareIsKeptAndHashed) {
    Position* with_ep = set("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(with_ep->ep_square, sq("e3"));  // no black pawn can capture
    uint64_t key = with_ep->key;
    Position* without = set("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_NE(without->key, key);
    EXPECT_EQ(without->key ^ key, zobrist[0][sq("e3")] & ~(uint64_t(1) << 32));
}

TEST_F(PositionTest, ImpossibleEnPassantSquaresAreDropped) {
    const char* fens[] = {
        "4k3/8/8/8/4P3/8/8/4K3 w - e3",   // white to move: e3 cannot be black's target
        "4k3/8/8/8/8/8/8/4K3 b - e3",     // no pawn passed e3
        "4k3/8/8/8/4P3/4N3/8/4K3 b - e3", // e3 occupied
        "4k3/8/8/8/4P3/8/8/4K3 b - e4",   // wrong rank
        "4k3/8/8/8/4P3/8/8/4K3 b - 33",   // no file
    };
    for (const char* fen : fens) {
        Position* p = set(fen);
        EXPECT_EQ(p->ep_square, NO_SQUARE) << fen;
        uint64_t key = p->key;
        compute_keys(p);
        EXPECT_EQ(p->key, key);
    }
}

TEST_F(PositionTest, SideToMoveIsBit32OfTheKey) {
    const char* fens[] = {START, KIWIPETE, "8/8/8/8/8/8/8/8 w - -", "4k3/8/8/8/8/8/8/4K3 w - -"};
    for (const char* fen : fens) {
        std::string white = fen, black = fen;
        black[black.find(" w ")] = ' ';
        black.replace(black.find(" w "), 3, " b ");
        EXPECT_EQ((set(white.c_str())->key >> 32) & 1, 0u) << fen;
        EXPECT_EQ((set(black.c_str())->key >> 32) & 1, 1u) << fen;
    }
}

TEST_F(PositionTest, ComputeKeysCoversPawnsOnlyInPawnKey) {
    Position* p = set("4k3/8/8/3p4/8/8/8/4K2N w - -");
    uint64_t expected = zobrist[B_PAWN][sq("d5")];
    EXPECT_EQ(p->pawn_key, expected);
    uint64_t key = zobrist[B_KING][sq("e8")] ^ zobrist[W_KING][sq("e1")] ^ zobrist[W_KNIGHT][sq("h1")] ^
                   zobrist[B_PAWN][sq("d5")] ^ zobrist[0][0];
    EXPECT_EQ(p->key, key & ~(uint64_t(1) << 32));
}

TEST_F(PositionTest, MalformedPlacementStaysOnTheBoard) {
    const char* fens[] = {
        "rnbqkbnrrrrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",       // twelve files
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/PPPPPPPP/QQ w - -",   // ten ranks
        "88888888/k7/8/8/8/8/8/7K w - -",
        "9k/8/8/8/8/8/8/K7 w - -",
        "", " ", "////////////////", "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
    };
    for (const char* fen : fens) {
        Position* p = set(fen);
        Bitboard union_of_white = 0, union_of_black = 0;
        for (int t = 1; t <= 6; t++) {
            union_of_white |= p->pieces[t];
            union_of_black |= p->pieces[8 + t];
        }
        EXPECT_EQ(p->pieces[0], union_of_white) << fen;
        EXPECT_EQ(p->pieces[8], union_of_black) << fen;
        for (int s = 0; s < 64; s++) {
            int code = p->board[s];
            if (code) {
                EXPECT_TRUE(p->pieces[code] & square_bit(s)) << fen;
            } else {
                EXPECT_FALSE((p->pieces[0] | p->pieces[8]) & square_bit(s)) << fen;
            }
        }
        EXPECT_EQ(p->pieces[7], 0u);
        EXPECT_EQ(p->pieces[15], 0u);
        EXPECT_EQ(p->thread, td_);
        // Generation and a perft must be safe on whatever came out.
        perft(p, 2);
    }
    Position* p = set("rnbqkbnrrrrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    EXPECT_EQ(fen_of(p), START);
}

TEST_F(PositionTest, MissingKingLeavesKingSquareEmpty) {
    Position* p = set("8/8/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(p->king_sq[BLACK], NO_SQUARE);
    EXPECT_EQ(perft(p, 1), 5u);
}

TEST_F(PositionTest, PrintBoardShowsFenPictureAndSide) {
    Position* p = set("4k3/8/8/8/8/8/4p3/4K3 b - -");
    testing::internal::CaptureStdout();
    print_board(p);
    std::string out = testing::internal::GetCapturedStdout();
    const char* expected =
        "4k3/8/8/8/8/8/4p3/4K3 b - - 0 0\n"
        "  - + - + k + - +\n"
        "  + - + - + - + -\n"
        "  - + - + - + - +\n"
        "  + - + - + - + -\n"
        "  - + - + - + - +\n"
        "  + - + - + - + -\n"
        "  - + - + o + - +\n"
        "  + - + - K - + -\n"
        "black\n\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
