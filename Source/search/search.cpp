// The node search below the root: a principal-variation alpha-beta search
// with table cut-offs, tablebase probes, futility drops into quiescence,
// static-exchange beta pruning, the null move, internal iterative deepening,
// late-move pruning and late-move reductions.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/moves.h"
#include "base/output.h"
#include "eval/eval.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/selectivity.h"
#include "search/timeman.h"
#include "search/trace.h"
#include "search/tunable.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

namespace {

constexpr int DEEPEST_PLY = 65;           // nodes beyond it return their static evaluation
constexpr int MATE_GUARD = 9799;          // |score| beyond it is a mate or tablebase score
constexpr int TB_LOSS_BASE = 9801;        // tablebase loss at ply p: p - 9801
constexpr int HASH_CUT_RULE50_LIMIT = 99;  // stored depth + fifty-move counter beyond it: no cut-off
TUNABLE(NULL_MOVE_BASE_REDUCTION, 4, 2, 6)
TUNABLE(NULL_MOVE_DEPTH_DIVISOR, 3, 2, 8)
TUNABLE(NULL_MOVE_LEAD_DIVISOR, 193, 80, 400)
constexpr int NULL_MOVE_LEAD_CAP = 3;
constexpr int NULL_MOVE_VERIFY_DEPTH = 12;
constexpr int LOSING_EXCHANGE = -70;
constexpr int REFUTATION_SCORE = 16001;   // killers and the counter move score this and above
// A quiet move's history takes up to about three plies off or on.
TUNABLE(LMR_HISTORY_DIVISOR, 4902, 2000, 12000)
// A capture's history takes up to about two plies off or on.
TUNABLE(LMR_CAPTURE_HISTORY_DIVISOR, 6948, 3000, 20000)
constexpr int IIR_DEPTH = 4;
constexpr int FAIL_LOW_CREDIT_DEPTH = 4;  // shallower fail-lows say too little about the move before
constexpr int PROBCUT_DEPTH = 5;
TUNABLE(PROBCUT_MARGIN, 195, 80, 400)
TUNABLE(PROBCUT_IMPROVING_CUT, 50, 0, 150)
constexpr int PROBCUT_REDUCTION = 4;
constexpr uint16_t PROBCUT_PICKER_STAGE = 0x20;   // captures and promotions in victim order
TUNABLE(SINGULAR_DEPTH, 6, 4, 12)
constexpr int SINGULAR_DEPTH_SLACK = 3;   // the table entry may be this much shallower
TUNABLE(SINGULAR_MARGIN, 24, 8, 64)        // sixteenths of a centipawn per ply of depth
constexpr int SINGULAR_MARGIN_DIVISOR = 16;
TUNABLE(DOUBLE_EXTENSION_MARGIN, 24, 0, 100)
constexpr int MAX_DOUBLE_EXTENSIONS = 6;  // along one line
constexpr int NODE_FUTILITY_DEPTH = 3;    // hopeless nodes drop into quiescence up to this depth
TUNABLE(QUIET_FUTILITY_BASE, 77, 0, 250)    // on top of the futility margin of the reduced depth
TUNABLE(QUIET_FUTILITY_PERCENT, 100, 40, 200) // of the futility margin table
TUNABLE(RFP_MARGIN_PERCENT, 103, 40, 200)     // of the reverse futility margin table
TUNABLE(HISTORY_PRUNE_DEPTH, 3, 1, 8)
TUNABLE(HISTORY_PRUNE_MARGIN, 1422, 300, 5000)  // of history per ply of depth
TUNABLE(QUIET_SEE_MARGIN, 25, 5, 80)        // times the squared reduced depth
TUNABLE(TACTICAL_SEE_MARGIN, 103, 30, 250)  // times the depth
constexpr int MAX_MOVES_IN_LIST = 256;
constexpr int HINDSIGHT_DEEPER_REDUCTION = 3;     // reduced this much, a move that kept its eval gets a ply back
constexpr int HINDSIGHT_SHALLOWER_REDUCTION = 2;  // reduced this much, a move that lost this much gets a ply less
TUNABLE(HINDSIGHT_THROWN_AWAY, 180, 50, 400)

// Rough piece values by type for the "does the mover outrank the victim" test.
constexpr int rough_value[8] = {0, 1, 3, 3, 5, 10, 99, 0};

inline bool stop_set() { return search_control.stop_requested.load(std::memory_order_relaxed) != 0; }
inline Bitboard occupancy(const Position* pos) { return pos->pieces[0] | pos->pieces[8]; }
inline int relative_rank(int side, int sq) { return (sq >> 3) ^ (side ? 7 : 0); }
inline int pawn_push(int side) { return side == WHITE ? 8 : -8; }

int promoted_type(Move m) {
    switch (m & MOVE_FLAGS) {
    case PROMO_KNIGHT: return KNIGHT;
    case PROMO_BISHOP: return BISHOP;
    case PROMO_ROOK: return ROOK;
    default: return QUEEN;
    }
}

inline bool is_castling(const MoveEntry* m) { return (m->move & MOVE_FLAGS) && piece_type(m->piece) == KING; }

// ---------------------------------------------------------------- node trace

const char* node_type_name(int t) { return t == NODE_PV ? "PV" : t == NODE_CUT ? "CUT" : "ALL"; }

void print_node_trace(const Position* pos, int ply) {
    const ThreadData* td = pos->thread;
    char text[MAX_PLY * 64 + 64];
    int n = snprintf(text, sizeof text, "ply depth alpha    beta    eval type   move  red");
    for (int i = 1; i < ply && n < int(sizeof text) - 64; i++) {
        const SearchStackEntry& e = td->stack[i];
        char move[16];
        const int side = pos->side_to_move ^ ((ply - i) & 1);
        move_to_text(pos, side, e.current ? e.current->move : NULL_MOVE, move);
        n += snprintf(text + n, sizeof text - n, "\n%2d. %3d  %6d  %6d  %6d  %3s  %5s  %3d", i, e.depth, e.alpha,
                      e.beta, e.static_eval, node_type_name(e.node_type), move, e.reduction);
    }
    send_line(text);
    print_board(pos);
    send_line("");
}

// ---------------------------------------------------------- pruning helpers

struct ReductionContext {
    int depth;
    int node_type;
    bool tt_pv;
    bool improving;
    bool hash_move_captures;
};

// An opponent piece of `targets` on a line of the destination that is not a
// line of the origin, with nothing in between.
bool attacks_new_target(const Position* pos, int from, int to, const Bitboard* pseudo, Bitboard targets) {
    const Bitboard occ = occupancy(pos);
    for (Bitboard t = targets & pseudo[to] & ~pseudo[from]; t; t &= t - 1)
        if (!(Between[to][lsb(t)] & occ)) return true;
    return false;
}

// A king-zone square newly reached along a line (or diagonal) of the
// destination, behind nothing but our own sliders of that kind, and already
// attacked by us once the mover has left its origin.
bool slider_presses_king(const Position* pos, int side, int from, int to, bool diagonal) {
    const int ksq = pos->king_sq[side ^ 1];
    const Bitboard* own = &pos->pieces[side * 8];
    const Bitboard* pseudo = diagonal ? BishopPseudo : RookPseudo;
    const Bitboard battery = diagonal ? (own[BISHOP] | own[QUEEN]) : (own[ROOK] | own[QUEEN]);
    const Bitboard occ = occupancy(pos);
    const Bitboard lifted = occ & ~square_bit(from);
    const Bitboard others = ~square_bit(from);
    for (Bitboard z = KingAttacks[ksq] & pseudo[to] & ~pseudo[from]; z; z &= z - 1) {
        const int sq = lsb(z);
        if (Between[to][sq] & occ & ~battery) continue;
        const bool attacked = (PawnAttacks[side ^ 1][sq] & own[PAWN]) || (KnightAttacks[sq] & own[KNIGHT]) ||
                              (KingAttacks[sq] & own[KING]) ||
                              (bishop_attacks(sq, lifted) & (own[BISHOP] | own[QUEEN]) & others) ||
                              (rook_attacks(sq, lifted) & (own[ROOK] | own[QUEEN]) & others);
        if (attacked) return true;
    }
    return false;
}

// Late quiet moves are kept when they threaten something.
bool threatens_something(const Position* pos, int side, const MoveEntry* m) {
    const int opp = side ^ 1;
    const int ksq = pos->king_sq[opp];
    if (ksq >= NO_SQUARE) return false;
    const int from = move_from(m->move), to = move_to(m->move);
    const Bitboard zone = KingAttacks[ksq];
    const Bitboard* their = &pos->pieces[opp * 8];
    switch (piece_type(m->piece)) {
    case PAWN:
        return (PawnAttacks[side][to] & (their[KNIGHT] | their[BISHOP] | their[ROOK] | their[QUEEN] | zone)) != 0;
    case KNIGHT: return (KnightAttacks[to] & (their[ROOK] | their[QUEEN] | zone)) != 0;
    case BISHOP:
        return attacks_new_target(pos, from, to, BishopPseudo, their[ROOK] | their[QUEEN]) ||
               slider_presses_king(pos, side, from, to, true);
    case ROOK:
        return attacks_new_target(pos, from, to, RookPseudo, their[QUEEN]) ||
               slider_presses_king(pos, side, from, to, false);
    case QUEEN: return slider_presses_king(pos, side, from, to, false) || slider_presses_king(pos, side, from, to, true);
    default: return false;
    }
}

// What a late move's first, null-window search is reduced by.
int late_move_reduction(const Position* pos, int side, const MoveEntry* m, const ReductionContext& c, int searched,
                        uint8_t move_class) {
    const int depth = c.depth;
    if (depth < LMR_depth || depth < 2) return 0;
    // Nodes on a principal variation now or earlier keep more depth.
    const bool pv = c.tt_pv;
    int r;
    if (move_class & CLASS_CAPTURE || is_promotion(m)) {
        r = reduction_table_entry(lmr_tactical, depth, searched) + (pv ? 0 : 1) + (loses_material(pos, side, m) ? 1 : 0);
        r -= capture_history_of(pos->thread, m) / LMR_CAPTURE_HISTORY_DIVISOR;
    } else {
        r = reduction_table_entry(lmr_quiet, depth, searched) + (pv ? 0 : 1) + (c.improving ? 0 : 1) + (c.hash_move_captures ? 1 : 0) +
            (c.node_type == NODE_CUT ? 1 : 0);
        if (m->score >= REFUTATION_SCORE) r -= 1;
        else r -= m->score / LMR_HISTORY_DIVISOR;
        if (move_class & CLASS_CHECK) r -= 1;
    }
    if (r > depth - 2) r = depth - 2;
    return r < 0 ? 0 : r;
}

// The parent reduced the move that led here by a guess made before it was
// played. When the evaluation now says the move kept what the parent had,
// a deep reduction was too much: a ply back. When the move threw away much
// of it, even the reduced depth is more than it deserves: a ply less.
int depth_in_hindsight(const ThreadData* td, int ply, int depth, int static_eval) {
    if (ply < 2 || depth <= 0) return depth;
    const SearchStackEntry* parent = &td->stack[ply - 1];
    if (parent->in_check || !real_move(parent->current->move)) return depth;
    const int thrown_away = static_eval + parent->static_eval;
    if (parent->reduction >= HINDSIGHT_DEEPER_REDUCTION && thrown_away <= 0) return depth + 1;
    if (parent->reduction >= HINDSIGHT_SHALLOWER_REDUCTION && depth >= 2 && thrown_away > HINDSIGHT_THROWN_AWAY)
        return depth - 1;
    return depth;
}

// ---------------------------------------------------------------- null move

// The null move with the search's bookkeeping: a move list holding only the
// pass, so that the move counts and the trace read it like any other move.
void search_null_move(Position* pos, ThreadData* td, SearchStackEntry* e, int ply) {
    MoveEntry* list = e->list_start;
    list[0] = MoveEntry{NULL_MOVE, 0, EMPTY, EMPTY};
    list[1].move = END_OF_LIST;
    e->current = list;
    td->stack[ply + 1].list_start = list + 2;
    td->stack[ply + 2].list_start = list + 3;
    if (trace_level) write_trace(pos, NULL_MOVE);
    make_null_move(pos);
    td->last_move = NULL_MOVE;
}

void take_back_null_move(Position* pos, ThreadData* td) {
    unmake_null_move(pos);
    td->last_move = td->game_ply > 0 ? td->history[td->game_ply - 1].move : NULL_MOVE;
}

// Deeper nodes and larger leads over beta reduce the null move's search more.
int null_move_reduction(int depth, int lead) {
    const int by_lead = lead / NULL_MOVE_LEAD_DIVISOR;
    return NULL_MOVE_BASE_REDUCTION + depth / NULL_MOVE_DEPTH_DIVISOR +
           (by_lead < NULL_MOVE_LEAD_CAP ? by_lead : NULL_MOVE_LEAD_CAP);
}

}  // namespace

