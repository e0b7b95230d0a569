// Attack tests on a position: is a square attacked, by which cheapest piece,
// and which pieces are pinned.
#include "board/board_internal.h"

namespace {

// First slider of the set (ascending squares) with a clear line to sq.
int first_unblocked(Bitboard sliders, int sq, Bitboard occupancy) {
    for (; sliders; sliders &= sliders - 1) {
        int s = lsb(sliders);
        if ((Between[s][sq] & occupancy) == 0) return s;
    }
    return NO_SQUARE;
}

bool any_unblocked(Bitboard sliders, int sq, Bitboard occupancy) {
    return first_unblocked(sliders, sq, occupancy) != NO_SQUARE;
}

// Shared by both finders: `within` limits the candidate squares.
inline int cheapest_attacker(const Position* pos, int sq, int colour, Bitboard occupancy, Bitboard within) {
    if (sq >= 64) return NO_SQUARE;
    const Bitboard* own = &pos->pieces[colour * 8];
    Bitboard set = PawnAttacks[colour ^ 1][sq] & own[PAWN] & within;
    if (set) return lsb(set);
    set = KnightAttacks[sq] & own[KNIGHT] & within;
    if (set) return lsb(set);
    int s = first_unblocked(BishopPseudo[sq] & own[BISHOP] & within, sq, occupancy);
    if (s != NO_SQUARE) return s;
    s = first_unblocked(RookPseudo[sq] & own[ROOK] & within, sq, occupancy);
    if (s != NO_SQUARE) return s;
    s = first_unblocked((BishopPseudo[sq] | RookPseudo[sq]) & own[QUEEN] & within, sq, occupancy);
    if (s != NO_SQUARE) return s;
    set = KingAttacks[sq] & own[KING] & within;
    return set ? lsb(set) : NO_SQUARE;
}

// Single blockers between `target` and the sliders that line up with it.
Bitboard single_blockers(Bitboard candidates, int target, Bitboard all) {
    Bitboard result = 0;
    for (; candidates; candidates &= candidates - 1) {
        Bitboard m = all & Between[target][lsb(candidates)];
        if ((m & (m - 1)) == 0) result |= m;
    }
    return result;
}

}  // namespace

int square_attacked(const Position* pos, int sq, int colour) {
    if (sq >= 64) return 0;
    const Bitboard* own = &pos->pieces[colour * 8];
    Bitboard all = occupied(pos);
    if (PawnAttacks[colour ^ 1][sq] & own[PAWN]) return 1;
    if ((KnightAttacks[sq] & own[KNIGHT]) || (KingAttacks[sq] & own[KING])) return 1;
    if (any_unblocked(BishopPseudo[sq] & (own[BISHOP] | own[QUEEN]), sq, all)) return 1;
    if (any_unblocked(RookPseudo[sq] & (own[ROOK] | own[QUEEN]), sq, all)) return 1;
    return 0;
}

int find_attacker(const Position* pos, int sq, int colour, Bitboard occupancy) {
    return cheapest_attacker(pos, sq, colour, occupancy, ~Bitboard(0));
}

int find_attacker_in(const Position* pos, int sq, int colour, Bitboard occupancy) {
    return cheapest_attacker(pos, sq, colour, occupancy, occupancy);
}

Bitboard pinned_pieces(const Position* pos, int colour) {
    int king = pos->king_sq[colour];
    const Bitboard* enemy = &pos->pieces[(colour ^ 1) * 8];
    Bitboard all = occupied(pos);
    Bitboard result = 0;
    if (king != NO_SQUARE) {
        Bitboard pinners = (BishopPseudo[king] & (enemy[BISHOP] | enemy[QUEEN])) |
                           (RookPseudo[king] & (enemy[ROOK] | enemy[QUEEN]));
        result |= single_blockers(pinners, king, all);
    }
    Bitboard queens = pos->pieces[make_piece(colour, QUEEN)];
    if (queens) {
        int queen = lsb(queens);
        Bitboard pinners = (BishopPseudo[queen] & enemy[BISHOP]) | (RookPseudo[queen] & enemy[ROOK]);
        result |= single_blockers(pinners, queen, all);
    }
    return result & pos->pieces[colour * 8];
}

int attacked_within(const Position* pos, int sq, int colour, Bitboard occupancy, Bitboard within) {
    const Bitboard* own = &pos->pieces[colour * 8];
    if ((PawnAttacks[colour ^ 1][sq] & own[PAWN]) & within) return 1;
    if (((KnightAttacks[sq] & own[KNIGHT]) | (KingAttacks[sq] & own[KING])) & within) return 1;
    if (any_unblocked(BishopPseudo[sq] & (own[BISHOP] | own[QUEEN]) & within, sq, occupancy)) return 1;
    return any_unblocked(RookPseudo[sq] & (own[ROOK] | own[QUEEN]) & within, sq, occupancy) ? 1 : 0;
}
