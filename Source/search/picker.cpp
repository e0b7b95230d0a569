// The staged move picker and the per-thread move-ordering tables.
//
// A ply's list lives in the thread's move buffer from the ply's list start;
// `current` always points at the entry handed out last, so that the node
// search and the children (previous-move look-ups) can read it. Each call
// first steps past that entry, then delivers the next one of its stage:
// hash move, tactical moves, then quiet moves mixed with the losing captures.
#include <algorithm>
#include <climits>
#include <cstring>

#include "board/moves.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/tunable.h"

namespace {

// Stages (low four bits of the stage word).
constexpr uint16_t STAGE_START = 0;
constexpr uint16_t STAGE_HASH_GIVEN = 1;
constexpr uint16_t STAGE_CAPTURES = 2;       // victim/attacker order (quiescence)
constexpr uint16_t STAGE_QUIET_CHECKS = 3;
constexpr uint16_t STAGE_GOOD_CAPTURES = 4;  // exchange order (main search)
constexpr uint16_t STAGE_LIST_ORDER = 7;
constexpr uint16_t STAGE_DONE = 8;

constexpr int16_t HASH_MOVE_SCORE = 255;
constexpr int16_t GOOD_CAPTURE_THRESHOLD = 0;     // above: delivered before the quiet moves
constexpr int BAD_EXCHANGE = -49;                 // below: a losing capture
constexpr int EVEN_EXCHANGE = 50;                 // below: an even exchange, ordered a little later
constexpr int CAPTURE_VALUE_WEIGHT = 32;          // victim classes stay apart, history orders within
constexpr int CAPTURE_HISTORY_DIVISOR = 32;
constexpr int EVEN_EXCHANGE_PENALTY = 6 * CAPTURE_VALUE_WEIGHT;
constexpr int16_t BAD_CAPTURE_BASE = -30000;      // losing captures come after every quiet move
constexpr int16_t BAD_CAPTURE_LIMIT = BAD_CAPTURE_BASE + 16;
constexpr int QUIET_SORT_LIMIT_PER_PLY = 1000;
constexpr int16_t QUIET_CHECK_SCORE = 100;
constexpr int QUIET_SCORE_LIMIT = 15000;
constexpr int16_t KILLER1_SCORE = 16003, KILLER2_SCORE = 16002, COUNTER_SCORE = 16001;
constexpr int16_t EVASION_KILLER_SCORE = 16003;
constexpr int HISTORY_LIMIT = 16384;
TUNABLE(HISTORY_BONUS_QUADRATIC, 17, 4, 40)
TUNABLE(HISTORY_BONUS_LINEAR, 32, 0, 120)
constexpr int HISTORY_BONUS_BASE = 16;
TUNABLE(HISTORY_BONUS_MAX, 1588, 600, 3000)
constexpr int CONTINUATION_PLIES[CONTINUATION_COUNT] = {1, 2, 4};
TUNABLE(EVAL_HISTORY_FACTOR, 8, 2, 30)
TUNABLE(EVAL_HISTORY_MAX, 1000, 200, 3000)

inline int relative_rank(int side, int sq) { return (sq >> 3) ^ (side ? 7 : 0); }
inline int history_index(const MoveEntry* e) { return e->piece * 64 + move_to(e->move); }
inline int butterfly_index(Move m) { return move_from(m) * 64 + move_to(m); }
constexpr int PAWN_HISTORY_MASK = 511;
inline int pawn_history_slot(const ThreadData* td) { return int(td->pos.pawn_key & PAWN_HISTORY_MASK); }


// Gravity: a value moves toward the bound by the bonus, less the more it is
// already there, so it stays within +-HISTORY_LIMIT.
inline void apply_bonus(int16_t& h, int bonus) { h = int16_t(h + bonus - h * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT); }

// The continuation tables of the moves one, two and four plies before this
// node (null where there is no such move: a null move, or before the root).
void continuation_tables(ThreadData* td, int ply, int16_t* (&out)[CONTINUATION_COUNT]) {
    for (int i = 0; i < CONTINUATION_COUNT; i++) {
        out[i] = nullptr;
        const int back = CONTINUATION_PLIES[i];
        if (ply - back < 1) continue;
        const MoveEntry* m = td->stack[ply - back].current;
        if (real_move(m->move)) out[i] = td->ordering.continuation[history_index(m)];
    }
}

void end_list(ThreadData* td, int ply, MoveEntry* end) {
    end->move = END_OF_LIST;
    td->stack[ply + 1].list_start = end + 1;
    td->stack[ply + 2].list_start = end + 2;
}

// Brings the entries scored at least `limit` to the front, highest first
// (equal scores in their order), the others behind them in no fixed order.
void sort_above(MoveEntry* from, MoveEntry* to, int limit) {
    MoveEntry* sorted_end = from;
    for (MoveEntry* i = from; i < to; i++) {
        if (i->score < limit) continue;
        const MoveEntry x = *i;
        *i = *sorted_end;
        MoveEntry* j = sorted_end++;
        for (; j > from && (j - 1)->score < x.score; j--) *j = *(j - 1);
        *j = x;
    }
}

// Moves the highest-scored entry from `from` up to the end marker to `from`
// (the first of equal scores wins); false when the list is exhausted.
bool select_best(MoveEntry* from) {
    if (from->move == END_OF_LIST) return false;
    MoveEntry* best = from;
    for (MoveEntry* e = from + 1; e->move != END_OF_LIST; e++)
        if (e->score > best->score) best = e;
    if (best != from) {
        MoveEntry t = *from;
        *from = *best;
        *best = t;
    }
    return true;
}

void generate_tactical(Position* pos, ThreadData* td, SearchStackEntry* e, int ply, MoveEntry* at) {
    const int side = pos->side_to_move;
    const bool by_exchange = (e->picker_stage & PICK_BY_EXCHANGE) != 0;
    MoveEntry* end = gen_captures(pos, side, at, e->checker);
    end = gen_promotions(pos, side, by_exchange ? 1 : 0, end);
    end = gen_seventh_rank_pushes(pos, side, end);
    end_list(td, ply, end);
    for (MoveEntry* m = at; m != end; m++) {
        int value = capture_value[m->captured] - piece_type(m->piece);
        if (by_exchange) {
            value = value * CAPTURE_VALUE_WEIGHT + capture_history_of(td, m) / CAPTURE_HISTORY_DIVISOR;
            int s = see(pos, side, move_from(m->move), move_to(m->move));
            if (s < BAD_EXCHANGE) value = piece_type(m->captured) + BAD_CAPTURE_BASE;
            else if (s < EVEN_EXCHANGE) value -= EVEN_EXCHANGE_PENALTY;
        }
        m->score = int16_t(value);
    }
}

// Scores of the quiet moves: the killers and the counter move first, then
// the side's history and the continuation histories together.
void score_quiets(const Position* pos, ThreadData* td, const SearchStackEntry* e, int ply, MoveEntry* from) {
    const OrderingTables& o = td->ordering;
    const int side = pos->side_to_move;
    const MoveEntry* prev = td->stack[ply - 1].current;
    const Move counter = ply > 1 && real_move(prev->move) ? o.counter_move[history_index(prev)] : Move(NULL_MOVE);
    int16_t* cont[CONTINUATION_COUNT];
    continuation_tables(td, ply, cont);
    const bool in_check = e->checker != NO_SQUARE;
    for (MoveEntry* m = from; m->move != END_OF_LIST; m++) {
        const Move mv = m->move;
        if (in_check ? mv == e->evasion_killer : mv == e->killer1) {
            m->score = in_check ? EVASION_KILLER_SCORE : KILLER1_SCORE;
            continue;
        }
        if (!in_check && mv == e->killer2) {
            m->score = KILLER2_SCORE;
            continue;
        }
        if (mv == counter) {
            m->score = COUNTER_SCORE;
            continue;
        }
        m->score = int16_t(quiet_score(td, side, m, cont));
    }
}

MoveEntry* add_quiet(const Position* pos, MoveEntry* at, int from, int to) {
    at->move = make_move_word(from, to);
    at->score = QUIET_CHECK_SCORE;
    at->piece = pos->board[from];
    at->captured = EMPTY;
    return at + 1;
}

MoveEntry* add_piece_checks(const Position* pos, MoveEntry* at, Bitboard pieces, Bitboard targets, int type) {
    const Bitboard occ = pos->pieces[0] | pos->pieces[8];
    for (; pieces; pieces &= pieces - 1) {
        const int from = lsb(pieces);
        Bitboard reach = 0;
        if (type == KNIGHT) reach = KnightAttacks[from];
        else if (type == BISHOP) reach = bishop_attacks(from, occ);
        else if (type == ROOK) reach = rook_attacks(from, occ);
        else reach = bishop_attacks(from, occ) | rook_attacks(from, occ);
        for (Bitboard t = reach & targets; t; t &= t - 1) at = add_quiet(pos, at, from, lsb(t));
    }
    return at;
}

// Non-capturing moves that attack the opponent's king directly.
MoveEntry* generate_quiet_checks(const Position* pos, MoveEntry* at) {
    const int side = pos->side_to_move, opp = side ^ 1;
    const int ksq = pos->king_sq[opp];
    if (ksq >= NO_SQUARE) return at;
    const Bitboard occ = pos->pieces[0] | pos->pieces[8];
    const Bitboard empty = ~occ;
    const int push = side == WHITE ? 8 : -8;
    const Bitboard* own = &pos->pieces[side * 8];

    // Pawns: single and double pushes onto the squares from which a pawn hits the king.
    for (Bitboard t = PawnAttacks[opp][ksq] & empty; t; t &= t - 1) {
        const int to = lsb(t);
        const int from = to - push;
        if (from < 0 || from > 63) continue;
        if (pos->board[from] == make_piece(side, PAWN)) {
            at = add_quiet(pos, at, from, to);
        } else if (pos->board[from] == EMPTY && relative_rank(side, to) == 3) {
            const int start = from - push;
            if (pos->board[start] == make_piece(side, PAWN)) at = add_quiet(pos, at, start, to);
        }
    }
    at = add_piece_checks(pos, at, own[KNIGHT], KnightAttacks[ksq] & empty, KNIGHT);
    const Bitboard diagonal = bishop_attacks(ksq, occ) & empty;
    const Bitboard lines = rook_attacks(ksq, occ) & empty;
    if (own[BISHOP] | own[QUEEN]) at = add_piece_checks(pos, at, own[BISHOP], diagonal, BISHOP);
    if (own[ROOK] | own[QUEEN]) at = add_piece_checks(pos, at, own[ROOK], lines, ROOK);
    at = add_piece_checks(pos, at, own[QUEEN], diagonal | lines, QUEEN);
    return at;
}

MoveEntry* finish(SearchStackEntry* e) {
    e->picker_stage = uint16_t((e->picker_stage & ~PICK_STAGE_MASK) | STAGE_DONE);
    return nullptr;
}

void set_stage(SearchStackEntry* e, uint16_t stage) {
    e->picker_stage = uint16_t((e->picker_stage & ~PICK_STAGE_MASK) | stage);
}

}  // namespace

