// The two-perspective network's inputs read from records: exact feature
// numbers for known boards (each side's view, the rank flip for black, the
// file mirror when a king stands on files a-d), the symmetries that follow
// from them, the king-bucket layouts and the output buckets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dual_features.h"
#include "dual_test_util.h"

namespace {

using dualtest::buckets;
using dualtest::list_slot;
using dualtest::record_of;

struct FeatureCase {
    const char* fen;
    int square;        // the piece looked at
    int side_to_move_view;   // its feature in list 0
    int other_view;          // and in list 1
};

// Layout "32" gives every half-board square its own bucket: e1 0, f1 1, g1 2, ..
TEST(DualFeatures, KnownBoardsGiveTheirFeatureNumbers) {
    const KingBuckets kb = buckets("32");
    const FeatureCase cases[] = {
        // White to move, both kings on e-file squares: no mirror, bucket 0 each.
        {dualtest::START, 0, 0 * 768 + 0 + 3 * 64 + 0, 384 + 3 * 64 + 56},          // white rook a1
        {dualtest::START, 59, 384 + 4 * 64 + 59, 0 + 4 * 64 + 3},                    // black queen d8
        {dualtest::START, 4, 5 * 64 + 4, 384 + 5 * 64 + 60},                         // white king e1
        // Black to move: list 0 is black's view. Black king g8 -> g1 (bucket 2),
        // white king c1 mirrored to f1 (bucket 1).
        {"6k1/8/8/8/8/8/1P6/2K5 b - - 0 40", 9, 2 * 768 + 384 + 0 + (9 ^ 56), 1 * 768 + 0 + (9 ^ 7)},
        {"6k1/8/8/8/8/8/1P6/2K5 b - - 0 40", 2, 2 * 768 + 384 + 320 + (2 ^ 56), 1 * 768 + 320 + (2 ^ 7)},
        {"6k1/8/8/8/8/8/1P6/2K5 b - - 0 40", 62, 2 * 768 + 320 + (62 ^ 56), 1 * 768 + 384 + 320 + (62 ^ 7)},
        // Black's king on c8: flipped to c1, then mirrored to f1 (bucket 1).
        {"2k5/8/8/8/8/8/8/4K3 w - - 0 1", 58, 384 + 320 + 58, 768 + 320 + (58 ^ 56 ^ 7)},
        {"2k5/8/8/8/8/8/8/4K3 w - - 0 1", 4, 320 + 4, 768 + 384 + 320 + (4 ^ 56 ^ 7)},
        // A knight of white's on h5; white's king on h8 and black's on a1
        // (a8 from black's side, mirrored to h8) both give bucket 31.
        {"7K/8/8/7N/8/8/8/k7 w - - 0 1", 39, 31 * 768 + 64 + 39, 31 * 768 + 384 + 64 + (39 ^ 56 ^ 7)},
    };
    for (const FeatureCase& c : cases) {
        const TrainRecord r = record_of(c.fen);
        ASSERT_TRUE(record_well_formed(r)) << c.fen;
        DualFeatures f;
        record_features(r, kb, 8, &f);
        ASSERT_EQ(f.count, __builtin_popcountll(r.occupancy)) << c.fen;
        const int slot = list_slot(r, c.square);
        EXPECT_EQ(f.index[0][slot], c.side_to_move_view) << c.fen << " square " << c.square;
        EXPECT_EQ(f.index[1][slot], c.other_view) << c.fen << " square " << c.square;
    }
    DualFeatures f;
    record_features(record_of(dualtest::START), kb, 8, &f);
    EXPECT_EQ(f.bucket, 7) << "32 pieces, 8 output buckets";
}

// A board with colours swapped and ranks flipped (the other side to move),
// or with files mirrored.
TrainRecord transformed(const TrainRecord& r, bool colour_flip, bool file_mirror) {
    uint8_t board[64] = {};
    int i = 0;
    for (uint64_t b = r.occupancy; b; b &= b - 1, ++i) board[__builtin_ctzll(b)] = (r.pieces[i >> 1] >> (4 * (i & 1))) & 15;
    TrainRecord out = r;
    out.occupancy = 0;
    std::memset(out.pieces, 0, sizeof out.pieces);
    uint8_t moved[64] = {};
    for (int sq = 0; sq < 64; ++sq) {
        if (!board[sq]) continue;
        const int to = sq ^ (colour_flip ? 56 : 0) ^ (file_mirror ? 7 : 0);
        moved[to] = colour_flip ? uint8_t(board[sq] ^ 8) : board[sq];
    }
    i = 0;
    for (int sq = 0; sq < 64; ++sq)
        if (moved[sq]) {
            out.occupancy |= uint64_t(1) << sq;
            out.pieces[i >> 1] |= uint8_t(moved[sq] << (4 * (i & 1)));
            ++i;
        }
    if (colour_flip) out.side_to_move ^= 1;
    return out;
}

std::vector<int> sorted_list(const DualFeatures& f, int list) {
    std::vector<int> v(f.index[list], f.index[list] + f.count);
    std::sort(v.begin(), v.end());
    return v;
}

// Whatever the layout, the side to move sees the same in a position and in
// its colour-flipped twin, and nobody tells a board from its file mirror.
TEST(DualFeatures, ColourFlipAndFileMirrorLeaveBothViewsUnchanged) {
    dualtest::GamePlayer player(11);
    std::vector<TrainRecord> positions;
    for (int g = 0; g < 6; ++g)
        for (const TrainRecord& r : player.game(dualtest::START, 120)) positions.push_back(r);
    ASSERT_GT(positions.size(), 100u);
    for (const char* layout : {"1", "8", "16", "32", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0"}) {
        const KingBuckets kb = buckets(layout);
        for (const TrainRecord& r : positions) {
            DualFeatures a, flipped, mirrored;
            record_features(r, kb, 8, &a);
            record_features(transformed(r, true, false), kb, 8, &flipped);
            record_features(transformed(r, false, true), kb, 8, &mirrored);
            for (int list = 0; list < 2; ++list) {
                EXPECT_EQ(sorted_list(a, list), sorted_list(flipped, list)) << layout;
                EXPECT_EQ(sorted_list(a, list), sorted_list(mirrored, list)) << layout;
                for (int k = 0; k < a.count; ++k) ASSERT_LT(a.index[list][k], kb.count * 768);
            }
            EXPECT_EQ(a.bucket, flipped.bucket);
        }
    }
}

TEST(DualFeatures, KingBucketLayoutsAndTheirErrors) {
    const KingBuckets eight = buckets("8");
    EXPECT_EQ(eight.count, 8);
    const int e1 = 4, f1 = 5, g1 = 6, h1 = 7, g2 = 14, e4 = 28, d8 = 59;
    EXPECT_EQ(eight.of_square[e1], 0);
    EXPECT_EQ(eight.of_square[f1], 1);
    EXPECT_EQ(eight.of_square[g1], 2);
    EXPECT_EQ(eight.of_square[h1], 3);
    EXPECT_EQ(eight.of_square[g2], 5);
    EXPECT_EQ(eight.of_square[e4], 6);
    EXPECT_EQ(eight.of_square[d8], 7);
    for (const char* name : {"1", "2", "4", "8", "16", "32"}) {
        const KingBuckets kb = buckets(name);
        EXPECT_EQ(kb.count, std::atoi(name));
        for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(kb.of_square[sq], kb.of_square[sq ^ 7]) << name << " " << sq;
        // The 32-entry list it prints reads back as the same map.
        const KingBuckets again = buckets(king_buckets_text(kb).c_str());
        EXPECT_EQ(std::memcmp(kb.of_square, again.of_square, 64), 0) << name;
    }
    // 64 entries that are their own mirror image are taken as they are.
    std::string full;
    for (int sq = 0; sq < 64; ++sq) full += (sq ? "," : "") + std::to_string((sq >> 3) & 1);
    EXPECT_EQ(buckets(full.c_str()).count, 2);

    KingBuckets kb;
    std::string error;
    std::string lopsided = full;
    lopsided[0] = '1';   // a1 says 1, h1 says 0
    for (const std::string& bad : {std::string("5"), std::string("0,1,2"), lopsided, std::string("a,b"),
                                   std::string("1,,2"), std::string("")}) {
        error.clear();
        EXPECT_FALSE(parse_king_buckets(bad, &kb, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Bucket 1 unused, bucket 32 out of range.
    std::string gap = "0,2", wide = "32";
    for (int i = 2; i < 32; ++i) gap += ",0", wide += ",0";
    EXPECT_FALSE(parse_king_buckets(gap, &kb, &error));
    EXPECT_NE(error.find("never used"), std::string::npos) << error;
    EXPECT_FALSE(parse_king_buckets(wide, &kb, &error));
}

TEST(DualFeatures, OutputBucketsSharePieceCountsEvenly) {
    struct Case {
        int outputs, pieces, bucket;
    };
    const Case cases[] = {{1, 2, 0},  {1, 32, 0},  {8, 2, 0},   {8, 5, 0},   {8, 6, 1},  {8, 31, 7},
                          {8, 32, 7}, {3, 12, 0},  {3, 13, 1},  {3, 24, 2},  {3, 32, 2}, {5, 32, 4},
                          {16, 2, 0}, {16, 3, 0},  {16, 4, 1},  {16, 32, 15}};
    for (const Case& c : cases) EXPECT_EQ(output_bucket(c.pieces, c.outputs), c.bucket) << c.outputs << " " << c.pieces;
}

}  // namespace
