// The start-up tables of board geometry.
#include "board/board_internal.h"

const char* const square_names[64] = {
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1", "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3", "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5", "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7", "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8"};

Bitboard Between[64][64];
Bitboard RayN[64], RayS[64], RayE[64], RayW[64];
Bitboard RayNE[64], RayNW[64], RaySE[64], RaySW[64];
Bitboard RookPseudo[64], BishopPseudo[64];
Bitboard KnightAttacks[64], KingAttacks[64];
Bitboard PawnAttacks[2][64];
Bitboard FrontSpan[2][64];
Bitboard NeighbourMask[64];
int32_t Log2Byte[256];
uint8_t KpkTable[1 << 18];

namespace {

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares from sq (exclusive) to the edge in direction (df, dr).
Bitboard walk_ray(int sq, int df, int dr) {
    Bitboard ray = 0;
    int f = square_file(sq) + df, r = square_rank(sq) + dr;
    for (; on_board(f, r); f += df, r += dr) ray |= square_bit(8 * r + f);
    return ray;
}

// The part of the ray from a toward b that stops before b; empty when b is
// not on any ray from a.
Bitboard squares_between(int a, int b) {
    static constexpr int STEPS[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& step : STEPS) {
        Bitboard path = 0;
        int f = square_file(a) + step[0], r = square_rank(a) + step[1];
        for (; on_board(f, r); f += step[0], r += step[1]) {
            if (8 * r + f == b) return path;
            path |= square_bit(8 * r + f);
        }
    }
    return 0;
}

Bitboard leaper_targets(int sq, const int (*steps)[2], int count) {
    Bitboard targets = 0;
    for (int i = 0; i < count; i++) {
        int f = square_file(sq) + steps[i][0], r = square_rank(sq) + steps[i][1];
        if (on_board(f, r)) targets |= square_bit(8 * r + f);
    }
    return targets;
}

void init_log2_byte() {
    Log2Byte[0] = 0;
    for (int b = 1; b < 256; b++) {
        int n = 0;
        while ((b >> (n + 1)) != 0) n++;
        Log2Byte[b] = n;
    }
}

void init_rays() {
    for (int sq = 0; sq < 64; sq++) {
        RayN[sq] = walk_ray(sq, 0, 1);
        RayS[sq] = walk_ray(sq, 0, -1);
        RayE[sq] = walk_ray(sq, 1, 0);
        RayW[sq] = walk_ray(sq, -1, 0);
        RayNE[sq] = walk_ray(sq, 1, 1);
        RayNW[sq] = walk_ray(sq, -1, 1);
        RaySE[sq] = walk_ray(sq, 1, -1);
        RaySW[sq] = walk_ray(sq, -1, -1);
        RookPseudo[sq] = RayN[sq] | RayS[sq] | RayE[sq] | RayW[sq];
        BishopPseudo[sq] = RayNE[sq] | RayNW[sq] | RaySE[sq] | RaySW[sq];
        for (int other = 0; other < 64; other++) Between[sq][other] = squares_between(sq, other);
    }
}

void init_leapers() {
    static constexpr int KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static constexpr int KING_STEPS[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    static constexpr int WHITE_PAWN_STEPS[2][2] = {{-1, 1}, {1, 1}};
    static constexpr int BLACK_PAWN_STEPS[2][2] = {{-1, -1}, {1, -1}};
    static constexpr int SIDE_STEPS[2][2] = {{-1, 0}, {1, 0}};
    for (int sq = 0; sq < 64; sq++) {
        KnightAttacks[sq] = leaper_targets(sq, KNIGHT_STEPS, 8);
        KingAttacks[sq] = leaper_targets(sq, KING_STEPS, 8);
        PawnAttacks[WHITE][sq] = leaper_targets(sq, WHITE_PAWN_STEPS, 2);
        PawnAttacks[BLACK][sq] = leaper_targets(sq, BLACK_PAWN_STEPS, 2);
        NeighbourMask[sq] = leaper_targets(sq, SIDE_STEPS, 2);
    }
}

void init_front_spans() {
    for (int sq = 0; sq < 64; sq++) {
        Bitboard files = FILE_A << square_file(sq);
        files |= ((files << 1) & ~FILE_A) | ((files >> 1) & ~FILE_H);
        Bitboard above = 0, below = 0;
        for (int r = 0; r < 8; r++) {
            Bitboard rank = RANK_1 << (8 * r);
            if (r > square_rank(sq)) above |= rank;
            if (r < square_rank(sq)) below |= rank;
        }
        FrontSpan[WHITE][sq] = files & above;
        FrontSpan[BLACK][sq] = files & below;
    }
}

}  // namespace

void init_board_tables() {
    init_log2_byte();
    init_rays();
    init_leapers();
    init_front_spans();
    init_slider_tables();
    build_kpk_table();
}