// ------------------------------------------------------------ move helpers

bool gives_check(const Position* pos, int side, const MoveEntry* m) {
    const int from = move_from(m->move), to = move_to(m->move);
    if (from == to) return false;
    const int ksq = pos->king_sq[side ^ 1];
    if (ksq >= NO_SQUARE) return false;
    int type = piece_type(m->piece);
    if (type == PAWN && (m->move & MOVE_FLAGS)) type = promoted_type(m->move);

    const Bitboard occ = (occupancy(pos) & ~square_bit(from)) | square_bit(to);
    const Bitboard* own = &pos->pieces[side * 8];
    Bitboard set[7];
    for (int t = PAWN; t <= KING; t++) set[t] = own[t] & ~square_bit(from);
    set[type] |= square_bit(to);
    return (PawnAttacks[side ^ 1][ksq] & set[PAWN]) || (KnightAttacks[ksq] & set[KNIGHT]) ||
           (bishop_attacks(ksq, occ) & (set[BISHOP] | set[QUEEN])) ||
           (rook_attacks(ksq, occ) & (set[ROOK] | set[QUEEN])) || (KingAttacks[ksq] & set[KING]);
}

bool loses_material(const Position* pos, int side, const MoveEntry* m) {
    const int from = move_from(m->move), to = move_to(m->move);
    if (rough_value[piece_type(m->piece)] <= rough_value[piece_type(pos->board[to])]) return false;
    if (piece_type(m->piece) == PAWN && to == pos->ep_square) return false;
    return see(pos, side, from, to) < LOSING_EXCHANGE;
}