MoveEntry* next_move(Position* pos) {
    ThreadData* td = pos->thread;
    const int ply = td->ply;
    SearchStackEntry* e = &td->stack[ply];
    uint16_t stage = e->picker_stage & PICK_STAGE_MASK;

    if (stage == STAGE_DONE) return nullptr;
    if (stage == STAGE_START) {
        e->current = e->list_start;
        if (e->hash_move != NULL_MOVE && (e->picker_stage & PICK_HASH_FIRST)) {
            MoveEntry* h = e->list_start;
            h->move = e->hash_move;
            h->score = HASH_MOVE_SCORE;
            h->piece = pos->board[move_from(h->move)];
            h->captured = pos->board[move_to(h->move)];
            end_list(td, ply, h + 1);
            set_stage(e, STAGE_HASH_GIVEN);
            return h;
        }
    } else {
        e->current++;  // past the entry handed out by the previous call
    }

    if (stage == STAGE_START || stage == STAGE_HASH_GIVEN) {
        generate_tactical(pos, td, e, ply, e->current);
        stage = (e->picker_stage & PICK_BY_EXCHANGE) ? STAGE_GOOD_CAPTURES : STAGE_CAPTURES;
        set_stage(e, stage);
    }

    if (stage == STAGE_CAPTURES) {
        if (select_best(e->current)) return e->current;
        if (!(e->picker_stage & PICK_QUIET_CHECKS)) return finish(e);
        end_list(td, ply, generate_quiet_checks(pos, e->current));
        set_stage(e, STAGE_LIST_ORDER);
        return e->current->move != END_OF_LIST ? e->current : finish(e);
    }

    if (stage == STAGE_GOOD_CAPTURES) {
        if (select_best(e->current) && e->current->score > GOOD_CAPTURE_THRESHOLD) return e->current;
        // The losing captures stay in the list and compete with the quiet moves.
        // The losing captures left over go behind the quiet moves.
        MoveEntry* end = e->current;
        while (end->move != END_OF_LIST) end++;
        MoveEntry* quiet_end = gen_quiets(pos, pos->side_to_move, end, e->checker);
        end_list(td, ply, quiet_end);
        score_quiets(pos, td, e, ply, end);
        std::rotate(e->current, end, quiet_end);
        MoveEntry* losing = e->current + (quiet_end - end);
        // Sorting once costs less than looking for the best again and again;
        // the quiet moves with a poor history keep their generated order.
        sort_above(e->current, losing, -QUIET_SORT_LIMIT_PER_PLY * (e->depth > 1 ? e->depth : 1));
        sort_above(losing, quiet_end, INT16_MIN);
        set_stage(e, STAGE_LIST_ORDER);
    }

    // STAGE_LIST_ORDER
    if ((e->picker_stage & PICK_SKIP_QUIETS) && e->current->move != END_OF_LIST && e->current->score > BAD_CAPTURE_LIMIT) {
        // Only the losing captures at the end of the sorted list are left to try.
        while (e->current->move != END_OF_LIST && e->current->score > BAD_CAPTURE_LIMIT) e->current++;
    }
    return e->current->move != END_OF_LIST ? e->current : finish(e);
}

