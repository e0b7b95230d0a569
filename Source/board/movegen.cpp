// Pseudo-legal move generation in the groups the move picker asks for, the
// complete list, and the per-move legality test.
#include <cstdint>

#include "board/board_internal.h"

namespace {

constexpr Bitboard MIDDLE_RANKS = ~(RANK_1 | RANK_8);       // ranks 2..7
// Quiet single pushes stop inside these ranks. A white push to rank 7 comes from
// gen_seventh_rank_pushes and one to rank 8 from gen_promotions, so widening the mask would list
// moves twice in the complete list.
constexpr Bitboard PUSH_TARGET_RANKS = 0x0000FFFFFFFF0000ull; // ranks 3..6
constexpr Bitboard RANK_2 = RANK_1 << 8, RANK_3 = RANK_1 << 16, RANK_6 = RANK_1 << 40, RANK_7 = RANK_1 << 48;
constexpr uint16_t PROMOTION_FLAGS[4] = {PROMO_QUEEN, PROMO_KNIGHT, PROMO_BISHOP, PROMO_ROOK};

// An upper bound of the pseudo-legal moves one piece can have (a queen's 27
// covers a pawn's 12 promotions and the king's 8 steps plus 2 castlings).
constexpr int MOST_MOVES_PER_PIECE = 27;
// Elements a list needs besides its moves: the terminator, and the two
// elements the next plies' lists start after.
constexpr int LIST_OVERHEAD = 3;
// The first two elements are the sentinel lists of plies 0 and 1.
constexpr int FIRST_FREE_ELEMENT = 2;

// The origin goes into the high byte and the target into the low one, so e2e4 (12 to 28) is 12 *
// 256 + 28 = 3100 before flags. The captured piece is read from the target square, which means an
// en passant capture is recorded with EMPTY.
inline MoveEntry* add(MoveEntry* list, const Position* pos, int from, int to, uint16_t flags) {
    list->move = Move((from << 8) | to | flags);
    list->score = 0;
    list->piece = pos->board[from];
    list->captured = pos->board[to];
    return list + 1;
}

// Moves to every square of `targets` from one origin.
inline MoveEntry* add_all(MoveEntry* list, const Position* pos, int from, Bitboard targets) {
    // Clearing the lowest set bit each round yields the targets in ascending square order.
    for (; targets; targets &= targets - 1) list = add(list, pos, from, lsb(targets), 0);
    return list;
}

// Moves to every square of `targets`, each from to - step.
inline MoveEntry* add_shifted(MoveEntry* list, const Position* pos, Bitboard targets, int step) {
    // The origin is recovered from the target, so step must equal the shift that produced
    // `targets`: a white capture on d5 (35) with step 7 came from e4 (28).
    for (; targets; targets &= targets - 1) {
        int to = lsb(targets);
        list = add(list, pos, to - step, to, 0);
    }
    return list;
}

inline Bitboard shift_up(Bitboard b, int colour) { return colour == WHITE ? b << 8 : b >> 8; }

// The attack sets of the knights, bishops, rooks and queens in generation
// order (by kind, then ascending square), computed once when a complete
// list needs them for both captures and quiet moves.
struct PieceAttacks {
    int count = 0;
    // Only the first `count` entries of both arrays are filled; the others stay uninitialised.
    // With one slot per square they can't overflow.
    uint8_t from[64];
    Bitboard attacks[64];
};

// The sets still contain squares held by own pieces. Callers must mask them with enemy or empty
// squares, as add_piece_moves does with its `targets`.
inline void collect_attacks(const Position* pos, int colour, PieceAttacks* out) {
    const Bitboard* own = &pos->pieces[colour * 8];
    Bitboard all = occupied(pos);
    int n = 0;
    for (Bitboard b = own[KNIGHT]; b; b &= b - 1, n++) {
        out->from[n] = uint8_t(lsb(b));
        out->attacks[n] = KnightAttacks[out->from[n]];
    }
    for (Bitboard b = own[BISHOP]; b; b &= b - 1, n++) {
        out->from[n] = uint8_t(lsb(b));
        out->attacks[n] = bishop_attacks(out->from[n], all);
    }
    for (Bitboard b = own[ROOK]; b; b &= b - 1, n++) {
        out->from[n] = uint8_t(lsb(b));
        out->attacks[n] = rook_attacks(out->from[n], all);
    }
    for (Bitboard b = own[QUEEN]; b; b &= b - 1, n++) {
        int from = lsb(b);
        out->from[n] = uint8_t(from);
        out->attacks[n] = queen_attacks(from, all);
    }
    out->count = n;
}

inline MoveEntry* add_piece_moves(MoveEntry* list, const Position* pos, const PieceAttacks& pieces, Bitboard targets) {
    for (int i = 0; i < pieces.count; i++) list = add_all(list, pos, pieces.from[i], pieces.attacks[i] & targets);
    return list;
}

// Kings are kept out of PieceAttacks because their targets are not narrowed when a checking piece
// restricts the other moves. Looping over the bitboard makes a side without a king add nothing.
inline MoveEntry* add_king_moves(MoveEntry* list, const Position* pos, int colour, Bitboard targets) {
    for (Bitboard b = pos->pieces[make_piece(colour, KING)]; b; b &= b - 1) {
        int from = lsb(b);
        list = add_all(list, pos, from, KingAttacks[from] & targets);
    }
    return list;
}

// Only the right and the empty path are tested here. Whether the king starts on, crosses or
// reaches an attacked square is left to is_legal.
inline MoveEntry* add_castling(MoveEntry* list, const Position* pos, int colour) {
    int king = pos->king_sq[colour];
    if (king == NO_SQUARE) return list;
    Bitboard all = occupied(pos);
    // Masking with 56 gives the first square of the king's rank: a king on e8 (60) gives 56, so
    // the destinations are 62 (g8) and 58 (c8).
    int base = king & 56;
    for (int side = 0; side < 2; side++) {
        int right = colour * 2 + side;
        if (!(pos->castling & (1 << right)) || (pos->castle_path_mask[right] & all)) continue;
        uint16_t flag = side == 0 ? CASTLE_SHORT : CASTLE_LONG;
        // The entry is filled by hand because add would read the captured piece from the
        // destination, where the king itself or its own rook may stand in Chess960.
        list->move = Move((king << 8) | (base + (side == 0 ? 6 : 2)) | flag);
        list->score = 0;
        list->piece = pos->board[king];
        list->captured = EMPTY;
        list++;
    }
    return list;
}

// The element the list of the block's current ply starts at, or nullptr when
// the buffer has no room there for this position's moves.
MoveEntry* list_start_for(const Position* pos, ThreadData* td, SearchStackEntry* entry) {
    MoveEntry* buffer = td->move_buffer;
    MoveEntry* start = entry->list_start;
    // Unsigned arithmetic turns a start below the buffer into a huge offset, so the one
    // upper-bound test rejects foreign pointers on both sides. The remainder test rejects a start
    // that falls inside an element.
    uintptr_t offset = uintptr_t(start) - uintptr_t(buffer);
    if (start == nullptr || offset >= sizeof td->move_buffer || offset % sizeof(MoveEntry) != 0) {
        start = buffer + FIRST_FREE_ELEMENT;
        entry->list_start = start;
    }
    int room = int(buffer + MOVE_BUFFER_SIZE - start);
    // Slot 0 of a colour holds all its pieces. Sixteen of them reserve 16 * 27 + 3 = 435 elements,
    // so the generators can write without checking bounds themselves.
    int needed = popcount(pos->pieces[pos->side_to_move * 8]) * MOST_MOVES_PER_PIECE + LIST_OVERHEAD;
    return needed <= room ? start : nullptr;
}


inline MoveEntry* captures_with(const Position* pos, int colour, MoveEntry* list, int target, const PieceAttacks& pieces) {
    Bitboard enemy = pos->pieces[(colour ^ 1) * 8];
    // With a checker given, only its square remains, and only if an enemy stands there. The en
    // passant square is added to the pawn targets afterwards, since that capture removes a pawn
    // from a square other than its target.
    Bitboard targets = target >= NO_SQUARE ? enemy : (square_bit(target) & enemy);
    Bitboard pawns = pos->pieces[make_piece(colour, PAWN)];
    // An ep_square of 64 wraps to a1, which the rank mask drops.
    Bitboard pawn_targets = (targets | square_bit(pos->ep_square & 63)) & MIDDLE_RANKS;
    if (colour == WHITE) {
        // A shift by 7 moves one file towards a. A pawn on a4 (24) would wrap to h4 (31), which
        // the FILE_H mask removes; the FILE_A mask does the same for the shift by 9. Captures onto
        // the last rank are left to gen_promotions.
        list = add_shifted(list, pos, (pawns << 7) & ~FILE_H & pawn_targets, 7);
        list = add_shifted(list, pos, (pawns << 9) & ~FILE_A & pawn_targets, 9);
    } else {
        list = add_shifted(list, pos, (pawns >> 9) & ~FILE_H & pawn_targets, -9);
        list = add_shifted(list, pos, (pawns >> 7) & ~FILE_A & pawn_targets, -7);
    }
    list = add_piece_moves(list, pos, pieces, targets);
    // The king gets every enemy piece, not just `targets`, because it may escape check by
    // capturing something other than the checker.
    return add_king_moves(list, pos, colour, enemy);
}

inline MoveEntry* quiets_with(const Position* pos, int colour, MoveEntry* list, int target, const PieceAttacks& pieces) {
    Bitboard empty = ~occupied(pos);
    int king = pos->king_sq[colour];
    Bitboard destinations = empty;
    if (target < NO_SQUARE && king != NO_SQUARE) destinations &= Between[target][king];
    Bitboard pawns = pos->pieces[make_piece(colour, PAWN)];
    int step = colour == WHITE ? 8 : -8;
    // This set must not be narrowed to `destinations` before the double push is derived from it.
    // With a white king on h4 and a rook checking from a4, e2e4 blocks although e3 does not.
    Bitboard single = shift_up(pawns, colour) & empty;
    list = add_shifted(list, pos, single & destinations & PUSH_TARGET_RANKS, step);
    // A white single push reaches rank 3 only from rank 2, so this mask selects pawns on their
    // starting rank and proves the skipped square empty.
    Bitboard double_push = shift_up(single & (colour == WHITE ? RANK_3 : RANK_6), colour) & destinations;
    list = add_shifted(list, pos, double_push, 2 * step);
    list = add_piece_moves(list, pos, pieces, destinations);
    list = add_king_moves(list, pos, colour, empty);
    return add_castling(list, pos, colour);
}

}  // namespace