uint8_t classify_move(const Position* pos, int side, const MoveEntry* m) {
    uint8_t c = 0;
    if (gives_check(pos, side, m)) c |= CLASS_CHECK;
    const int to = move_to(m->move);
    const bool pawn = piece_type(m->piece) == PAWN;
    // A Chess960 king may castle onto its own rook's square: no capture.
    if ((pos->board[to] != EMPTY && !is_castling(m)) || (pawn && to == pos->ep_square)) c |= CLASS_CAPTURE;
    if (!pawn) return c;
    if ((m->move & MOVE_FLAGS) == PROMO_QUEEN) return c | CLASS_QUEEN_PROMOTION;
    const int rr = relative_rank(side, to);
    if (rr == 6) return c | CLASS_SEVENTH_RANK;
    if (rr == 7) return c | CLASS_ADVANCED_PAWN;
    if (rr == 5 && pos->board[to + pawn_push(side)] == EMPTY &&
        !(FrontSpan[side][to] & pos->pieces[(side ^ 1) * 8 + PAWN]))
        c |= CLASS_ADVANCED_PAWN;
    return c;
}

void copy_child_line(uint16_t* pv, const uint16_t* child, int ply) {
    for (int i = ply + 1; i < MAX_PLY; i++) {
        pv[i] = child[i];
        if (child[i] == NULL_MOVE) break;
    }
}

