#include <algorithm>

#include "board_test_support.h"

namespace {

class MovegenTest : public BoardTest {
protected:
    bool has(const std::vector<MoveEntry>& list, Move m) {
        return std::any_of(list.begin(), list.end(), [&](const MoveEntry& e) { return e.move == m; });
    }
    const MoveEntry* find(const std::vector<MoveEntry>& list, Move m) {
        for (const auto& e : list)
            if (e.move == m) return &e;
        return nullptr;
    }
};

TEST_F(MovegenTest, StartPositionOrder) {
    Position* p = set(START);
    std::vector<MoveEntry> list = pseudo_moves(p);
    std::vector<Move> expected;
    for (int f = 0; f < 8; f++) expected.push_back(make_move_word(8 + f, 16 + f));
    for (int f = 0; f < 8; f++) expected.push_back(make_move_word(8 + f, 24 + f));
    expected.push_back(mv("b1", "a3"));
    expected.push_back(mv("b1", "c3"));
    expected.push_back(mv("g1", "f3"));
    expected.push_back(mv("g1", "h3"));
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_EQ(list[i].move, expected[i]) << i;
        EXPECT_TRUE(is_legal(p, WHITE, list[i].move));
        EXPECT_EQ(list[i].captured, EMPTY);
    }
    EXPECT_EQ(list[0].piece, W_PAWN);
    EXPECT_EQ(list[16].piece, W_KNIGHT);
}

TEST_F(MovegenTest, ListPlacementAcrossPlies) {
    Position* p = set(START);
    MoveEntry* end = gen_all(p);
    SearchStackEntry* s = td_->stack;
    EXPECT_EQ(s[1].list_start, &td_->move_buffer[1]);
    EXPECT_EQ(s[1].current, s[1].list_start);
    EXPECT_EQ(end, s[1].list_start + 20);
    EXPECT_EQ(end->move, END_OF_LIST);
    EXPECT_EQ(s[2].list_start, end + 1);
    EXPECT_EQ(s[3].list_start, end + 2);
    make_move(p, mv("e2", "e4"));
    MoveEntry* end2 = gen_all(p);
    EXPECT_EQ(td_->stack[2].current, end + 1);
    EXPECT_EQ(end2, end + 1 + 20);
    EXPECT_EQ(td_->stack[3].list_start, end2 + 1);
}

TEST_F(MovegenTest, EnPassantAmongPawnCapturesEvenInCheck) {
    // Black has just played d7-d5.
    Position* p = set("4k3/8/8/3pP3/8/8/r7/4K3 w - d6");
    ASSERT_EQ(p->ep_square, sq("d6"));
    std::vector<MoveEntry> list = pseudo_moves(p);
    const MoveEntry* ep = find(list, mv("e5", "d6"));
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->captured, EMPTY);
    EXPECT_EQ(ep->piece, W_PAWN);
    // In check along the first rank: captures are narrowed to the checker,
    // en passant stays in the list (and is_legal removes it).
    p = set("4k3/8/8/3pP3/8/8/8/r3K3 w - d6");
    EXPECT_TRUE(has(pseudo_moves(p), mv("e5", "d6")));
    MoveEntry* end = gen_captures(p, WHITE, td_->move_buffer + 100, sq("a1"));
    std::vector<MoveEntry> narrowed(td_->move_buffer + 100, end);
    EXPECT_TRUE(has(narrowed, mv("e5", "d6")));
    EXPECT_FALSE(is_legal(p, WHITE, mv("e5", "d6")));
}

TEST_F(MovegenTest, PromotionsQueenFirstPushAndCaptures) {
    Position* p = set("4k2r/6P1/8/8/8/8/8/4K3 w - -");
    MoveEntry* end = gen_promotions(p, WHITE, 1, td_->move_buffer + 10);
    std::vector<MoveEntry> list(td_->move_buffer + 10, end);
    ASSERT_EQ(list.size(), 8u);
    const uint16_t order[4] = {PROMO_QUEEN, PROMO_KNIGHT, PROMO_BISHOP, PROMO_ROOK};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(list[i].move, mv("g7", "g8", order[i]));
        EXPECT_EQ(list[4 + i].move, mv("g7", "h8", order[i]));
        EXPECT_EQ(list[4 + i].captured, B_ROOK);
    }
    end = gen_promotions(p, WHITE, 0, td_->move_buffer + 10);
    EXPECT_EQ(end - (td_->move_buffer + 10), 2);
    // Black promotes downward, from the a-file only toward b.
    p = set("4k3/8/8/8/8/8/p7/1N2K3 b - -");
    end = gen_promotions(p, BLACK, 0, td_->move_buffer + 10);
    ASSERT_EQ(end - (td_->move_buffer + 10), 2);
    EXPECT_EQ(td_->move_buffer[10].move, mv("a2", "a1", PROMO_QUEEN));
    EXPECT_EQ(td_->move_buffer[11].move, mv("a2", "b1", PROMO_QUEEN));
}

