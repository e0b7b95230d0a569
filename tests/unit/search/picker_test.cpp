// Move classification, the staged move picker and the ordering-table updates.
#include <algorithm>

#include "search_fixture.h"

namespace {

class PickerTest : public SearchTest {
protected:
    // A search block on the position, its ordering tables reset, at ply 1.
    ThreadData* block(const char* fen) {
        set_position(game(), fen);
        EXPECT_EQ(init_thread_data(0), 0);
        ThreadData* td = thread_data[0];
        reset_ordering(td);
        td->stack[1].checker = NO_SQUARE;
        return td;
    }
    Move mv(ThreadData* td, const char* text) { return move_from_coordinates(&td->pos, text); }

    // Makes `text` from the root so that the picker works at ply 2, where
    // quiet moves get their history and killer scores.
    void play_root_move(ThreadData* td, const char* text) {
        gen_all(&td->pos);
        const Move m = mv(td, text);
        for (MoveEntry* e = td->stack[1].list_start; e->move != END_OF_LIST; e++)
            if (e->move == m) td->stack[1].current = e;
        ASSERT_EQ(td->stack[1].current->move, m);
        make_move(&td->pos, m);
        td->stack[2].checker = NO_SQUARE;
    }

    std::vector<MoveEntry> drain(ThreadData* td, uint16_t stage) {
        td->stack[td->ply].picker_stage = stage;
        std::vector<MoveEntry> out;
        while (MoveEntry* m = next_move(&td->pos)) {
            out.push_back(*m);
            EXPECT_EQ(td->stack[td->ply].current, m);
            if (out.size() > 300) break;
        }
        return out;
    }
};

TEST_F(PickerTest, ClassifyMoveBits) {
    struct Case {
        const char* fen;
        const char* move;
        int bits;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - -", "a1a8", CLASS_CHECK},
        {"4k3/8/8/3p4/8/8/8/3RK3 w - -", "d1d5", CLASS_CAPTURE},
        {"4k3/8/8/8/8/8/4N3/4R1K1 w - -", "e2c3", CLASS_CHECK},                       // discovered
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", CLASS_CAPTURE | CLASS_ADVANCED_PAWN},  // en passant
        {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8q", CLASS_QUEEN_PROMOTION | CLASS_CHECK},
        {"4k3/1P6/8/8/8/8/8/4K3 w - -", "b7b8n", CLASS_ADVANCED_PAWN},
        {"4k3/8/1P6/8/8/8/8/4K3 w - -", "b6b7", CLASS_SEVENTH_RANK},
        {"4k3/2p5/8/1P6/8/8/8/4K3 w - -", "b5b6", 0},  // a pawn in front: no passer
        {"4k3/8/8/1P6/8/8/8/4K3 w - -", "b5b6", CLASS_ADVANCED_PAWN},
        {"4k3/8/8/8/8/8/3p4/4K3 b - -", "d2d1q", CLASS_QUEEN_PROMOTION | CLASS_CHECK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        ThreadData* td = block(c.fen);
        const Move m = mv(td, c.move);
        MoveEntry e{m, 0, td->pos.board[move_from(m)], td->pos.board[move_to(m)]};
        EXPECT_EQ(classify_move(&td->pos, td->pos.side_to_move, &e), c.bits);
    }
}

TEST_F(PickerTest, MainSearchOrder) {
    // After Kb1, black: Qxe5 wins a rook, Qxc3 loses the queen to b2xc3.
    ThreadData* td = block("4k3/8/8/4R3/3q4/2P5/1P6/K7 w - -");
    play_root_move(td, "a1b1");
    SearchStackEntry& e = td->stack[2];
    e.hash_move = mv(td, "d4d1");
    e.killer1 = mv(td, "e8e7");
    std::vector<MoveEntry> moves = drain(td, PICK_MAIN_SEARCH);
    ASSERT_GE(moves.size(), 5u);
    EXPECT_EQ(moves[0].move, mv(td, "d4d1"));
    EXPECT_EQ(moves[1].move, mv(td, "d4e5"));
    EXPECT_EQ(moves[2].move, mv(td, "e8e7"));
    // The hash move comes again among the quiet moves; the losing capture
    // after every quiet move.
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](const MoveEntry& m) { return m.move == mv(td, "d4d1"); }), 2);
    EXPECT_EQ(moves.back().move, mv(td, "d4c3"));
    for (size_t i = 3; i + 1 < moves.size(); i++) EXPECT_EQ(moves[i].score, 0) << i;
}