MoveEntry* gen_captures(const Position* pos, int colour, MoveEntry* list, int target) {
    PieceAttacks pieces;
    collect_attacks(pos, colour, &pieces);
    return captures_with(pos, colour, list, target, pieces);
}

MoveEntry* gen_promotions(const Position* pos, int colour, int all_kinds, MoveEntry* list) {
    Bitboard pawns = pos->pieces[make_piece(colour, PAWN)] & (colour == WHITE ? RANK_7 : RANK_2);
    Bitboard enemy = pos->pieces[(colour ^ 1) * 8];
    // The flag table begins with the queen, so one kind means queen promotions only.
    int kinds = all_kinds ? 4 : 1;
    int ahead = colour == WHITE ? 8 : -8;
    for (; pawns; pawns &= pawns - 1) {
        int from = lsb(pawns);
        int destinations[3];
        int count = 0;
        if (pos->board[from + ahead] == EMPTY) destinations[count++] = from + ahead;
        // The file test must come first. For a black pawn on a2 (8) the target would be 8 - 8 - 1
        // = -1, and for a white one on a7 it would wrap to h7.
        if (square_file(from) > 0 && (enemy & square_bit(from + ahead - 1))) destinations[count++] = from + ahead - 1;
        if (square_file(from) < 7 && (enemy & square_bit(from + ahead + 1))) destinations[count++] = from + ahead + 1;
        for (int d = 0; d < count; d++)
            for (int k = 0; k < kinds; k++) list = add(list, pos, from, destinations[d], PROMOTION_FLAGS[k]);
    }
    return list;
}