TEST_F(MovegenTest, SeventhRankPushesAndQuietsSplit) {
    Position* p = set("4k3/8/3P4/8/8/8/8/4K3 w - -");
    std::vector<MoveEntry> list = pseudo_moves(p);
    EXPECT_EQ(list[0].move, mv("d6", "d7"));
    MoveEntry* end = gen_quiets(p, WHITE, td_->move_buffer + 100, NO_SQUARE);
    std::vector<MoveEntry> quiets(td_->move_buffer + 100, end);
    EXPECT_FALSE(has(quiets, mv("d6", "d7")));
}

TEST_F(MovegenTest, EvasionTargetNarrowsQuietMoves) {
    // Rook a1 checks the king on e1 along the rank; blocks on b1, c1, d1.
    Position* p = set("4k3/8/8/8/8/8/3PPP2/r1N1K2B w - -");
    MoveEntry* start = td_->move_buffer + 100;
    MoveEntry* end = gen_quiets(p, WHITE, start, sq("a1"));
    std::vector<MoveEntry> quiets(start, end);
    for (const auto& e : quiets) {
        int to = move_to(e.move);
        if (piece_type(e.piece) != KING) {
            EXPECT_TRUE(Between[sq("a1")][sq("e1")] & square_bit(to)) << e.move;
        }
    }
    EXPECT_TRUE(has(quiets, mv("c1", "b3")) == false);
    EXPECT_TRUE(has(quiets, mv("h1", "d5")) == false);
    end = gen_captures(p, WHITE, start, sq("a1"));
    std::vector<MoveEntry> captures(start, end);
    EXPECT_FALSE(has(captures, mv("c1", "a2")));
}

TEST_F(MovegenTest, CastlingGeneratedThroughCheckButNotLegal) {
    // King in check by the e8 rook.
    Position* p = set("4r1k1/8/8/8/8/8/8/R3K2R w KQ -");
    std::vector<MoveEntry> list = pseudo_moves(p);
    EXPECT_TRUE(has(list, mv("e1", "g1", CASTLE_SHORT)));
    EXPECT_TRUE(has(list, mv("e1", "c1", CASTLE_LONG)));
    EXPECT_FALSE(is_legal(p, WHITE, mv("e1", "g1", CASTLE_SHORT)));
    // f1 attacked: O-O illegal, O-O-O fine.
    p = set("5rk1/8/8/8/8/8/8/R3K2R w KQ -");
    EXPECT_FALSE(is_legal(p, WHITE, mv("e1", "g1", CASTLE_SHORT)));
    EXPECT_TRUE(is_legal(p, WHITE, mv("e1", "c1", CASTLE_LONG)));
    // b1 attacked: O-O-O is still legal, the king does not cross b1.
    p = set("1r4k1/8/8/8/8/8/8/R3K2R w KQ -");
    EXPECT_TRUE(is_legal(p, WHITE, mv("e1", "c1", CASTLE_LONG)));
    // A blocked path generates nothing.
    p = set("4k3/8/8/8/8/8/8/RN2K1NR w KQ -");
    list = pseudo_moves(p);
    EXPECT_FALSE(has(list, mv("e1", "g1", CASTLE_SHORT)));
    EXPECT_FALSE(has(list, mv("e1", "c1", CASTLE_LONG)));
}

TEST_F(MovegenTest, Chess960CastlingWalks) {
    // King already on g1: the walk is that one square.
    Position* p = set("6k1/8/8/8/8/8/8/6KR w K -");
    Move castle = mv("g1", "g1", CASTLE_SHORT);
    EXPECT_TRUE(has(pseudo_moves(p), castle));
    EXPECT_TRUE(is_legal(p, WHITE, castle));
    p = set("6k1/8/8/8/8/8/8/2r3KR w K -");
    EXPECT_FALSE(is_legal(p, WHITE, castle));  // g1 itself attacked
    // The rook leaving b1 uncovers c1 for the a1 rook: castling would land
    // the king in check.
    p = set("4k3/8/8/8/8/8/8/rR2K3 w Q -");
    ASSERT_EQ(p->castle_rook[1], sq("b1"));
    Move long_castle = mv("e1", "c1", CASTLE_LONG);
    EXPECT_TRUE(has(pseudo_moves(p), long_castle));
    EXPECT_FALSE(is_legal(p, WHITE, long_castle));
    // The king-takes-rook spelling is tested by the destination, too.
    EXPECT_FALSE(is_legal(p, WHITE, mv("e1", "b1", CASTLE_LONG)));
}