// ---------------------------------------------------------------- ProbCut

namespace {

// The captures that win enough by exchange, each checked by quiescence and
// then by a search four plies shallower; the first that holds probcut_beta
// is stored and its score returned. Below probcut_beta when none holds.
int probcut(Position* pos, int side, int ply, int depth, int probcut_beta, int eval, uint16_t* pv) {
    ThreadData* td = pos->thread;
    SearchStackEntry* e = &td->stack[ply];
    const int opp = side ^ 1;
    uint16_t child[MAX_PLY];
    e->picker_stage = PROBCUT_PICKER_STAGE;
    e->moves_searched = 0;
    while (MoveEntry* m = next_move(pos)) {
        if (m->captured == EMPTY || piece_colour(m->captured) == side) continue;
        if (see(pos, side, move_from(m->move), move_to(m->move)) < probcut_beta - eval) continue;
        if (!is_legal_out_of_check(pos, side, m->move)) continue;
        e->move_class = classify_move(pos, side, m);
        make_move(pos, m->move);
        child[ply + 1] = NULL_MOVE;
        int score = -search(pos, opp, ply + 1, 0, -probcut_beta, -probcut_beta + 1, NODE_ALL, child);
        if (score >= probcut_beta)
            score = -search(pos, opp, ply + 1, depth - PROBCUT_REDUCTION, -probcut_beta, -probcut_beta + 1, NODE_ALL,
                            child);
        unmake_move(pos);
        if (stop_set()) return 0;
        if (score >= probcut_beta) {
            tt_store(pos, ply, depth - PROBCUT_REDUCTION + 1, m->move, score, probcut_beta - 1, probcut_beta);
            pv[ply] = m->move;
            pv[ply + 1] = NULL_MOVE;
            return score;
        }
    }
    return probcut_beta - 1;
}

}  // namespace

// -------------------------------------------------------------- node entry

