#include "game_split.h"

#include <cstring>

namespace {

struct Material {
    int pieces[2];
    int pawns[2];
    uint64_t home_pawns[2];   // white's pawns on the second rank, black's on the seventh
};

constexpr uint64_t RANK_2 = 0x000000000000FF00ull, RANK_7 = 0x00FF000000000000ull;

// Counted on the nibbles 16 at a time: bit 3 of a code is the colour, a
// pawn's type bits are 001, and the unused nibbles are 0.
Material material(const TrainRecord& r) {
    constexpr uint64_t LOW = 0x1111111111111111ull;
    uint64_t words[2];
    std::memcpy(words, r.pieces, sizeof words);
    int black = 0, white_pawns = 0, black_pawns = 0;
    uint64_t pawn_slots = 0, black_slots = 0;   // bit i: the record's i-th piece is a pawn / black
    for (int half = 0; half < 2; ++half) {
        const uint64_t w = words[half];
        const uint64_t colour = (w >> 3) & LOW;
        const uint64_t pawn = w & ~(w >> 1) & ~(w >> 2) & LOW;
        black += __builtin_popcountll(colour);
        white_pawns += __builtin_popcountll(pawn & ~colour);
        black_pawns += __builtin_popcountll(pawn & colour);
        for (uint64_t b = pawn; b; b &= b - 1) pawn_slots |= uint64_t(1) << (16 * half + __builtin_ctzll(b) / 4);
        for (uint64_t b = pawn & colour; b; b &= b - 1) black_slots |= uint64_t(1) << (16 * half + __builtin_ctzll(b) / 4);
    }
    Material m{{__builtin_popcountll(r.occupancy) - black, black}, {white_pawns, black_pawns}, {0, 0}};
    int i = 0;
    for (uint64_t b = r.occupancy; b && pawn_slots >> i; b &= b - 1, ++i)
        if ((pawn_slots >> i) & 1) m.home_pawns[(black_slots >> i) & 1] |= b & (0 - b);
    m.home_pawns[0] &= RANK_2;
    m.home_pawns[1] &= RANK_7;
    return m;
}

}  // namespace

bool continues_game(const TrainRecord& prev, const TrainRecord& next) {
    const int plies = int(next.game_ply) - int(prev.game_ply);
    if (plies <= 0) return false;
    if (((plies & 1) != 0) != (prev.side_to_move != next.side_to_move)) return false;
    const int grown = int(prev.rule50) + plies;
    // Without a capture or pawn move in between the counter grew by the
    // plies; after one it counts the plies since, fewer than plies.
    if (int(next.rule50) != grown && int(next.rule50) >= plies) return false;
    if (next.castling & ~prev.castling) return false;
    const Material a = material(prev), b = material(next);
    for (int c = 0; c < 2; ++c)
        if (b.pieces[c] > a.pieces[c] || b.pawns[c] > a.pawns[c] || (b.home_pawns[c] & ~a.home_pawns[c]))
            return false;
    return true;
}

std::vector<GameSpan> split_games(const TrainRecord* records, size_t count) {
    std::vector<GameSpan> games;
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || !continues_game(records[i - 1], records[i])) games.push_back(GameSpan{i, 0});
        games.back().count++;
    }
    return games;
}

bool game_held_out(uint64_t first_record_key, int every) {
    return every > 0 && first_record_key < UINT64_MAX / uint64_t(every);
}
