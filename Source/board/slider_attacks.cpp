// The pext lookup tables of the slider attacks, built from the ray walk.
#include "board/slider_attacks.h"

#if ORLO_PEXT_SLIDERS

SliderLookup BishopLookup[64], RookLookup[64];

namespace {

// Sum over the squares of 2^(relevant squares): 5248 for bishops, 102400 for rooks.
constexpr int BISHOP_TABLE_SIZE = 5248;
constexpr int ROOK_TABLE_SIZE = 102400;

constexpr Bitboard EDGE_FILES = 0x8181818181818181ull;
constexpr Bitboard EDGE_RANKS = 0xFF000000000000FFull;

Bitboard bishop_sets[BISHOP_TABLE_SIZE];
Bitboard rook_sets[ROOK_TABLE_SIZE];

// A line's last square never blocks anything behind it, so it does not count.
Bitboard relevant_bishop_squares(int sq) { return BishopPseudo[sq] & ~(EDGE_FILES | EDGE_RANKS); }

Bitboard relevant_rook_squares(int sq) {
    const Bitboard file_squares = (RayN[sq] | RayS[sq]) & ~EDGE_RANKS;
    const Bitboard rank_squares = (RayE[sq] | RayW[sq]) & ~EDGE_FILES;
    return file_squares | rank_squares;
}

// Every subset of the relevant squares, in pext order, gets its set.
Bitboard* fill_square(SliderLookup* lookup, int sq, Bitboard relevant, Bitboard* at,
                      Bitboard (*walk)(int, Bitboard)) {
    lookup->relevant = relevant;
    lookup->sets = at;
    const int count = 1 << popcount(relevant);
    for (int index = 0; index < count; index++) at[index] = walk(sq, _pdep_u64(uint64_t(index), relevant));
    return at + count;
}

}  // namespace

void init_slider_tables() {
    Bitboard* bishop_at = bishop_sets;
    Bitboard* rook_at = rook_sets;
    for (int sq = 0; sq < 64; sq++) {
        bishop_at = fill_square(&BishopLookup[sq], sq, relevant_bishop_squares(sq), bishop_at, bishop_attacks_by_rays);
        rook_at = fill_square(&RookLookup[sq], sq, relevant_rook_squares(sq), rook_at, rook_attacks_by_rays);
    }
}

#else

void init_slider_tables() {}

#endif