int quiet_score(const ThreadData* td, int side, const MoveEntry* m, int16_t* const (&cont)[CONTINUATION_COUNT]) {
    const int index = history_index(m);
    int v = td->ordering.quiet_history[side][butterfly_index(m->move)] +
            td->ordering.pawn_history[pawn_history_slot(td)][index];
    for (int16_t* c : cont)
        if (c != nullptr) v += c[index];
    v /= 5;
    return v > QUIET_SCORE_LIMIT ? QUIET_SCORE_LIMIT : v < -QUIET_SCORE_LIMIT ? -QUIET_SCORE_LIMIT : v;
}

int capture_history_of(const ThreadData* td, const MoveEntry* m) {
    return td->ordering.capture_history[history_index(m)][piece_type(m->captured)];
}

int history_bonus(int depth) {
    const int b = HISTORY_BONUS_QUADRATIC * depth * depth + HISTORY_BONUS_LINEAR * depth + HISTORY_BONUS_BASE;
    return b < HISTORY_BONUS_MAX ? b : HISTORY_BONUS_MAX;
}

namespace {

void update_quiet(ThreadData* td, int side, const MoveEntry* m, int16_t* const (&cont)[CONTINUATION_COUNT], int bonus) {
    apply_bonus(td->ordering.quiet_history[side][butterfly_index(m->move)], bonus);
    const int index = history_index(m);
    apply_bonus(td->ordering.pawn_history[pawn_history_slot(td)][index], bonus);
    for (int16_t* c : cont)
        if (c != nullptr) apply_bonus(c[index], bonus);
}

void update_capture(ThreadData* td, const MoveEntry* m, int bonus) {
    apply_bonus(td->ordering.capture_history[history_index(m)][piece_type(m->captured)], bonus);
}

void update_refutations(ThreadData* td, int ply, Move move, bool in_check) {
    SearchStackEntry* e = &td->stack[ply];
    if (in_check) {
        e->evasion_killer = move;
    } else if (move != e->killer1) {
        e->killer2 = e->killer1;
        e->killer1 = move;
    }
    const MoveEntry* prev = td->stack[ply - 1].current;
    if (ply > 1 && real_move(prev->move)) td->ordering.counter_move[history_index(prev)] = move;
}

}  // namespace