TEST_F(PickerTest, QuiescenceDeliversCheckingSeventhRankPushTwice) {
    ThreadData* td = block("5k2/8/4P3/8/8/8/8/4K1N1 w - -");
    std::vector<MoveEntry> moves = drain(td, 0xA0);
    const Move push = mv(td, "e6e7");
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](const MoveEntry& m) { return m.move == push; }), 2);
    // Quiet moves that give no check are not delivered.
    const Move knight_check = mv(td, "g1h3");
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](const MoveEntry& m) { return m.move == knight_check; }), 0);
    for (const MoveEntry& m : moves) {
        MoveEntry copy = m;
        EXPECT_TRUE(m.move == push || gives_check(&td->pos, WHITE, &copy)) << m.move;
    }
    // Below depth 0 there are no quiet checks: only the push as a tactical move.
    std::vector<MoveEntry> deep = drain(block("5k2/8/4P3/8/8/8/8/4K1N1 w - -"), 0x20);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].move, push);
}

// Moves tried at ply 2 after Kb1 in the position above, as the node search
// hands them to the statistics.
class OrderingUpdateTest : public PickerTest {
protected:
    ThreadData* td = nullptr;
    MoveEntry entry(const char* text) {
        const Move m = mv(td, text);
        return MoveEntry{m, 0, td->pos.board[move_from(m)], td->pos.board[move_to(m)]};
    }
    int butterfly(const MoveEntry& m) { return td->ordering.quiet_history[BLACK][move_from(m.move) * 64 + move_to(m.move)]; }
    int continuation(const MoveEntry& m) {
        const MoveEntry* prev = td->stack[1].current;
        return td->ordering.continuation[prev->piece * 64 + move_to(prev->move)][m.piece * 64 + move_to(m.move)];
    }
    void SetUp() override {
        PickerTest::SetUp();
        search_control.history_generation++;
        td = block("4k3/8/8/4R3/3q4/2P5/1P6/K7 w - -");
        play_root_move(td, "a1b1");
    }
};

TEST_F(OrderingUpdateTest, BestQuietGainsAndEarlierMovesLose) {
    MoveEntry best = entry("e8e7"), tried = entry("e8d8"), capture = entry("d4c3");
    MoveList quiets, captures;
    quiets.add(&tried);
    captures.add(&capture);
    td->stack[2].killer1 = mv(td, "e8f8");
    update_ordering_on_best(td, 2, 4, &best, true, quiets, captures, false);

    EXPECT_EQ(butterfly(best), history_bonus(4));
    EXPECT_EQ(butterfly(tried), -history_bonus(4));
    EXPECT_EQ(continuation(best), history_bonus(4));
    EXPECT_EQ(continuation(tried), -history_bonus(4));
    EXPECT_LT(td->ordering.capture_history[capture.piece * 64 + move_to(capture.move)][PAWN], 0);
    EXPECT_EQ(td->stack[2].killer1, best.move);
    EXPECT_EQ(td->stack[2].killer2, mv(td, "e8f8"));
    const MoveEntry* prev = td->stack[1].current;
    EXPECT_EQ(td->ordering.counter_move[prev->piece * 64 + move_to(prev->move)], best.move);

    // The same killer again keeps the second one; in check only the evasion killer changes.
    update_ordering_on_best(td, 2, 4, &best, true, MoveList{}, MoveList{}, false);
    EXPECT_EQ(td->stack[2].killer2, mv(td, "e8f8"));
    MoveEntry evasion = entry("e8f7");
    update_ordering_on_best(td, 2, 1, &evasion, true, MoveList{}, MoveList{}, true);
    EXPECT_EQ(td->stack[2].evasion_killer, evasion.move);
    EXPECT_EQ(td->stack[2].killer1, best.move);
}

