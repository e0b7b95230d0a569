// Leaf counts of the legal move tree, the check of generation, legality and
// make/unmake against known totals.
#include "board/board_internal.h"

namespace {

// Largest list one position can need, with the elements between lists.
constexpr int PERFT_LIST_ROOM = 256 + 3;

// Own pieces standing alone between the king and an enemy slider.
Bitboard absolute_pins(const Position* pos, int side, int king) {
    const Bitboard* enemy = &pos->pieces[(side ^ 1) * 8];
    Bitboard all = occupied(pos);
    Bitboard snipers = (BishopPseudo[king] & (enemy[BISHOP] | enemy[QUEEN])) |
                       (RookPseudo[king] & (enemy[ROOK] | enemy[QUEEN]));
    Bitboard pinned = 0;
    for (; snipers; snipers &= snipers - 1) {
        Bitboard m = all & Between[king][lsb(snipers)];
        if (m && (m & (m - 1)) == 0) pinned |= m;
    }
    return pinned & pos->pieces[side * 8];
}

// Legal moves of a generated list without making them. Out of check, a
// piece that is not pinned can make any of its moves, a pinned one those
// along the pin line; king moves, en passant and every move in check go
// through is_legal.
uint64_t count_legal(const Position* pos, const MoveEntry* start, const MoveEntry* end) {
    int side = pos->side_to_move;
    int king = pos->king_sq[side];
    uint64_t total = 0;
    if (king == NO_SQUARE || attacked_within(pos, king, side ^ 1, occupied(pos), occupied(pos))) {
        for (const MoveEntry* m = start; m < end; m++) total += is_legal(pos, side, m->move);
        return total;
    }
    Bitboard pinned = absolute_pins(pos, side, king);
    for (const MoveEntry* m = start; m < end; m++) {
        int from = move_from(m->move), to = move_to(m->move);
        int type = piece_type(m->piece);
        if (type == KING || (type == PAWN && to == pos->ep_square)) {
            total += is_legal(pos, side, m->move);
        } else if (!(pinned & square_bit(from))) {
            total++;
        } else {
            total += ((Between[king][to] & square_bit(from)) | (Between[king][from] & square_bit(to))) != 0;
        }
    }
    return total;
}

// The ray from the king through a piece pinned to it: the squares that
// piece may still move to.
Bitboard pin_ray(int king, int from) {
    const Bitboard* const RAYS[8] = {RayN, RayS, RayE, RayW, RayNE, RayNW, RaySE, RaySW};
    for (const Bitboard* ray : RAYS)
        if (ray[king] & square_bit(from)) return ray[king];
    return 0;
}

// Pawn moves onto the last rank count four times, once per promotion piece.
inline uint64_t promotion_weighted(Bitboard destinations, Bitboard last_rank) {
    return uint64_t(popcount(destinations & ~last_rank)) + 4 * uint64_t(popcount(destinations & last_rank));
}

// Legal moves counted from the attack sets, without a list: for a side not
// in check with exactly one king. King moves, castling and en passant still
// go through is_legal; pinned pieces keep the moves along their pin ray.
uint64_t count_moves_directly(const Position* pos, int side, int king) {
    const Bitboard* own_sets = &pos->pieces[side * 8];
    Bitboard own = own_sets[0], enemy = pos->pieces[(side ^ 1) * 8];
    Bitboard all = own | enemy, empty = ~all;
    Bitboard pinned = absolute_pins(pos, side, king);
    uint64_t total = 0;

    for (Bitboard b = own_sets[KNIGHT] & ~pinned; b; b &= b - 1) total += popcount(KnightAttacks[lsb(b)] & ~own);
    for (Bitboard b = own_sets[BISHOP] | own_sets[QUEEN]; b; b &= b - 1) {
        int from = lsb(b);
        Bitboard targets = bishop_attacks(from, all) & ~own;
        if (pinned & square_bit(from)) targets &= pin_ray(king, from);
        total += popcount(targets);
    }
    for (Bitboard b = own_sets[ROOK] | own_sets[QUEEN]; b; b &= b - 1) {
        int from = lsb(b);
        Bitboard targets = rook_attacks(from, all) & ~own;
        if (pinned & square_bit(from)) targets &= pin_ray(king, from);
        total += popcount(targets);
    }

    for (Bitboard b = KingAttacks[king] & ~own; b; b &= b - 1)
        total += is_legal(pos, side, make_move_word(king, lsb(b)));
    int base = king & 56;
    for (int wing = 0; wing < 2; wing++) {
        int right = side * 2 + wing;
        if (!(pos->castling & (1 << right)) || (pos->castle_path_mask[right] & all)) continue;
        Move castle = wing == 0 ? make_move_word(king, base + 6, CASTLE_SHORT) : make_move_word(king, base + 2, CASTLE_LONG);
        total += is_legal(pos, side, castle);
    }

    Bitboard pawns = own_sets[PAWN];
    Bitboard free_pawns = pawns & ~pinned;
    bool white = side == WHITE;
    Bitboard last_rank = white ? RANK_8 : RANK_1;
    Bitboard third_rank = white ? RANK_1 << 16 : RANK_1 << 40;
    auto up = [white](Bitboard b) { return white ? b << 8 : b >> 8; };
    Bitboard single = up(free_pawns) & empty;
    total += promotion_weighted(single, last_rank) + popcount(up(single & third_rank) & empty);
    Bitboard toward_a = white ? (free_pawns << 7) & ~FILE_H : (free_pawns >> 9) & ~FILE_H;
    Bitboard toward_h = white ? (free_pawns << 9) & ~FILE_A : (free_pawns >> 7) & ~FILE_A;
    total += promotion_weighted(toward_a & enemy, last_rank) + promotion_weighted(toward_h & enemy, last_rank);
    for (Bitboard b = pawns & pinned; b; b &= b - 1) {
        int from = lsb(b);
        Bitboard push = up(square_bit(from)) & empty;
        Bitboard destinations = push | (up(push & third_rank) & empty) | (PawnAttacks[side][from] & enemy);
        total += promotion_weighted(destinations & pin_ray(king, from), last_rank);
    }
    if (pos->ep_square != NO_SQUARE) {
        for (Bitboard b = PawnAttacks[side ^ 1][pos->ep_square] & pawns; b; b &= b - 1)
            total += is_legal(pos, side, make_move_word(lsb(b), pos->ep_square));
    }
    return total;
}

// The last ply: bulk counting, from the attack sets where the side is out of
// check, else from the generated list.
uint64_t count_last_ply(Position* pos) {
    int side = pos->side_to_move;
    int king = pos->king_sq[side];
    Bitboard kings = pos->pieces[make_piece(side, KING)];
    bool single_king = kings && (kings & (kings - 1)) == 0 && king != NO_SQUARE;
    if (single_king && !attacked_within(pos, king, side ^ 1, occupied(pos), occupied(pos)))
        return count_moves_directly(pos, side, king);
    ThreadData* td = pos->thread;
    MoveEntry* end = gen_all(pos);
    return count_legal(pos, td->stack[list_ply(td)].list_start, end);
}

uint64_t count_leaves(Position* pos, int depth) {
    if (depth == 1) return count_last_ply(pos);
    ThreadData* td = pos->thread;
    MoveEntry* end = gen_all(pos);
    MoveEntry* start = td->stack[list_ply(td)].list_start;
    int side = pos->side_to_move;
    uint64_t total = 0;
    for (MoveEntry* m = start; m < end; m++) {
        if (!is_legal(pos, side, m->move)) continue;
        make_move(pos, m->move);
        total += count_leaves(pos, depth - 1);
        unmake_move(pos);
    }
    return total;
}

// Depth the game record, the stack and the move buffer still hold.
int usable_depth(const ThreadData* td, int depth) {
    int by_record = MAX_GAME_PLY - td->game_ply;
    int by_stack = LAST_LIST_PLY - td->ply + 1;
    const MoveEntry* start = td->stack[list_ply(td)].list_start;
    uintptr_t offset = uintptr_t(start) - uintptr_t(td->move_buffer);
    int used = offset < sizeof td->move_buffer ? int(offset / sizeof(MoveEntry)) : 2;
    int by_buffer = (MOVE_BUFFER_SIZE - used) / PERFT_LIST_ROOM;
    int limit = by_record < by_stack ? by_record : by_stack;
    if (by_buffer < limit) limit = by_buffer;
    return depth < limit ? depth : limit;
}

}  // namespace

uint64_t perft(Position* pos, int depth) {
    if (depth <= 0) return 1;
    ThreadData* td = pos->thread;
    // The game block's ply grows with the moves made on it; when the stack
    // has no room left above it, count from the bottom of the stack.
    int saved_ply = td->ply;
    MoveEntry* saved_start = nullptr;
    bool rebased = saved_ply + depth > LAST_LIST_PLY || saved_ply < 1;
    if (rebased) {
        td->ply = 1;
        saved_start = td->stack[1].list_start;
        td->stack[1].list_start = &td->move_buffer[2];
    }
    int usable = usable_depth(td, depth);
    uint64_t total = usable <= 0 ? 1 : count_leaves(pos, usable);
    if (rebased) {
        td->ply = int16_t(saved_ply);
        td->stack[1].list_start = saved_start;
    }
    return total;
}