void update_ordering_on_best(ThreadData* td, int ply, int depth, const MoveEntry* best, bool best_is_quiet,
                             const MoveList& quiets, const MoveList& captures, bool in_check) {
    const int side = td->pos.side_to_move;
    const int bonus = history_bonus(depth);
    if (best_is_quiet) {
        int16_t* cont[CONTINUATION_COUNT];
        continuation_tables(td, ply, cont);
        update_quiet(td, side, best, cont, bonus);
        for (int i = 0; i < quiets.count; i++)
            if (quiets.moves[i] != best) update_quiet(td, side, quiets.moves[i], cont, -bonus);
        update_refutations(td, ply, best->move, in_check);
    } else {
        update_capture(td, best, bonus);
    }
    for (int i = 0; i < captures.count; i++)
        if (captures.moves[i] != best) update_capture(td, captures.moves[i], -bonus);
}

void update_ordering_on_hash_cut(ThreadData* td, int ply, int depth, Move move) {
    const Position* pos = &td->pos;
    const int from = move_from(move), to = move_to(move);
    const int piece = pos->board[from];
    const bool pawn = piece_type(piece) == PAWN;
    if (pos->board[to] != EMPTY || (pawn && ((move & MOVE_FLAGS) || to == pos->ep_square))) return;
    const MoveEntry m{move, 0, uint8_t(piece), uint8_t(EMPTY)};
    int16_t* cont[CONTINUATION_COUNT];
    continuation_tables(td, ply, cont);
    update_quiet(td, pos->side_to_move, &m, cont, history_bonus(depth));
    update_refutations(td, ply, move, false);
}