TEST_F(OrderingUpdateTest, PawnStructureHistoryFollowsThePawnsNotTheMove) {
    // Ke7 cuts off with White's pawns on b2 and c3; with the c3 pawn gone the
    // same move starts from nothing, while the side's history still knows it.
    MoveEntry best = entry("e8e7"), tried = entry("e8d8");
    int16_t* continuation_tables[CONTINUATION_COUNT] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 20; i++) {
        MoveList quiets;
        quiets.add(&tried);
        update_ordering_on_best(td, 2, 6, &best, true, quiets, MoveList{}, false);
    }
    const int here = quiet_score(td, BLACK, &best, continuation_tables);
    EXPECT_GT(here, 0);
    EXPECT_LT(quiet_score(td, BLACK, &tried, continuation_tables), 0);
    td->pos.pawn_key ^= zobrist[W_PAWN][18];   // the key without the c3 pawn
    const int elsewhere = quiet_score(td, BLACK, &best, continuation_tables);
    td->pos.pawn_key ^= zobrist[W_PAWN][18];
    EXPECT_GT(elsewhere, 0);
    EXPECT_LT(elsewhere, here);
}

TEST_F(OrderingUpdateTest, QuietTableMoveThatCutsEarnsWhatASearchedBestMoveWould) {
    const MoveEntry quiet = entry("e8e7"), capture = entry("d4c3");
    update_ordering_on_hash_cut(td, 2, 4, quiet.move);
    EXPECT_EQ(butterfly(quiet), history_bonus(4));
    EXPECT_EQ(continuation(quiet), history_bonus(4));
    EXPECT_EQ(td->stack[2].killer1, quiet.move);
    const MoveEntry* prev = td->stack[1].current;
    EXPECT_EQ(td->ordering.counter_move[prev->piece * 64 + move_to(prev->move)], quiet.move);
    // A capture from the table is left to the capture statistics of a real search.
    update_ordering_on_hash_cut(td, 2, 4, capture.move);
    EXPECT_EQ(td->stack[2].killer1, quiet.move);
    EXPECT_EQ(td->ordering.capture_history[capture.piece * 64 + move_to(capture.move)][PAWN], 0);
}

TEST_F(OrderingUpdateTest, NodeFailingLowCreditsTheOpponentsQuietMoveThatLedToIt) {
    // Black answered Kb1 with Ke7, and every White move at ply 3 failed low.
    MoveEntry reply = entry("e8e7");
    td->stack[2].current = &reply;
    td->stack[2].move_class = 0;
    update_ordering_on_fail_low(td, 3, 5);
    EXPECT_EQ(continuation(reply), history_bonus(5)) << "Ke7 after Kb1";
    EXPECT_EQ(butterfly(reply), 0) << "only the continuation histories";
    // Nothing led to the root; a capture that led here earns nothing either.
    update_ordering_on_fail_low(td, 1, 5);
    td->stack[2].move_class = CLASS_CAPTURE;
    update_ordering_on_fail_low(td, 3, 5);
    EXPECT_EQ(continuation(reply), history_bonus(5));
}

TEST_F(OrderingUpdateTest, BestCaptureTrainsOnlyTheCaptureHistory) {
    MoveEntry best = entry("d4e5"), tried = entry("e8d8");
    MoveList quiets;
    quiets.add(&tried);
    update_ordering_on_best(td, 2, 6, &best, false, quiets, MoveList{}, false);
    EXPECT_EQ(td->ordering.capture_history[best.piece * 64 + move_to(best.move)][ROOK], history_bonus(6));
    EXPECT_EQ(butterfly(tried), 0) << "a capture's cut-off says nothing about the quiet moves";
    EXPECT_EQ(td->stack[2].killer1, NULL_MOVE);
}

TEST_F(OrderingUpdateTest, ValuesStayWithinTheirBoundUnderAnyNumberOfUpdates) {
    MoveEntry best = entry("e8e7"), tried = entry("e8d8");
    MoveList quiets;
    quiets.add(&tried);
    for (int i = 0; i < 2000; i++) update_ordering_on_best(td, 2, 60, &best, true, quiets, MoveList{}, false);
    EXPECT_GT(butterfly(best), 15000);
    EXPECT_LE(butterfly(best), 16384);
    EXPECT_LT(butterfly(tried), -15000);
    EXPECT_GE(butterfly(tried), -16384);
    EXPECT_LE(history_bonus(60), 1600);
    for (int d = 1; d < 8; d++) EXPECT_LT(history_bonus(d), history_bonus(d + 1)) << d;
}

