// Basic vocabulary shared by every part of the engine: squares, piece codes,
// move words, move-list entries and the score scale.
#pragma once
#include <cstdint>
#include "base/limits.h"

using Bitboard = uint64_t;
using Move = uint16_t;

constexpr int NO_SQUARE = 64;
constexpr int WHITE = 0;
constexpr int BLACK = 1;

// Piece types (code & 7) and piece codes (colour * 8 + type).
constexpr int PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6;
constexpr uint8_t EMPTY = 0;
constexpr uint8_t W_PAWN = 1, W_KNIGHT = 2, W_BISHOP = 3, W_ROOK = 4, W_QUEEN = 5, W_KING = 6;
constexpr uint8_t B_PAWN = 9, B_KNIGHT = 10, B_BISHOP = 11, B_ROOK = 12, B_QUEEN = 13, B_KING = 14;

constexpr int piece_type(int code) { return code & 7; }
constexpr int piece_colour(int code) { return (code >> 3) & 1; }
constexpr int make_piece(int colour, int type) { return colour * 8 + type; }

constexpr int square_file(int sq) { return sq & 7; }
constexpr int square_rank(int sq) { return sq >> 3; }
constexpr Bitboard square_bit(int sq) { return Bitboard(1) << sq; }

// Move word: to-square in bits 0-5, from-square in bits 8-13, flags in 0xC0C0.
constexpr Move NULL_MOVE = 0;
constexpr Move END_OF_LIST = 0xFFFF;
constexpr uint16_t MOVE_FLAGS = 0xC0C0;
constexpr uint16_t PROMO_QUEEN = 0x40, PROMO_KNIGHT = 0x80, PROMO_BISHOP = 0x4000, PROMO_ROOK = 0x8000;
constexpr uint16_t CASTLE_SHORT = 0x40, CASTLE_LONG = 0x80;

constexpr int move_to(Move m) { return m & 63; }
constexpr int move_from(Move m) { return (m >> 8) & 63; }
constexpr Move make_move_word(int from, int to, uint16_t flags = 0) { return Move((from << 8) | to | flags); }

// One element of a move list.
struct MoveEntry {
    uint16_t move;
    int16_t score;
    uint8_t piece;     // code of the moving piece
    uint8_t captured;  // code standing on the to-square (0 for en passant)
};
static_assert(sizeof(MoveEntry) == 6, "MoveEntry must stay 6 bytes");

// Score scale, side to move's point of view.
constexpr int SCORE_MATE = 10000;      // mate at ply p scores MATE - p
constexpr int SCORE_TB_WIN = 9800;     // tablebase win at ply p scores TB_WIN - p
constexpr int SCORE_INFINITE = 10001;
constexpr int SCORE_IN_CHECK = -9999;  // static evaluation of a position in check