MoveEntry* gen_seventh_rank_pushes(const Position* pos, int colour, MoveEntry* list) {
    Bitboard pawns = pos->pieces[make_piece(colour, PAWN)] & (colour == WHITE ? RANK_6 : RANK_3);
    Bitboard empty = ~occupied(pos);
    return add_shifted(list, pos, shift_up(pawns, colour) & empty, colour == WHITE ? 8 : -8);
}

MoveEntry* gen_quiets(const Position* pos, int colour, MoveEntry* list, int target) {
    PieceAttacks pieces;
    collect_attacks(pos, colour, &pieces);
    return quiets_with(pos, colour, list, target, pieces);
}

MoveEntry* generate_all(const Position* pos, ThreadData* td) {
    int ply = list_ply(td);
    SearchStackEntry* entry = &td->stack[ply];
    MoveEntry* start = list_start_for(pos, td, entry);
    if (start == nullptr) {
        // No room: an empty list in the buffer's last element.
        start = &td->move_buffer[MOVE_BUFFER_SIZE - 1];
        // Start and end coincide, so loops over the list run zero times. The next two plies
        // inherit this last element, where one slot of room is less than LIST_OVERHEAD, and so get
        // empty lists too.
        entry->list_start = entry->current = start;
        start->move = END_OF_LIST;
        td->stack[ply + 1].list_start = td->stack[ply + 2].list_start = start;
        return start;
    }
    entry->current = start;
    int colour = pos->side_to_move;
    PieceAttacks pieces;
    // Captures and quiet moves share these attack sets, which hold as long as the position does
    // not change between the two calls.
    collect_attacks(pos, colour, &pieces);
    MoveEntry* end = captures_with(pos, colour, start, NO_SQUARE, pieces);
    end = gen_promotions(pos, colour, 1, end);
    end = gen_seventh_rank_pushes(pos, colour, end);
    end = quiets_with(pos, colour, end, NO_SQUARE, pieces);
    end->move = END_OF_LIST;
    end->score = 0;
    end->piece = end->captured = EMPTY;
    td->stack[ply + 1].list_start = end + 1;
    // If the next ply writes no complete list, the one after it still has a start beyond this
    // terminator.
    td->stack[ply + 2].list_start = end + 2;
    return end;
}

