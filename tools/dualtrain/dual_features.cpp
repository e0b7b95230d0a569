/*
 * Turns the text of a king-bucket map into a table over all 64 squares, and a training record into
 * the two lists of feature indices the network sums. Named layouts and number lists are both
 * reduced to 32 half-board entries and go through from_half, which mirrors them onto files a-d and
 * checks the numbering. The finished map is then read by record_features for every piece and both
 * viewers. king_buckets_text writes the half board back out, so its text parses to the same map.
 */
#include "dual_features.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int HALF_BOARD = 32;   // files e-h of ranks 1-8

struct NamedLayout {
    const char* name;
    uint8_t half[HALF_BOARD];   // e1 f1 g1 h1, e2 .. h2, .., e8 .. h8
};

// The king stands on its first two ranks in most positions worth learning,
// so those squares get buckets of their own and the rest of the board shares
// a few; the larger layouts suit larger data sets.
constexpr NamedLayout LAYOUTS[] = {
    {"1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"2", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"4", {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    {"8", {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
    {"16", {0,  1,  2,  3,  4,  5,  6,  7,  8,  8,  9,  9,  10, 10, 11, 11,
            12, 12, 13, 13, 12, 12, 13, 13, 14, 14, 15, 15, 14, 14, 15, 15}},
    {"32", {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
};

// Square of entry i of the half board (files e-h).
int half_square(int i) { return (i / 4) * 8 + 4 + i % 4; }

// Squares are written to *out before all checks are done, so after a false return the map may be
// partly filled; count is set only on success.
bool from_half(const uint8_t* half, KingBuckets* out, std::string* error) {
    int largest = 0;
    for (int i = 0; i < HALF_BOARD; ++i) {
        if (half[i] >= DUAL_MAX_KING_BUCKETS) {
            *error = "king buckets lie in 0.." + std::to_string(DUAL_MAX_KING_BUCKETS - 1);
            return false;
        }
        const int sq = half_square(i);
        out->of_square[sq] = half[i];
        // Flipping the low three bits mirrors the file: e1 (4) also fills d1 (3).
        out->of_square[sq ^ 7] = half[i];
        if (half[i] > largest) largest = half[i];
    }
    // Each bucket costs a block of 768 rows, so gaps are refused: entries 0 and 2 without a 1 fail
    // here.
    std::vector<bool> used(size_t(largest) + 1, false);
    for (int i = 0; i < HALF_BOARD; ++i) used[half[i]] = true;
    for (int b = 0; b <= largest; ++b)
        if (!used[size_t(b)]) {
            *error = "king bucket " + std::to_string(b) + " is never used";
            return false;
        }
    out->count = largest + 1;
    return true;
}

// Empty text succeeds with no numbers and a trailing comma is accepted; the caller's count check
// decides whether the list is usable. Numbers too large for long come back from strtol as LONG_MAX
// and fail the 255 limit.
bool read_numbers(const std::string& text, std::vector<int>* out) {
    const char* p = text.c_str();
    while (*p) {
        char* end;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 0 || v > 255) return false;
        out->push_back(int(v));
        p = end;
        if (*p == ',') ++p;
        else if (*p) return false;
    }
    return true;
}

}  // namespace

bool parse_king_buckets(const std::string& text, KingBuckets* out, std::string* error) {
    for (const NamedLayout& l : LAYOUTS)
        if (text == l.name) return from_half(l.half, out, error);
    std::vector<int> numbers;
    if (!read_numbers(text, &numbers) || (numbers.size() != 32 && numbers.size() != 64)) {
        *error = "king buckets: a layout name (1, 2, 4, 8, 16, 32) or a list of 32 or 64 numbers, not " + text;
        return false;
    }
    uint8_t half[HALF_BOARD];
    for (int i = 0; i < HALF_BOARD; ++i) {
        const int sq = half_square(i);
        // A 32-entry list is indexed by half-board position, a 64-entry list by square. Entry 5 is
        // f2 (13), whose mirror c2 (10) must hold the same number.
        const int v = numbers.size() == 32 ? numbers[size_t(i)] : numbers[size_t(sq)];
        if (numbers.size() == 64 && numbers[size_t(sq ^ 7)] != v) {
            *error = "king buckets: the 64-square map must be the same on files a-d as on their mirror e-h";
            return false;
        }
        half[i] = uint8_t(v > 255 ? 255 : v);
    }
    return from_half(half, out, error);
}

std::string king_buckets_text(const KingBuckets& kb) {
    std::string s;
    for (int i = 0; i < HALF_BOARD; ++i) s += (i ? "," : "") + std::to_string(kb.of_square[half_square(i)]);
    return s;
}

void record_features(const TrainRecord& r, const KingBuckets& kb, int output_buckets, DualFeatures* out,
                     bool shared) {
    int squares[DUAL_MAX_PIECES], codes[DUAL_MAX_PIECES];
    int kings[2] = {0, 0};
    int n = 0;
    // Clearing the lowest set bit visits squares in ascending order, the order in which the piece
    // codes are packed. The bound on n protects the fixed arrays.
    for (uint64_t b = r.occupancy; b && n < DUAL_MAX_PIECES; b &= b - 1, ++n) {
        squares[n] = __builtin_ctzll(b);
        // Two 4-bit codes share an element, the even one in the low half. Bits 0-2 are the type,
        // bit 3 the colour.
        codes[n] = (r.pieces[n >> 1] >> (4 * (n & 1))) & 15;
        if ((codes[n] & 7) == 6) kings[(codes[n] >> 3) & 1] = squares[n];
    }
    const int us = r.side_to_move & 1;
    // Needs both king squares, so it cannot be merged into the loop above.
    for (int list = 0; list < 2; ++list) {
        const int viewer = list == 0 ? us : us ^ 1;
        for (int i = 0; i < n; ++i)
            out->index[list][i] =
                uint16_t(dual_feature(viewer, kings[viewer], (codes[i] >> 3) & 1, codes[i] & 7, squares[i], kb));
        // The remainder removes the king bucket: with 8 buckets, index 3 * 768 + 100 gains the
        // shared index 8 * 768 + 100.
        if (shared)
            for (int i = 0; i < n; ++i)
                out->index[list][n + i] =
                    uint16_t(kb.count * DUAL_PIECE_FEATURES + out->index[list][i] % DUAL_PIECE_FEATURES);
    }
    out->count = shared ? 2 * n : n;
    // Uses the piece count n, not out->count, which shared rows double.
    out->bucket = output_bucket(n, output_buckets);
}