int search(Position* pos, int side, int ply, int depth, int alpha, int beta, int node_type, uint16_t* pv) {
    ThreadData* td = pos->thread;
    SearchControl& sc = search_control;

    count_event(td->nodes);
    if (sc.nps_limit_active) limit_node_rate(td);
    if (td->nodes > td->node_budget && td->best_move_depth > 1) sc.stop_requested.store(1);
    if (stop_set()) return 0;
    if (ply > td->seldepth) shared_store(td->seldepth, uint8_t(ply));
    if (trace_key != 0 && pos->key == trace_key) print_node_trace(pos, ply);

    // Mate-distance bounds.
    const int a = alpha > ply - SCORE_MATE ? alpha : ply - SCORE_MATE;
    const int b = beta < SCORE_MATE - 1 - ply ? beta : SCORE_MATE - 1 - ply;
    if (a >= b) return a;
    if (sc.hash_enabled) tt_prefetch(pos->key);
    eval_cache_prefetch(td, pos);

    SearchStackEntry* e = &td->stack[ply];
    e->node_type = int16_t(node_type);
    e->alpha = int16_t(a);
    e->beta = int16_t(b);
    e->static_eval = 0;
    e->reduction = 0;
    e->iid_active = 0;
    e->move_class = 0;
    e->threat[0] = e->threat[1] = 0;
    e->moves_searched = 0;
    e->tb_result = -1;
    e->hash_move = NULL_MOVE;
    e->excluded_move = NULL_MOVE;
    e->hash_move_extension = 0;
    e->double_extensions = td->stack[ply - 1].double_extensions;
    // The grandchildren start without killers; the children keep what
    // their cousins under the earlier moves of the parent found.
    SearchStackEntry* grandchild = &td->stack[ply + 2 < MAX_PLY ? ply + 2 : MAX_PLY - 1];
    grandchild->killer1 = grandchild->killer2 = grandchild->evasion_killer = NULL_MOVE;
    pv[ply] = pv[ply + 1] = NULL_MOVE;

    const int ksq = pos->king_sq[side];
    e->checker = uint8_t(ksq < NO_SQUARE ? find_attacker(pos, ksq, side ^ 1, occupancy(pos)) : NO_SQUARE);
    const int in_check = e->checker != NO_SQUARE;
    e->in_check = int16_t(in_check);

    if (is_draw(pos, ply)) return 0;
    // The record must keep room for the moves of the deepest line.
    if (ply > DEEPEST_PLY || td->game_ply >= MAX_GAME_PLY - 1) return in_check ? 0 : evaluate(td, side, ply, 0);

    // Extensions (at most one).
    const SearchStackEntry* parent = &td->stack[ply - 1];
    // A check that simply loses material is answered at its own depth.
    if (in_check) depth += (parent->move_class & CLASS_LOSING_CHECK) ? 0 : 1;
    else if (pos->phase_units[side] == 0 && parent->current->captured != EMPTY &&
             piece_type(parent->current->captured) != PAWN)
        depth++;
    else if ((parent->move_class & CLASS_ADVANCED_PAWN) && depth <= 2)
        depth++;
    e->depth = int16_t(depth);

    // Transposition table, also in quiescence, where any stored depth will do.
    int hash_depth = 0, hash_score = 0;
    uint8_t hash_bound = 0;
    bool hash_fail_low = false, hash_fail_high = false, hash_was_pv = false;
    {
        count_event(td->hash_probes);
        if (sc.hash_enabled) {
            TTEntry h;
            h.depth = TT_NO_ENTRY;
            bool stored_by_pv = false;
            tt_probe(pos, &h, !in_check, &stored_by_pv);
            if (h.depth >= 0) {
                hash_was_pv = stored_by_pv;
                count_event(td->hash_hits);
                e->hash_move = h.move;
                hash_depth = h.depth;
                hash_bound = h.bound;
                const int s = tt_score_at_node(&h, ply, pos->rule50);
                hash_score = s;
                hash_fail_low = s <= a && h.bound != BOUND_LOWER;
                hash_fail_high = s >= b && h.bound != BOUND_UPPER;
                if (hash_depth >= depth && node_type != NODE_PV && hash_depth + pos->rule50 <= HASH_CUT_RULE50_LIMIT) {
                    if (hash_fail_low) return a;
                    if (hash_fail_high) {
                        if (h.move != NULL_MOVE && !in_check) update_ordering_on_hash_cut(td, ply, depth, h.move);
                        return b;
                    }
                }
            }
        }
    }

    e->tt_pv = uint8_t(node_type == NODE_PV || hash_was_pv);

    // Tablebases: on the first position of an irreversible stretch, or below a
    // node that had a result.
    const int parent_tb = parent->tb_result;
    if (pos->rule50 == 0 || parent_tb != -1) {
        const int r = syzygy_probe_wdl(pos, depth);
        e->tb_result = r;
        if (r != -1) {
            count_event(td->tb_hits);
            if (parent_tb == -1) {
                const int score = r == 0 ? ply - TB_LOSS_BASE : r == 4 ? SCORE_TB_WIN - ply : 0;
                if (score <= a) {
                    e->beta = int16_t(score);
                    return a;
                }
                e->alpha = int16_t(score);
                if (score < b) e->beta = int16_t(score);
                return score;
            }
            if (r >= 6 - parent_tb) return b;
        }
    }

    const int raw_eval = evaluate(td, side, ply, in_check);
    const int static_eval = in_check ? raw_eval : corrected_eval(td, ply, side, raw_eval);
    e->raw_eval = int16_t(raw_eval);
    e->static_eval = int16_t(static_eval);
    // The pruning decisions take the table's score instead where its bound
    // says the evaluation is too pessimistic or too optimistic.
    int eval = static_eval;
    if (!in_check && hash_bound != 0 && hash_score > -MATE_GUARD && hash_score < MATE_GUARD &&
        (hash_bound == BOUND_EXACT || (hash_bound == BOUND_LOWER ? hash_score > eval : hash_score < eval)))
        eval = hash_score;
    e->search_eval = int16_t(eval);
    // Better than two plies ago: fail-highs here are likelier, so the moves
    // deserve a little more trust.
    const SearchStackEntry* before = &td->stack[ply - 2 >= 1 ? ply - 2 : 1];
    e->improving = uint8_t(!in_check && (ply < 3 || before->in_check || static_eval > before->static_eval));

    if (in_check) return search_moves(pos, side, ply, depth, a, b, 1, node_type, pv);
    depth = depth_in_hindsight(td, ply, depth, static_eval);
    e->depth = int16_t(depth);
    if (depth <= 0) return qsearch(pos, side, ply, depth, a, b, node_type, pv);
    if (ply >= 2 && !parent->in_check && real_quiet_move(parent))
        update_history_by_eval(td, ply, parent->static_eval + static_eval);

    // Futility: hopeless nodes near the horizon look at their tactics only.
    if (depth <= FP_depth && depth <= NODE_FUTILITY_DEPTH && eval + fp_margin[depth] <= a && !hash_fail_high &&
        a <= MATE_GUARD - 1 && node_type != NODE_PV) {
        const int q = qsearch(pos, side, ply, depth, a, b, node_type, pv);
        return q < a ? a : q > b ? b : q;
    }

    const int opp = side ^ 1;
    const bool pv_node = node_type == NODE_PV;
    const bool ordinary_beta = b >= -MATE_GUARD && b <= MATE_GUARD;

    // Reverse futility: this far above beta so near the horizon, some move
    // keeps the score above it. How far above, the evaluation alone does not
    // prove: halfway.
    if (!pv_node && depth <= SEP_depth && ordinary_beta && !hash_fail_low &&
        eval - e->threat[side] - sep_margin[depth - e->improving] * RFP_MARGIN_PERCENT / 100 >= b)
        return (eval + b) / 2;

    // The null move: when passing still holds beta at a much reduced depth,
    // a real move will (not in pawn endings, where passing may be the best).
    if (!pv_node && depth >= NMP_depth && eval >= b + BP_margin && ordinary_beta && !hash_fail_low &&
        pos->phase_units[side] > 0 && ply >= td->null_move_min_ply && parent->current->move != NULL_MOVE &&
        td->stack[ply - 2].current->move != NULL_MOVE) {
        const int R = null_move_reduction(depth, eval - b);
        e->reduction = uint8_t(R);
        e->moves_searched = 0;
        search_null_move(pos, td, e, ply);
        const int v = -search(pos, opp, ply + 1, depth - R, -b, -b + 1, NODE_ALL, pv);
        take_back_null_move(pos, td);
        e->reduction = 0;
        if (stop_set()) return 0;
        if (v >= b) {
            const int result = v > MATE_GUARD ? b : v;
            if (depth < NULL_MOVE_VERIFY_DEPTH || td->null_move_min_ply != 0) return result;
            // Deep down, a zugzwang would cost too much: the same reduced
            // search with real moves, and no null moves near this node,
            // must hold beta too.
            td->null_move_min_ply = int16_t(ply + 3 * (depth - R) / 4);
            const int verified = search_moves(pos, side, ply, depth - R, b - 1, b, 0, NODE_CUT, pv);
            td->null_move_min_ply = 0;
            if (stop_set()) return 0;
            if (verified >= b) return result;
        }
    }

    // ProbCut: a capture whose reduced search beats beta by a margin would
    // almost surely beat beta at full depth.
    if (!pv_node && depth >= PROBCUT_DEPTH && ordinary_beta && forward_pruning) {
        const int probcut_beta = b + PROBCUT_MARGIN - (e->improving ? PROBCUT_IMPROVING_CUT : 0);
        const bool table_says_no = e->hash_move != NULL_MOVE && hash_depth >= depth - PROBCUT_REDUCTION + 1 &&
                                   hash_score < probcut_beta && hash_bound != BOUND_LOWER;
        if (!table_says_no) {
            const int v = probcut(pos, side, ply, depth, probcut_beta, eval, pv);
            if (stop_set()) return 0;
            if (v >= probcut_beta) return v;
        }
    }

    // Without a table move the node was not searched before, or not deep
    // enough to matter: a shallower search costs less and will leave one.
    if (e->hash_move == NULL_MOVE && depth >= IIR_DEPTH) {
        depth--;
        e->depth = int16_t(depth);
    }

    // Singular extension: when every move but the table move fails well
    // below the table's score at half the depth, the table move is the only
    // one and is searched a ply deeper (two when it stands far out). When
    // even without it the reduced search holds beta, several moves do: the
    // node is cut (multi-cut); when the table's score alone is above beta,
    // the table move is searched a ply shorter.
    e->hash_move_extension = 0;
    if (depth >= SINGULAR_DEPTH && e->hash_move != NULL_MOVE && hash_bound != BOUND_UPPER &&
        hash_depth >= depth - SINGULAR_DEPTH_SLACK && hash_score > -MATE_GUARD && hash_score < MATE_GUARD &&
        ply < 2 * search_control.iteration_depth.load(std::memory_order_relaxed)) {
        const int singular_beta = hash_score - SINGULAR_MARGIN * depth / SINGULAR_MARGIN_DIVISOR;
        const Move hash_move = e->hash_move;
        e->excluded_move = hash_move;
        const int v = search_moves(pos, side, ply, (depth - 1) / 2, singular_beta - 1, singular_beta, 0, node_type, pv);
        e->excluded_move = NULL_MOVE;
        e->hash_move = hash_move;
        if (stop_set()) return 0;
        if (v < singular_beta) {
            const bool far_out = !pv_node && v < singular_beta - DOUBLE_EXTENSION_MARGIN &&
                                 e->double_extensions < MAX_DOUBLE_EXTENSIONS;
            e->hash_move_extension = int8_t(far_out ? 2 : 1);
            if (far_out) e->double_extensions++;
        } else if (singular_beta >= b && forward_pruning) {
            return singular_beta;
        } else if (hash_score >= b) {
            e->hash_move_extension = -1;
        }
    }
    return search_moves(pos, side, ply, depth, a, b, 0, node_type, pv);
}