MoveEntry* gen_all(Position* pos) { return generate_all(pos, pos->thread); }

MoveEntry* gen_all_start(const Position* pos) { return pos->thread->stack[list_ply(pos->thread)].list_start; }

int is_legal(const Position* pos, int colour, Move move) {
    if (move == NULL_MOVE) return 0;
    int from = move_from(move), to = move_to(move);
    int piece = pos->board[from];
    int opponent = colour ^ 1;
    Bitboard all = occupied(pos);
    // Promotions set flag bits too, so the moving piece has to be a king before they mean
    // castling.
    if ((move & MOVE_FLAGS) && piece_type(piece) == KING) {
        // The castling rook may shield a square of the walk; king and rook
        // leave together, so neither blocks.
        int rook = pos->castle_rook[castle_index(colour, move)];
        Bitboard occupancy = all & ~square_bit(from) & ~(rook < 64 ? square_bit(rook) : 0);
        int destination = castle_king_destination(move);
        int step = destination > from ? 1 : -1;
        // The walk includes the origin, so castling out of check fails. A king already on its
        // destination is tested once and the loop ends.
        for (int sq = from;; sq += step) {
            if (attacked_within(pos, sq, opponent, occupancy, occupancy)) return 0;
            if (sq == destination) return 1;
        }
    }
    int king = piece_type(piece) == KING ? to : pos->king_sq[colour];
    if (king == NO_SQUARE) return 1;
    // The target square blocks lines because the mover now stands there, but it is left out of
    // `attackers` so that a captured piece can't give check.
    Bitboard occupancy = (all & ~square_bit(from)) | square_bit(to);
    Bitboard attackers = occupancy & ~square_bit(to);
    if (piece_type(piece) == PAWN && to == pos->ep_square) {
        // The pawn taken en passant stands behind the target: for white capturing on e6 (44) it is
        // on e5 (36). Removing it from both sets exposes lines through its square and stops it
        // from attacking.
        Bitboard victim = square_bit(colour == WHITE ? to - 8 : to + 8);
        occupancy &= ~victim;
        attackers &= ~victim;
    }
    return attacked_within(pos, king, opponent, occupancy, attackers) ? 0 : 1;
}

// The whole word is compared, so a promotion without its flag is not found. The call rewrites the
// list of the thread's current ply, so a caller must not be walking that list.
bool is_generated_legal_move(Position* pos, Move move) {
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* e = gen_all_start(pos); e < end; e++)
        if (e->move == move) return is_legal(pos, pos->side_to_move, move) != 0;
    return false;
}
