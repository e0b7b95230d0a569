// Helpers shared by the board's own source files only.
#pragma once
#include "board/moves.h"
#include "board/thread_data.h"

// Fills KpkTable; needs KingAttacks and PawnAttacks.
void build_kpk_table();

// Material counters by piece type.
constexpr int32_t SIG_BY_TYPE[8] = {0, SIG_PAWN, SIG_KNIGHT, SIG_BISHOP, SIG_ROOK, SIG_QUEEN, 0, 0};
constexpr int16_t PHASE_BY_TYPE[8] = {0, 0, 3, 3, 5, 10, 0, 0};

constexpr Bitboard RANK_1 = 0xFFull, RANK_8 = 0xFFull << 56;
constexpr Bitboard FILE_A = 0x0101010101010101ull, FILE_H = FILE_A << 7;

inline Bitboard occupied(const Position* pos) { return pos->pieces[0] | pos->pieces[8]; }

// Board, bitboards and counters; keys are the caller's business.
inline void put_piece(Position* pos, int code, int sq) {
    Bitboard bit = square_bit(sq);
    int colour = piece_colour(code), type = piece_type(code);
    pos->board[sq] = uint8_t(code);
    pos->pieces[code] |= bit;
    pos->pieces[colour * 8] |= bit;
    pos->material_sig[colour] += SIG_BY_TYPE[type];
    pos->phase_units[colour] += PHASE_BY_TYPE[type];
}

inline void remove_piece(Position* pos, int code, int sq) {
    Bitboard bit = square_bit(sq);
    int colour = piece_colour(code), type = piece_type(code);
    pos->board[sq] = EMPTY;
    pos->pieces[code] &= ~bit;
    pos->pieces[colour * 8] &= ~bit;
    pos->material_sig[colour] -= SIG_BY_TYPE[type];
    pos->phase_units[colour] -= PHASE_BY_TYPE[type];
}

inline void shift_piece(Position* pos, int code, int from, int to) {
    Bitboard bits = square_bit(from) | square_bit(to);
    pos->board[to] = uint8_t(code);
    pos->board[from] = EMPTY;
    pos->pieces[code] ^= bits;
    pos->pieces[piece_colour(code) * 8] ^= bits;
}

// Castling rights in castle_* order: white O-O, white O-O-O, black O-O, black O-O-O.
inline int castle_index(int colour, Move move) { return colour * 2 + ((move & CASTLE_SHORT) ? 0 : 1); }
// The king's destination of a castling move, whatever its to-field holds.
inline int castle_king_destination(Move move) {
    int base = move_from(move) & 56;
    return base + ((move & CASTLE_SHORT) ? 6 : 2);
}
// The piece type a promotion's flag asks for (queen when unflagged).
inline int promotion_type(Move move) {
    switch (move & MOVE_FLAGS) {
        case PROMO_KNIGHT: return KNIGHT;
        case PROMO_BISHOP: return BISHOP;
        case PROMO_ROOK: return ROOK;
        default: return QUEEN;
    }
}
inline bool is_back_rank(int sq) { int r = square_rank(sq); return r == 0 || r == 7; }

// The list slot gen_all uses for the block's current ply: plies beyond the
// stack share the last slot that still has two slots after it.
constexpr int LAST_LIST_PLY = MAX_PLY - 3;
inline int list_ply(const ThreadData* td) {
    int ply = td->ply;
    return ply < 0 ? 0 : ply > LAST_LIST_PLY ? LAST_LIST_PLY : ply;
}

// 1 when a piece of `colour` standing in `within` attacks sq, sliders
// blocked by `occupancy`: find_attacker_in for a position in which the pieces
// outside `within` have been taken off as attackers but still block.
int attacked_within(const Position* pos, int sq, int colour, Bitboard occupancy, Bitboard within);

// Complete pseudo-legal list of the position (gen_all's work, usable on a
// read-only position since only the thread block is written).
MoveEntry* generate_all(const Position* pos, ThreadData* td);