TEST_F(OrderingUpdateTest, RewardedMoveIsPickedFirstAmongQuietMoves) {
    MoveEntry best = entry("e8f8"), tried = entry("e8d8");
    MoveList quiets;
    quiets.add(&tried);
    update_ordering_on_best(td, 2, 8, &best, true, quiets, MoveList{}, false);
    td->stack[2].killer1 = td->stack[2].killer2 = NULL_MOVE;
    td->ordering.counter_move[td->stack[1].current->piece * 64 + move_to(td->stack[1].current->move)] = NULL_MOVE;
    std::vector<MoveEntry> moves = drain(td, PICK_MAIN_SEARCH);
    auto at = [&](const MoveEntry& m) {
        return std::find_if(moves.begin(), moves.end(), [&](const MoveEntry& x) { return x.move == m.move; }) - moves.begin();
    };
    EXPECT_EQ(at(best), 1) << "right after the winning capture";
    EXPECT_EQ(at(tried), long(moves.size()) - 2) << "last of the quiet moves, before the losing capture";
}

TEST_F(OrderingUpdateTest, HistoriesLastUntilTheTableIsCleared) {
    MoveEntry best = entry("e8e7");
    update_ordering_on_best(td, 2, 5, &best, true, MoveList{}, MoveList{}, false);
    reset_ordering(td);   // the next search of the same game
    EXPECT_EQ(butterfly(best), history_bonus(5));
    EXPECT_EQ(td->stack[2].killer1, NULL_MOVE) << "killers belong to one search";
    tt_clear();           // a new game
    reset_ordering(td);
    EXPECT_EQ(butterfly(best), 0);
}

TEST_F(OrderingUpdateTest, EvaluationCorrectionLearnsTheSearchedErrorOfAPawnStructure) {
    // At ply 1 no move led to the node: the pawn structure's and the pieces'
    // corrections alone.
    const int raw = 40;
    EXPECT_EQ(corrected_eval(td, 1, BLACK, raw), raw);
    for (int i = 0; i < 200; i++) {
        update_eval_correction(td, 1, BLACK, 10, raw, raw + 100);
        const int now = corrected_eval(td, 1, BLACK, raw);
        ASSERT_GT(now, raw);
        // The pieces learn what the pawns do not yet know, and give it back
        // as the pawn structure catches up: a little beyond on the way.
        ASSERT_LE(now, raw + 115);
    }
    EXPECT_NEAR(corrected_eval(td, 1, BLACK, raw), raw + 100, 5);
    EXPECT_EQ(corrected_eval(td, 1, WHITE, raw), raw) << "the other side to move has its own correction";
    // Another pawn structure (White's pieces stand as they did) knows next to
    // nothing of it: the pawn structure carried the error.
    make_move(&td->pos, mv(td, "d4c3"));
    EXPECT_NEAR(corrected_eval(td, 1, BLACK, raw), raw, 5);
    unmake_move(&td->pos);
    // A shallow search moves the correction less than a deep one.
    const int before = corrected_eval(td, 1, BLACK, raw);
    update_eval_correction(td, 1, BLACK, 1, raw, raw - 300);
    const int after_shallow = corrected_eval(td, 1, BLACK, raw);
    update_eval_correction(td, 1, BLACK, 12, raw, raw - 300);
    EXPECT_GT(before - after_shallow, 0);
    EXPECT_GT(after_shallow - corrected_eval(td, 1, BLACK, raw), before - after_shallow);
}

TEST_F(OrderingUpdateTest, PiecesCorrectionTellsApartPlacementsOfOnePawnStructure) {
    // The same pawns, Black's king on e8 or d8, and searches that find the
    // evaluation 100 and 160 too low: the pawn structure's correction can
    // only split the difference, the placement of the pieces tells them apart.
    const int raw = 40;
    const Move king_step = mv(td, "e8d8");
    for (int i = 0; i < 300; i++) {
        update_eval_correction(td, 1, BLACK, 10, raw, raw + 100);
        make_move(&td->pos, king_step);
        update_eval_correction(td, 1, BLACK, 10, raw, raw + 160);
        unmake_move(&td->pos);
    }
    EXPECT_NEAR(corrected_eval(td, 1, BLACK, raw), raw + 100, 6);
    make_move(&td->pos, king_step);
    EXPECT_NEAR(corrected_eval(td, 1, BLACK, raw), raw + 160, 6);
    unmake_move(&td->pos);
}

