// Helpers of the dual-view network tests: a forward pass written out plainly
// from the file format's rules (64-bit integers, everything recomputed from
// the board's squares), installing a network through a file, and the null
// move as the search makes it.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "nn_test_util.h"

namespace nntest {

// The accumulators and the score of a position, from scratch.
struct DualReference {
    std::vector<int64_t> acc[2];   // by view: WHITE, BLACK
    int bucket;                    // output bucket
    int64_t score;                 // centipawns for the side to move, before any cap
};

inline DualReference dual_reference(const DualNetwork* net, const Position* pos) {
    const DualHeader& h = net->header;
    const int H = h.hidden;
    DualReference r;
    for (int p = 0; p < 2; ++p) {
        r.acc[p].assign(size_t(H), 0);
        for (int i = 0; i < H; ++i) r.acc[p][size_t(i)] = net->ft_bias[i];
        const int flip = p == BLACK ? 56 : 0;
        int kk = pos->king_sq[p] ^ flip;
        const int mirror = (kk % 8) < 4 ? 7 : 0;
        kk ^= mirror;
        const int bucket = h.king_bucket[kk];
        for (int sq = 0; sq < 64; ++sq) {
            const int code = pos->board[sq];
            if (code == EMPTY) continue;
            const int colour = piece_colour(code), type = piece_type(code);
            const int f = bucket * 768 + (colour == p ? 0 : 384) + (type - 1) * 64 + ((sq ^ flip) ^ mirror);
            for (int i = 0; i < H; ++i) r.acc[p][size_t(i)] += net->ft_weight[size_t(f) * size_t(H) + size_t(i)];
        }
    }
    int n = 0;
    for (int sq = 0; sq < 64; ++sq) n += pos->board[sq] != EMPTY;
    const int divisor = (32 + h.output_buckets - 1) / h.output_buckets;
    r.bucket = std::min(h.output_buckets - 1, (n - 2) / divisor);
    const int16_t* w = net->out_weight + size_t(r.bucket) * 2 * size_t(H);
    const int us = pos->side_to_move, them = us ^ 1;
    int64_t sum = 0;
    for (int i = 0; i < H; ++i) {
        const int64_t c = std::clamp<int64_t>(r.acc[us][size_t(i)], 0, h.qa);
        sum += c * c * w[i];
    }
    for (int i = 0; i < H; ++i) {
        const int64_t c = std::clamp<int64_t>(r.acc[them][size_t(i)], 0, h.qa);
        sum += c * c * w[H + i];
    }
    const int64_t t = sum / h.qa + net->out_bias[r.bucket];
    r.score = t * h.scale / (int64_t(h.qa) * h.qb);
    return r;
}

// The score nn_evaluate gives for a reference score (no variety).
inline int dual_capped(int64_t score) { return int(std::clamp<int64_t>(score, -1919, 1919)); }

// Writes the network to a file of the directory and loads it as NN_File.
inline void install_dual(const DualNetwork& net, const TempDir& dir, const char* name = "dual.nn") {
    const std::string path = dir.file(name);
    ASSERT_TRUE(dual_write_file(path.c_str(), &net));
    const std::string out = load_and_capture(path);
    ASSERT_EQ(out, "info string loaded " + path + "\n");
    ASSERT_NE(current_dual_network->ft_weight, nullptr);
    ASSERT_EQ(current_network->weights, nullptr);
}

// The null move as the search makes and takes it back.
inline void make_null(ThreadData* td) { make_null_move(&td->pos); }
inline void unmake_null(ThreadData* td) { unmake_null_move(&td->pos); }

}  // namespace nntest