void update_ordering_on_fail_low(ThreadData* td, int ply, int depth) {
    if (ply < 2) return;
    const SearchStackEntry* parent = &td->stack[ply - 1];
    if (!real_quiet_move(parent)) return;
    const MoveEntry* prev = parent->current;
    // Only the continuation histories: the move refuted what came before it.
    int16_t* cont[CONTINUATION_COUNT];
    continuation_tables(td, ply - 1, cont);
    const int index = history_index(prev);
    for (int16_t* c : cont)
        if (c != nullptr) apply_bonus(c[index], history_bonus(depth));
}

namespace {
constexpr int CORRECTION_GRAIN = 128;
constexpr int CORRECTION_LIMIT = 32000;
constexpr int CORRECTION_WEIGHT_SCALE = 256;
constexpr int CORRECTION_MAX_WEIGHT = 16;
constexpr int CORRECTION_INDEX_MASK = 16383;
constexpr uint64_t HASH_MIX = 0x9E3779B97F4A7C15ull;   // 2^64 / golden ratio: spreads the bits
constexpr int HASH_INDEX_SHIFT = 50;                    // the mixed value's top bits make the index

int16_t& correction_entry(ThreadData* td, int side) {
    return td->ordering.eval_correction[side][td->pos.pawn_key & CORRECTION_INDEX_MASK];
}

// The entry of the move that led to this node; null after a null move or at the root.
int16_t* move_correction_entry(ThreadData* td, int ply, int side) {
    if (ply < 2) return nullptr;
    const MoveEntry* prev = td->stack[ply - 1].current;
    return real_move(prev->move) ? &td->ordering.move_correction[side][history_index(prev)] : nullptr;
}

// The entry of the last two moves together; null unless both are real moves.
int16_t* pair_correction_entry(ThreadData* td, int ply, int side) {
    if (ply < 3) return nullptr;
    const MoveEntry* last = td->stack[ply - 1].current;
    const MoveEntry* before = td->stack[ply - 2].current;
    if (!real_move(last->move) || !real_move(before->move)) return nullptr;
    const uint64_t pair = uint64_t(history_index(before)) << 16 | uint64_t(history_index(last));
    return &td->ordering.pair_correction[side][int((pair * HASH_MIX) >> HASH_INDEX_SHIFT) & CORRECTION_INDEX_MASK];
}

// Where one colour's knights, bishops, rooks, queens and king stand, hashed
// into a correction-table index.
int piece_placement_index(const Position* pos, int colour) {
    uint64_t h = 0;
    for (int type = KNIGHT; type <= KING; type++) h = (h ^ pos->pieces[colour * 8 + type]) * HASH_MIX;
    return int(h >> HASH_INDEX_SHIFT) & CORRECTION_INDEX_MASK;
}

int16_t& piece_correction_entry(ThreadData* td, int side, int colour) {
    return td->ordering.piece_correction[colour][side][piece_placement_index(&td->pos, colour)];
}

void move_toward(int16_t& c, int weight, int target) {
    const int v = (int(c) * (CORRECTION_WEIGHT_SCALE - weight) + target * weight) / CORRECTION_WEIGHT_SCALE;
    c = int16_t(v > CORRECTION_LIMIT ? CORRECTION_LIMIT : v < -CORRECTION_LIMIT ? -CORRECTION_LIMIT : v);
}
}  // namespace