TEST_F(OrderingUpdateTest, LastMoveCorrectionLearnsWhatThePawnStructureLeavesOver) {
    const int raw = 40;
    for (int i = 0; i < 300; i++) update_eval_correction(td, 2, BLACK, 10, raw, raw + 100);
    // Both corrections together, not each on its own, come to the error.
    const int both = corrected_eval(td, 2, BLACK, raw);
    EXPECT_GE(both, raw + 95);
    EXPECT_LE(both, raw + 105);
    const int pawns_only = corrected_eval(td, 1, BLACK, raw);
    EXPECT_GT(pawns_only, raw);
    EXPECT_LT(pawns_only, both) << "the last move took part of the error";
    // Huge errors are capped in the sum, and the mate range stays out of reach.
    for (int i = 0; i < 500; i++) update_eval_correction(td, 2, BLACK, 20, raw, raw + 5000);
    EXPECT_LT(corrected_eval(td, 2, BLACK, raw), raw + 300);
    EXPECT_LT(corrected_eval(td, 2, BLACK, 9700), SCORE_TB_WIN - MAX_PLY);
    // After a null move there is no last move to learn from.
    MoveEntry pass{NULL_MOVE, 0, EMPTY, EMPTY};
    td->stack[1].current = &pass;
    EXPECT_EQ(corrected_eval(td, 2, BLACK, raw), corrected_eval(td, 1, BLACK, raw));
}

TEST_F(OrderingUpdateTest, PairCorrectionTellsApartTheMoveBeforeTheLast) {
    // The same position and last move (Ke7), reached after White's king move
    // or after a rook move to the same square, and searches that find the
    // evaluation 100 and 160 too low: only the two moves together tell them apart.
    const int raw = 40;
    MoveEntry last = entry("e8e7");
    MoveEntry king_before = *td->stack[1].current;
    MoveEntry rook_before = king_before;
    rook_before.piece = W_ROOK;
    td->stack[2].current = &last;
    auto after = [&](MoveEntry* before) -> int {
        td->stack[1].current = before;
        return corrected_eval(td, 3, BLACK, raw);
    };
    for (int i = 0; i < 300; i++) {
        td->stack[1].current = &king_before;
        update_eval_correction(td, 3, BLACK, 10, raw, raw + 100);
        td->stack[1].current = &rook_before;
        update_eval_correction(td, 3, BLACK, 10, raw, raw + 160);
    }
    EXPECT_NEAR(after(&king_before), raw + 100, 6);
    EXPECT_NEAR(after(&rook_before), raw + 160, 6);
    // After a null move two plies back there is no pair to learn from.
    MoveEntry pass{NULL_MOVE, 0, EMPTY, EMPTY};
    const int without_pair = after(&pass);
    EXPECT_GT(without_pair, raw + 110);
    EXPECT_LT(without_pair, raw + 150);
}

TEST_F(OrderingUpdateTest, QuietMoveGainsHistoryByHowMuchItRaisedTheMoversEvaluation) {
    const Move king_move = td->stack[1].current->move;   // Kb1, White's
    int16_t& white = td->ordering.quiet_history[WHITE][move_from(king_move) * 64 + move_to(king_move)];
    // White stood at +30 before the move and Black stands at -80 after it: a gain of 50 for White.
    update_history_by_eval(td, 2, 30 + -80);
    const int gained = white;
    EXPECT_GT(gained, 0);
    white = 0;
    update_history_by_eval(td, 2, 30 + 20);
    EXPECT_EQ(white, -gained) << "a loss of 50 costs what a gain of 50 earns";
    white = 0;
    update_history_by_eval(td, 2, 5000);
    const int huge_loss = white;
    white = 0;
    update_history_by_eval(td, 2, 900);
    EXPECT_EQ(white, huge_loss) << "capped";
    EXPECT_LT(huge_loss, 0);
    EXPECT_EQ(td->ordering.quiet_history[BLACK][move_from(king_move) * 64 + move_to(king_move)], 0);
}

}  // namespace
