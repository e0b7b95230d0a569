// Quiescence search: captures, promotions and seventh-rank pushes (and quiet
// checks below a hopeless node dropped into it, or against a bare king)
// until the position is quiet. Every move is searched with the full node
// search, so checks get a complete answer.
#include <atomic>

#include "board/moves.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/tt.h"

namespace {

constexpr int DELTA_MARGIN_NEAR = 450;   // depth > 0 (futility drop of the node search)
constexpr int DELTA_MARGIN = 150;
constexpr int GAIN_CHECK = 20000;
constexpr int GAIN_BARE_ENDING = 5000;
constexpr int GAIN_PAWN_RUN = 1500;
constexpr int BARE_ENDING_UNITS = 3;
constexpr int RECAPTURES_ONLY_DEPTH = -3;  // below: only recaptures on the last move's square
constexpr uint16_t QSEARCH_STAGE_CHECKS = 0xA0;
constexpr uint16_t QSEARCH_STAGE = 0x20;

constexpr int phase_unit_of[8] = {0, 0, 3, 3, 5, 10, 0, 0};

inline int relative_rank(int side, int sq) { return (sq >> 3) ^ (side ? 7 : 0); }

// What a move may bring in the best case, for delta pruning.
int gain_estimate(const Position* pos, int side, const MoveEntry* m) {
    if (gives_check(pos, side, m)) return GAIN_CHECK;
    const int opp = side ^ 1;
    const int victim = piece_type(m->captured);
    if (victim != 0) {
        const int pawns_left = pawn_count(pos, opp) - (victim == PAWN ? 1 : 0);
        const int units_left = pos->phase_units[opp] - phase_unit_of[victim];
        if (pawns_left == 0 && units_left <= BARE_ENDING_UNITS) return GAIN_BARE_ENDING;
    }
    if (piece_type(m->piece) == PAWN && relative_rank(side, move_to(m->move)) >= 6) return GAIN_PAWN_RUN;
    return see_piece_value[victim];
}

// Neither pieces nor pawns beside the king: nothing in the packed counts.
bool bare_king(const Position* pos, int colour) { return pos->material_sig[colour] == 0; }

// A capture of an opponent piece (a Chess960 king may castle onto its own
// rook) or a promotion: a table move quiescence would search anyway.
bool tactical_hash_move(const Position* pos, int side, Move m) {
    if (m == NULL_MOVE) return false;
    const int victim = pos->board[move_to(m)];
    if (victim != EMPTY && piece_colour(victim) != side) return true;
    return (m & MOVE_FLAGS) && piece_type(pos->board[move_from(m)]) == PAWN;
}

}  // namespace

int qsearch(Position* pos, int side, int ply, int depth, int alpha, int beta, int node_type, uint16_t* pv) {
    ThreadData* td = pos->thread;
    SearchStackEntry* e = &td->stack[ply];
    // The node search left its evaluation, or the table's score where the
    // table's bound says the evaluation is off, as the stand-pat score.
    const int eval = e->search_eval;
    if (eval >= beta) return beta;

    const int margin = depth > 0 ? DELTA_MARGIN_NEAR : DELTA_MARGIN;
    int best = alpha > eval ? alpha : eval;
    Move best_move = NULL_MOVE;
    e->moves_searched = 0;
    // Quiet checks only where the node search dropped a hopeless node into
    // quiescence: at the horizon itself they cost more than they find,
    // except against a bare king, where they are all there is to find.
    const bool quiet_checks = depth > 0 || (depth == 0 && bare_king(pos, side ^ 1));
    e->picker_stage = quiet_checks ? QSEARCH_STAGE_CHECKS : QSEARCH_STAGE;
    // A table move that captures or promotes goes first (and is skipped when
    // the list brings it again).
    const bool hash_first = tactical_hash_move(pos, side, e->hash_move);
    if (hash_first) e->picker_stage |= PICK_HASH_FIRST;
    int hash_sightings = 0;
    uint16_t child[MAX_PLY];
    const int opp = side ^ 1;

    while (MoveEntry* m = next_move(pos)) {
        if (hash_first && m->move == e->hash_move && ++hash_sightings >= 2) continue;
        if (depth < RECAPTURES_ONLY_DEPTH && move_to(m->move) != move_to(td->last_move)) continue;
        if (eval + gain_estimate(pos, side, m) <= best - margin) continue;
        if (loses_material(pos, side, m)) continue;
        // The node search answers checks itself; quiescence runs out of check.
        if (!is_legal_out_of_check(pos, side, m->move)) continue;

        make_move(pos, m->move);
        child[ply + 1] = NULL_MOVE;
        const int score = -search(pos, opp, ply + 1, depth - 1, -beta, -best, -node_type, child);
        unmake_move(pos);
        if (search_control.stop_requested.load(std::memory_order_relaxed)) return 0;
        e->moves_searched++;

        if (score > best) {
            pv[ply] = m->move;
            pv[ply + 1] = NULL_MOVE;
            best_move = m->move;
            best = score;
            if (score >= beta) break;
            copy_child_line(pv, child, ply);
        }
    }
    if (depth >= 0) tt_store(pos, ply, depth, best_move, best, alpha, beta, e->tt_pv != 0);
    return best;
}