int corrected_eval(ThreadData* td, int ply, int side, int raw) {
    constexpr int MOST = CORRECTION_LIMIT / CORRECTION_GRAIN;
    int sum = correction_entry(td, side);
    if (const int16_t* m = move_correction_entry(td, ply, side)) sum += *m;
    if (const int16_t* p = pair_correction_entry(td, ply, side)) sum += *p;
    sum += piece_correction_entry(td, side, WHITE) + piece_correction_entry(td, side, BLACK);
    const int c = sum / CORRECTION_GRAIN;
    const int v = raw + (c > MOST ? MOST : c < -MOST ? -MOST : c);
    constexpr int LIMIT = SCORE_TB_WIN - MAX_PLY - 1;
    return v > LIMIT ? LIMIT : v < -LIMIT ? -LIMIT : v;
}

void update_eval_correction(ThreadData* td, int ply, int side, int depth, int raw, int score) {
    int16_t& c = correction_entry(td, side);
    const int weight = depth + 1 < CORRECTION_MAX_WEIGHT ? depth + 1 : CORRECTION_MAX_WEIGHT;
    // The move's correction learns what the pawn structure's leaves over,
    // the last two moves' what both leave over, and the pieces' corrections
    // what all three leave over.
    const int by_pawns = c / CORRECTION_GRAIN;
    move_toward(c, weight, (score - raw) * CORRECTION_GRAIN);
    int left_over = score - raw - by_pawns;
    if (int16_t* m = move_correction_entry(td, ply, side)) {
        left_over -= *m / CORRECTION_GRAIN;
        move_toward(*m, weight, (score - raw - by_pawns) * CORRECTION_GRAIN);
    }
    if (int16_t* p = pair_correction_entry(td, ply, side)) {
        const int by_pair = *p / CORRECTION_GRAIN;
        move_toward(*p, weight, left_over * CORRECTION_GRAIN);
        left_over -= by_pair;
    }
    // Between them, each colour's takes what the other's does not explain.
    int16_t& white = piece_correction_entry(td, side, WHITE);
    int16_t& black = piece_correction_entry(td, side, BLACK);
    const int white_before = white;
    move_toward(white, weight, left_over * CORRECTION_GRAIN - black);
    move_toward(black, weight, left_over * CORRECTION_GRAIN - white_before);
}

void update_history_by_eval(ThreadData* td, int ply, int eval_sum) {
    const MoveEntry* prev = td->stack[ply - 1].current;
    int bonus = -EVAL_HISTORY_FACTOR * eval_sum;
    bonus = bonus > EVAL_HISTORY_MAX ? EVAL_HISTORY_MAX : bonus < -EVAL_HISTORY_MAX ? -EVAL_HISTORY_MAX : bonus;
    apply_bonus(td->ordering.quiet_history[td->pos.side_to_move ^ 1][butterfly_index(prev->move)], bonus);
}

void reset_ordering(ThreadData* td) {
    for (SearchStackEntry& e : td->stack) {
        e.hash_move = NULL_MOVE;
        e.killer1 = e.killer2 = e.evasion_killer = NULL_MOVE;
    }
    OrderingTables& o = td->ordering;
    if (o.generation == search_control.history_generation) return;
    memset(&o, 0, sizeof o);
    o.generation = search_control.history_generation;
}
