#include "board_test_support.h"

namespace {

class MakeMoveTest : public BoardTest {};

// Every field of the position, the thread's game state, compared one by one.
void expect_same(const Position& a, const Position& b, const ThreadData* tb, int16_t game_ply, int16_t ply,
                 uint16_t last_move, const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(a.thread, b.thread);
    EXPECT_EQ(memcmp(a.board, b.board, sizeof a.board), 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.pieces[i], b.pieces[i]) << i;
    EXPECT_EQ(a.moved_squares, b.moved_squares);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a.castle_clear_mask[i], b.castle_clear_mask[i]);
        EXPECT_EQ(a.castle_path_mask[i], b.castle_path_mask[i]);
        EXPECT_EQ(a.castle_rook[i], b.castle_rook[i]);
    }
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.pawn_key, b.pawn_key);
    for (int c = 0; c < 2; c++) {
        EXPECT_EQ(a.material_sig[c], b.material_sig[c]);
        EXPECT_EQ(a.phase_units[c], b.phase_units[c]);
        EXPECT_EQ(a.king_sq[c], b.king_sq[c]);
    }
    EXPECT_EQ(a.side_to_move, b.side_to_move);
    EXPECT_EQ(a.ep_square, b.ep_square);
    EXPECT_EQ(a.castling, b.castling);
    EXPECT_EQ(a.rule50, b.rule50);
    EXPECT_EQ(tb->game_ply, game_ply);
    EXPECT_EQ(tb->ply, ply);
    EXPECT_EQ(tb->last_move, last_move);
}

// The placement invariants that compute_keys and the bitboards must share.
void expect_consistent(const Position* p, const std::string& context) {
    SCOPED_TRACE(context);
    Position fresh = *p;
    compute_keys(&fresh);
    EXPECT_EQ(p->key, fresh.key);
    EXPECT_EQ(p->pawn_key, fresh.pawn_key);
    EXPECT_EQ((p->key >> 32) & 1, p->side_to_move);
    int32_t sig[2] = {0, 0};
    int16_t phase[2] = {0, 0};
    const int32_t SIG[7] = {0, 1, 16, 256, 4096, 65536, 0};
    const int16_t PHASE[7] = {0, 0, 3, 3, 5, 10, 0};
    Bitboard by_colour[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        int code = p->board[s];
        if (!code) continue;
        ASSERT_TRUE(p->pieces[code] & square_bit(s));
        sig[piece_colour(code)] += SIG[piece_type(code)];
        phase[piece_colour(code)] += PHASE[piece_type(code)];
        by_colour[piece_colour(code)] |= square_bit(s);
        if (piece_type(code) == KING) {
            EXPECT_EQ(p->king_sq[piece_colour(code)], s);
        }
    }
    for (int c = 0; c < 2; c++) {
        EXPECT_EQ(p->material_sig[c], sig[c]);
        EXPECT_EQ(p->phase_units[c], phase[c]);
        EXPECT_EQ(p->pieces[c * 8], by_colour[c]);
        Bitboard u = 0;
        for (int t = 1; t <= 6; t++) u |= p->pieces[c * 8 + t];
        EXPECT_EQ(u, by_colour[c]);
    }
}

TEST_F(MakeMoveTest, EveryMoveRestoresEveryFieldAndKeepsKeys) {
    const char* fens[] = {
        START,
        KIWIPETE,                                                            // castling both ways
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",         // en passant
        "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq -",                          // promotions, with captures
        "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R b KQkq -",
        "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq -",                // Chess960 rooks b and g
        "4k3/8/8/8/8/8/8/RK4R1 w KQ -",                                      // king b1, rook a1
        "4k3/8/8/8/8/8/8/5RKR w K -",                                        // king between two rooks
        "6k1/8/8/8/8/8/8/6KR w K -",                                         // king already on g1
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    };
    for (const char* fen : fens) {
        Position* p = set(fen);
        // One move made first, so that last_move and the record are non-trivial.
        std::vector<Move> first = legal_moves(p);
        ASSERT_FALSE(first.empty()) << fen;
        for (int lead_in = 0; lead_in < 2; lead_in++) {
            if (lead_in) make_move(p, first.front());
            Position before = *p;
            int16_t game_ply = td_->game_ply, ply = td_->ply;
            uint16_t last = td_->last_move;
            for (Move m : legal_moves(p)) {
                char text[16];
                move_to_text(p, p->side_to_move, m, text);
                std::string context = std::string(fen) + " " + text;
                const uint64_t predicted = key_after(p, m);
                uint64_t key = make_move(p, m);
                EXPECT_EQ(key, p->key) << context;
                EXPECT_EQ(predicted, key) << context;
                expect_consistent(p, context);
                EXPECT_EQ(td_->game_ply, game_ply + 1);
                EXPECT_EQ(td_->ply, ply + 1);
                // The child's moves too, one level deeper.
                for (Move reply : legal_moves(p)) {
                    const uint64_t reply_key = key_after(p, reply);
                    EXPECT_EQ(make_move(p, reply), reply_key) << context << " reply";
                    expect_consistent(p, context + " reply");
                    unmake_move(p);
                }
                unmake_move(p);
                expect_same(*p, before, td_, game_ply, ply, last, context);
            }
        }
    }
}