TEST_F(MovegenTest, EnPassantExposingTheKingIsIllegal) {
    Position* p = set("8/8/8/KPp4r/8/8/8/7k w - c6");
    ASSERT_EQ(p->ep_square, sq("c6"));
    EXPECT_TRUE(has(pseudo_moves(p), mv("b5", "c6")));
    EXPECT_FALSE(is_legal(p, WHITE, mv("b5", "c6")));
    EXPECT_TRUE(is_legal(p, WHITE, mv("b5", "b6")));
}

TEST_F(MovegenTest, IsLegalBasics) {
    Position* p = set("4k3/8/8/8/8/8/4R3/4K3 b - -");
    EXPECT_FALSE(is_legal(p, BLACK, NULL_MOVE));
    EXPECT_FALSE(is_legal(p, BLACK, mv("e8", "e7")));   // into the rook's file
    EXPECT_TRUE(is_legal(p, BLACK, mv("e8", "d8")));
    p = set("4k3/4r3/8/8/8/8/4R3/4K3 b - -");
    EXPECT_FALSE(is_legal(p, BLACK, mv("e7", "d7")));   // pinned
    EXPECT_TRUE(is_legal(p, BLACK, mv("e7", "e2")));    // takes the pinner
    EXPECT_TRUE(is_legal(p, BLACK, mv("e7", "e5")));
    // The captured piece no longer attacks.
    p = set("4k3/8/8/8/8/8/3q4/4K3 w - -");
    EXPECT_TRUE(is_legal(p, WHITE, mv("e1", "d2")));
    p = set("4k3/8/8/8/8/2b5/3q4/4K3 w - -");
    EXPECT_FALSE(is_legal(p, WHITE, mv("e1", "d2")));
}

// Walks the tree two plies deep from positions full of pins, en-passant
// chances and castling; wherever the side to move is not in check the short
// test must agree with the full one on every generated move.
TEST_F(MovegenTest, LegalityOutOfCheckAgreesWithTheFullTest) {
    const char* fens[] = {
        KIWIPETE,
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",                 // en passant along the king's rank
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "8/8/8/KPp4r/8/8/8/7k w - c6",                          // en passant exposing the king
        "7k/6b1/8/3PpP2/8/8/1K6/8 w - e6",                      // the taken pawn, not the taker, on the king's line
        "4k3/4r3/8/b7/8/2B5/4R3/4K3 w - -",                     // pinned on a file and a diagonal
    };
    int compared = 0;
    for (const char* fen : fens) {
        Position* p = set(fen);
        auto check_all = [&](const std::string& context) {
            const int side = p->side_to_move;
            if (square_attacked(p, p->king_sq[side], side ^ 1)) return;
            for (const MoveEntry& m : pseudo_moves(p)) {
                ASSERT_EQ(is_legal_out_of_check(p, side, m.move), is_legal(p, side, m.move)) << context << " " << m.move;
                compared++;
            }
        };
        check_all(fen);
        for (Move first : legal_moves(p)) {
            make_move(p, first);
            check_all(std::string(fen) + " after " + std::to_string(first));
            unmake_move(p);
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(MovegenTest, BufferWithoutRoomGetsAnEmptyList) {
    Position* p = set(START);
    td_->stack[1].list_start = &td_->move_buffer[MOVE_BUFFER_SIZE - 10];
    MoveEntry* end = gen_all(p);
    EXPECT_EQ(end->move, END_OF_LIST);
    EXPECT_EQ(end, td_->stack[1].list_start);
    EXPECT_GE(end, td_->move_buffer);
    EXPECT_LT(end, td_->move_buffer + MOVE_BUFFER_SIZE);
    // A list start outside the buffer is replaced.
    td_->stack[1].list_start = nullptr;
    end = gen_all(p);
    EXPECT_EQ(end - td_->stack[1].list_start, 20);
    EXPECT_EQ(td_->stack[1].list_start, &td_->move_buffer[2]);
}

TEST_F(MovegenTest, DeepGamePlyUsesTheLastStackSlot) {
    // The game block's ply grows with every move made on it, past the stack.
    Position* p = set("4k3/8/8/8/8/8/8/R3K3 w - -");
    const Move cycle[4] = {mv("a1", "a2"), mv("e8", "d8"), mv("a2", "a1"), mv("d8", "e8")};
    for (int i = 0; i < 100; i++) make_move(p, cycle[i % 4]);
    EXPECT_EQ(td_->ply, 101);
    MoveEntry* end = gen_all(p);
    EXPECT_EQ(end - gen_all_start(p), 15);
    EXPECT_EQ(perft(p, 1), 15u);
    uint64_t deep = perft(p, 3);
    EXPECT_EQ(td_->ply, 101);
    Move m;
    EXPECT_EQ(parse_move("Ra8+", &m), 1);
    EXPECT_EQ(m, mv("a1", "a8"));
    set("4k3/8/8/8/8/8/8/R3K3 w - -");
    EXPECT_EQ(perft(p, 3), deep);
}

}  // namespace
