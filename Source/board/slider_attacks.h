// Slider attack sets: bishops and rooks (a queen's are the union of both).
// Every set includes the first blocker of each direction, whatever its colour.
//
// Where the processor has BMI2 the set is one lookup: pext packs the relevant
// occupancy bits of the square's lines into an index of that square's block
// of the table. Elsewhere the ray walk below answers; it also builds the
// table at start-up.
#pragma once
#include "board/position.h"

#if defined(__BMI2__)
#include <immintrin.h>
#define ORLO_PEXT_SLIDERS 1
#else
#define ORLO_PEXT_SLIDERS 0
#endif

// Slider attacks by the ray tables with a sentinel bit: the first blocker's
// own ray, XOR-ed out of the empty-board set, removes everything beyond it.
// An empty ray scans to the sentinel (63 upward, 0 downward), whose rays in
// that direction are empty.
constexpr Bitboard HIGH_SENTINEL = Bitboard(1) << 63, LOW_SENTINEL = 1;

inline Bitboard bishop_attacks_by_rays(int sq, Bitboard occupancy) {
    int ne = lsb((RayNE[sq] & occupancy) | HIGH_SENTINEL);
    int nw = lsb((RayNW[sq] & occupancy) | HIGH_SENTINEL);
    int se = msb((RaySE[sq] & occupancy) | LOW_SENTINEL);
    int sw = msb((RaySW[sq] & occupancy) | LOW_SENTINEL);
    return BishopPseudo[sq] ^ RayNE[ne] ^ RayNW[nw] ^ RaySE[se] ^ RaySW[sw];
}

inline Bitboard rook_attacks_by_rays(int sq, Bitboard occupancy) {
    int n = lsb((RayN[sq] & occupancy) | HIGH_SENTINEL);
    int e = lsb((RayE[sq] & occupancy) | HIGH_SENTINEL);
    int s = msb((RayS[sq] & occupancy) | LOW_SENTINEL);
    int w = msb((RayW[sq] & occupancy) | LOW_SENTINEL);
    return RookPseudo[sq] ^ RayN[n] ^ RayE[e] ^ RayS[s] ^ RayW[w];
}

#if ORLO_PEXT_SLIDERS
// One square's part of a lookup table: the occupancy bits that can block
// (the lines without their last square) and the square's block of sets.
struct SliderLookup {
    Bitboard relevant;
    const Bitboard* sets;
};
extern SliderLookup BishopLookup[64], RookLookup[64];
#endif

// Fills the lookup tables (nothing to do without them); needs the ray tables.
void init_slider_tables();

inline Bitboard bishop_attacks(int sq, Bitboard occupancy) {
#if ORLO_PEXT_SLIDERS
    const SliderLookup& l = BishopLookup[sq];
    return l.sets[_pext_u64(occupancy, l.relevant)];
#else
    return bishop_attacks_by_rays(sq, occupancy);
#endif
}

inline Bitboard rook_attacks(int sq, Bitboard occupancy) {
#if ORLO_PEXT_SLIDERS
    const SliderLookup& l = RookLookup[sq];
    return l.sets[_pext_u64(occupancy, l.relevant)];
#else
    return rook_attacks_by_rays(sq, occupancy);
#endif
}

inline Bitboard queen_attacks(int sq, Bitboard occupancy) {
    return bishop_attacks(sq, occupancy) | rook_attacks(sq, occupancy);
}