// --------------------------------------------------------------- move loop

int search_moves(Position* pos, int side, int ply, int depth, int alpha, int beta, int in_check, int node_type,
                 uint16_t* pv) {
    ThreadData* td = pos->thread;
    SearchStackEntry* e = &td->stack[ply];
    pv[ply] = NULL_MOVE;
    // Late quiet moves are pruned from this many on, fewer when not improving.
    const int quiet_limit =
        depth >= 1 && depth <= LMP_depth ? lmp_count[depth] / (e->improving ? 1 : 2) : MAX_MOVES_IN_LIST;
    bool skip_quiets = false;
    int best = -SCORE_INFINITE;
    Move best_move = NULL_MOVE;
    int cur_alpha = alpha;
    e->moves_searched = 0;
    e->picker_stage = PICK_MAIN_SEARCH;
    ReductionContext rc;
    rc.depth = depth;
    rc.node_type = node_type;
    rc.tt_pv = e->tt_pv != 0;
    rc.improving = e->improving != 0;
    rc.hash_move_captures = e->hash_move != NULL_MOVE && pos->board[move_to(e->hash_move)] != EMPTY;
    int hash_sightings = 0;
    uint16_t child[MAX_PLY];
    const int opp = side ^ 1;
    const MoveEntry* best_entry = nullptr;
    bool best_is_quiet = false;
    MoveList quiets_tried, captures_tried;

    while (MoveEntry* m = next_move(pos)) {
        // The picker hands out the hash move first and again among the generated moves.
        if (m->move == e->hash_move && ++hash_sightings >= 2) continue;
        if (m->move == e->excluded_move) continue;
        // The child's table and evaluation-cache entries are on their way
        // while this node decides how (and whether) to search the move.
        const uint64_t child_key = key_after(pos, m->move);
        if (search_control.hash_enabled) tt_prefetch(child_key);
        eval_cache_prefetch_key(td, child_key, opp);
        if (!(in_check ? is_legal(pos, side, m->move) : is_legal_out_of_check(pos, side, m->move))) continue;
        e->move_class = classify_move(pos, side, m);
        if ((e->move_class & CLASS_CHECK) && loses_material(pos, side, m)) e->move_class |= CLASS_LOSING_CHECK;
        e->reduction = 0;
        const bool tactical = (e->move_class & CLASS_TACTICAL) != 0;
        const int searched = e->moves_searched;

        int r = 0;
        if (best >= -MATE_GUARD) {
            r = late_move_reduction(pos, side, m, rc, searched, e->move_class);
            if (!tactical) {
                if (skip_quiets) continue;
                if (searched >= quiet_limit && !in_check && !threatens_something(pos, side, m)) {
                    skip_quiets = true;
                    e->picker_stage |= PICK_SKIP_QUIETS;
                    continue;
                }
                // The depth this move would get after its reduction decides
                // how hopeless or losing a quiet move may look.
                // (A limit of 0 switches the pruning off, reduced depth 0 included.)
                const int lmr_depth = depth - 1 - r > 0 ? depth - 1 - r : 0;
                if (!in_check && FP_depth > 0 && lmr_depth <= FP_depth && cur_alpha < MATE_GUARD &&
                    e->search_eval + QUIET_FUTILITY_BASE + fp_margin[lmr_depth] * QUIET_FUTILITY_PERCENT / 100 <= cur_alpha)
                    continue;
                if (LMP_depth > 0 && lmr_depth <= LMP_depth &&
                    see(pos, side, move_from(m->move), move_to(m->move)) < -QUIET_SEE_MARGIN * lmr_depth * lmr_depth)
                    continue;
                // A quiet move the histories say fails low again and again.
                if (LMP_depth > 0 && lmr_depth <= HISTORY_PRUNE_DEPTH && m->score < REFUTATION_SCORE &&
                    m->score < -HISTORY_PRUNE_MARGIN * depth)
                    continue;
            } else if (depth >= 1 && depth <= LMP_depth &&
                       see(pos, side, move_from(m->move), move_to(m->move)) < -TACTICAL_SEE_MARGIN * depth) {
                continue;
            }
            e->reduction = uint8_t(r);
        }

        const int new_depth = depth - 1 + (m->move == e->hash_move ? e->hash_move_extension : 0);
        make_move(pos, m->move);
        child[ply + 1] = NULL_MOVE;
        int score;
        if (searched == 0 || depth <= 1) {
            score = -search(pos, opp, ply + 1, new_depth, -beta, -cur_alpha, -node_type, child);
        } else {
            // A late move must prove itself: a reduced null-window search,
            // then the full depth, and only in PV nodes the full window.
            // A late move of an expected cut node did not cut: its reply is
            // an expected all node; in an all node it is an expected cut node.
            const int late_child = node_type == NODE_CUT ? NODE_ALL : NODE_CUT;
            score = -search(pos, opp, ply + 1, new_depth - r, -cur_alpha - 1, -cur_alpha, late_child, child);
            if (score > cur_alpha && r > 0) {
                e->reduction = 0;
                score = -search(pos, opp, ply + 1, new_depth, -cur_alpha - 1, -cur_alpha, late_child, child);
            }
            if (score > cur_alpha && score < beta && node_type == NODE_PV) {
                e->reduction = 0;
                score = -search(pos, opp, ply + 1, new_depth, -beta, -cur_alpha, NODE_PV, child);
            }
        }
        unmake_move(pos);

        if (stop_set()) return 0;
        e->moves_searched++;

        const bool quiet = !(e->move_class & CLASS_CAPTURE) && !is_promotion(m);
        if (score > best) {
            best = score;
            best_move = m->move;
            best_entry = m;
            best_is_quiet = quiet;
            pv[ply] = m->move;
            pv[ply + 1] = NULL_MOVE;
            if (score > cur_alpha) {
                if (score >= beta) break;
                copy_child_line(pv, child, ply);
                cur_alpha = score;
            }
            continue;
        }
        if (quiet) quiets_tried.add(m);
        else captures_tried.add(m);
    }

    if (best_entry != nullptr && best > alpha && depth > 0)
        update_ordering_on_best(td, ply, depth, best_entry, best_is_quiet, quiets_tried, captures_tried, in_check);
    else if (best_entry != nullptr && best <= alpha && depth >= FAIL_LOW_CREDIT_DEPTH && e->excluded_move == NULL_MOVE)
        update_ordering_on_fail_low(td, ply, depth);
    // Every move but the excluded one pruned or absent: no proof of anything.
    if (best_move == NULL_MOVE && e->excluded_move != NULL_MOVE) return alpha;
    if (best_move == NULL_MOVE) {
        best = in_check ? ply - SCORE_MATE : 0;
        alpha = -SCORE_INFINITE;
        beta = SCORE_INFINITE;
    }
    // A search without the table move says nothing about the position.
    if (e->excluded_move != NULL_MOVE) return best;
    if (depth >= 0) tt_store(pos, ply, depth, best_move, best, alpha, beta, e->tt_pv != 0);
    // A quiet result that bounds the score on the side the evaluation got
    // wrong teaches the evaluation's correction.
    if (!in_check && depth > 0 && best_entry != nullptr && best_is_quiet && best > -MATE_GUARD &&
        best < MATE_GUARD && !(best >= beta && best <= e->static_eval) && !(best <= alpha && best >= e->static_eval))
        update_eval_correction(td, ply, side, depth, e->raw_eval, best);
    return best;
}