TEST_F(MakeMoveTest, RecordHoldsTheMoveAndTheStateBefore) {
    Position* p = set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    uint64_t key = p->key;
    make_move(p, mv("e1", "h1", CASTLE_SHORT));  // king-takes-rook spelling
    const HistoryEntry& e = td_->history[0];
    EXPECT_EQ(e.move, mv("e1", "g1", CASTLE_SHORT));
    EXPECT_EQ(td_->last_move, mv("e1", "g1", CASTLE_SHORT));
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.castling, 15);
    EXPECT_EQ(e.captured_type, 0);
    EXPECT_EQ(p->board[sq("g1")], W_KING);
    EXPECT_EQ(p->board[sq("f1")], W_ROOK);
    EXPECT_EQ(p->castling, 12);
    EXPECT_EQ(p->rule50, 0);
    make_move(p, mv("a8", "a1"));
    EXPECT_EQ(td_->history[1].captured_type, ROOK);
    unmake_move(p);
    EXPECT_EQ(td_->last_move, mv("e1", "g1", CASTLE_SHORT));
    unmake_move(p);
    EXPECT_EQ(td_->last_move, NULL_MOVE);
}

TEST_F(MakeMoveTest, DoublePushSetsTheEnPassantSquareInTheKey) {
    Position* p = set(START);
    make_move(p, mv("e2", "e4"));
    EXPECT_EQ(p->ep_square, sq("e3"));
    uint64_t with_ep = p->key;
    set(START);
    make_move(p, mv("e2", "e3"));
    make_move(p, mv("g8", "f6"));
    make_move(p, mv("e3", "e4"));
    make_move(p, mv("f6", "g8"));
    EXPECT_EQ(p->ep_square, NO_SQUARE);
    EXPECT_EQ(p->side_to_move, WHITE);
    set("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_NE(p->key, with_ep);
    EXPECT_EQ(p->key ^ with_ep, zobrist[0][sq("e3")] & ~(uint64_t(1) << 32));
}

// A pass gives the other side the move in the same placement, without the
// en-passant square, and a game record entry that repetitions see.
TEST_F(MakeMoveTest, NullMovePassesAndRestores) {
    Position* p = set("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6");
    const Position before = *p;
    const int16_t game_ply = td_->game_ply, ply = td_->ply;
    make_null_move(p);
    EXPECT_EQ(p->side_to_move, BLACK);
    EXPECT_EQ(p->ep_square, NO_SQUARE);
    EXPECT_EQ(td_->game_ply, game_ply + 1);
    EXPECT_EQ(td_->history[game_ply].move, NULL_MOVE);
    const uint64_t passed = p->key;
    EXPECT_EQ(passed, set("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq -")->key);
    set("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6");
    make_null_move(p);
    unmake_null_move(p);
    expect_same(*p, before, td_, game_ply, ply, td_->last_move, "after the pass");
}

TEST_F(MakeMoveTest, CastlingRightsFollowMovedSquares) {
    Position* p = set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    make_move(p, mv("h1", "h5"));
    EXPECT_EQ(p->castling, 2 | 4 | 8);
    make_move(p, mv("e8", "e7"));
    EXPECT_EQ(p->castling, 2);
    make_move(p, mv("h5", "h1"));
    EXPECT_EQ(p->castling, 2);  // a right once lost stays lost
    set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    make_move(p, mv("a1", "a8"));  // takes the rook on its home square
    EXPECT_EQ(p->castling, 1 | 4);
    EXPECT_EQ(p->rule50, 0);
}

TEST_F(MakeMoveTest, Chess960CastlingPlacesKingAndRook) {
    Position* p = set("4k3/8/8/8/8/8/8/RK6 w Q -");
    make_move(p, mv("b1", "c1", CASTLE_LONG));
    EXPECT_EQ(p->board[sq("c1")], W_KING);
    EXPECT_EQ(p->board[sq("d1")], W_ROOK);
    EXPECT_EQ(p->board[sq("a1")], EMPTY);
    EXPECT_EQ(p->board[sq("b1")], EMPTY);
    EXPECT_EQ(p->king_sq[WHITE], sq("c1"));
    unmake_move(p);
    EXPECT_EQ(p->board[sq("b1")], W_KING);
    EXPECT_EQ(p->board[sq("a1")], W_ROOK);
    p = set("6k1/8/8/8/8/8/8/6KR w K -");
    make_move(p, mv("g1", "g1", CASTLE_SHORT));
    EXPECT_EQ(p->board[sq("g1")], W_KING);
    EXPECT_EQ(p->board[sq("f1")], W_ROOK);
    EXPECT_EQ(p->board[sq("h1")], EMPTY);
    Position after = *p;
    compute_keys(&after);
    EXPECT_EQ(after.key, p->key);
}

TEST_F(MakeMoveTest, PromotionWithoutFlagBecomesQueenAndUnmakes) {
    Position* p = set("4k3/1P6/8/8/8/8/8/4K3 w - -");
    Position before = *p;
    const uint64_t predicted = key_after(p, mv("b7", "b8"));
    EXPECT_EQ(make_move(p, mv("b7", "b8")), predicted);
    EXPECT_EQ(p->board[sq("b8")], W_QUEEN);
    EXPECT_EQ(td_->last_move, mv("b7", "b8", PROMO_QUEEN));
    unmake_move(p);
    EXPECT_EQ(p->board[sq("b7")], W_PAWN);
    EXPECT_EQ(p->pieces[W_QUEEN], 0u);
    EXPECT_EQ(p->key, before.key);
    EXPECT_EQ(p->material_sig[WHITE], before.material_sig[WHITE]);
}

class DrawTest : public BoardTest {
protected:
    void play(std::initializer_list<Move> moves) {
        for (Move m : moves) make_move(pos(), m);
    }
};

TEST_F(DrawTest, RepetitionInsideAndBeforeTheSearch) {
    Position* p = set(START);
    Move out_w = mv("g1", "f3"), out_b = mv("g8", "f6"), back_w = mv("f3", "g1"), back_b = mv("f6", "g8");
    play({out_w, out_b, back_w, back_b});  // start position again, rule50 4
    EXPECT_EQ(p->rule50, 4);
    // Once repeated: a draw when the earlier occurrence lies inside the
    // search (here the root was 4 half-moves ago or fewer: p = 5).
    EXPECT_EQ(is_draw(p, 5), 1);
    // With the root at the current position the first occurrence is before
    // it; a single repetition does not count.
    EXPECT_EQ(is_draw(p, 1), 0);
    EXPECT_EQ(is_draw(p, 0), 0);
    play({out_w, out_b, back_w, back_b});
    EXPECT_EQ(is_draw(p, 0), 1);  // third occurrence
    EXPECT_EQ(is_draw(p, 1), 1);
}

TEST_F(DrawTest, NullMoveStopsTheScan) {
    Position* p = set(START);
    play({mv("g1", "f3"), mv("g8", "f6"), mv("f3", "g1"), mv("f6", "g8")});
    EXPECT_EQ(is_draw(p, 5), 1);
    td_->history[td_->game_ply - 2].move = NULL_MOVE;  // as the search writes a null move
    EXPECT_EQ(is_draw(p, 5), 0);
}

TEST_F(DrawTest, FewReversibleMovesNeverDraw) {
    Position* p = set(START);
    play({mv("g1", "f3"), mv("g8", "f6"), mv("f3", "g1")});
    EXPECT_EQ(is_draw(p, 9), 0);
}

TEST_F(DrawTest, FiftyMoveRule) {
    Position* p = set("7k/8/8/8/8/8/8/K6R w - -");
    p->rule50 = 101;
    EXPECT_EQ(is_draw(p, 1), 1);
    EXPECT_EQ(is_draw(p, 0), 1);  // a legal move exists
    // Checkmated: the counter does not draw outside the search...
    p = set("R6k/6pp/8/8/8/8/8/K7 b - -");
    p->rule50 = 101;
    EXPECT_EQ(is_draw(p, 0), 0);
    // ...but inside the search it does, without looking at the moves.
    EXPECT_EQ(is_draw(p, 3), 1);
    p->rule50 = 100;
    EXPECT_EQ(is_draw(p, 3), 0);
}

}  // namespace
