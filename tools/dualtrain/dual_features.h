// The inputs of the two-perspective network family (version 541), read
// straight from a training record.
//
// Each side sees the board from its own first rank: for black every square
// is flipped rank-wise, and when that side's king stands on files a-d the
// board is also mirrored file-wise so that the king always stands on files
// e-h. The oriented king square picks one of B king buckets; a piece of
// colour c, type t (pawn 1 .. king 6) on square s is then feature
//   bucket * 768 + (c is the viewer ? 0 : 384) + (t - 1) * 64 + oriented s.
// The output layer picks one of O buckets by the number of pieces on the
// board (kings included).
#pragma once
#include <cstdint>
#include <string>

#include "train_record.h"

constexpr int DUAL_VERSION = 541;
constexpr int DUAL_PIECE_FEATURES = 768;     // 2 colours x 6 types x 64 squares
constexpr int DUAL_THEIR_OFFSET = 384;       // the viewer's opponent's pieces
constexpr int DUAL_MAX_PIECES = 32;
constexpr int DUAL_MAX_KING_BUCKETS = 32;
constexpr int DUAL_MAX_OUTPUT_BUCKETS = 16;
constexpr int DUAL_MIN_HIDDEN = 32, DUAL_MAX_HIDDEN = 2048, DUAL_HIDDEN_STEP = 32;
constexpr int DUAL_DEFAULT_OUTPUT_BUCKETS = 8;
constexpr const char* DUAL_DEFAULT_KING_LAYOUT = "8";

// The king-bucket map of a network: for every oriented king square the
// bucket (squares on files a-d carry the bucket of their mirror image).
struct KingBuckets {
    uint8_t of_square[64];
    int count;   // buckets in use: 1 + the largest entry
};

// A named layout ("1", "2", "4", "8", "16", "32") or a list of numbers
// separated by commas: 32 for the squares e1 f1 g1 h1 e2 .. h8 (the half
// board the king is oriented to), or 64 for a1 .. h8 whose entries on files
// a-d must equal their mirror image. False with a one-line reason otherwise.
bool parse_king_buckets(const std::string& text, KingBuckets* out, std::string* error);
// The map as the 32-entry list parse_king_buckets reads.
std::string king_buckets_text(const KingBuckets& kb);

// The output bucket of a position with the given number of pieces.
inline int output_bucket(int pieces, int output_buckets) {
    const int divisor = (32 + output_buckets - 1) / output_buckets;
    const int b = (pieces - 2) / divisor;
    return b < output_buckets - 1 ? b : output_buckets - 1;
}

// The feature of one piece for the viewer (WHITE or BLACK) whose king stands
// on king_square; colour and type as in the record (type PAWN .. KING).
inline int dual_feature(int viewer, int king_square, int colour, int type, int square, const KingBuckets& kb) {
    const int flip = viewer == 1 ? 56 : 0;
    const int king = king_square ^ flip;
    const int mirror = (king & 7) < 4 ? 7 : 0;
    return kb.of_square[king ^ mirror] * DUAL_PIECE_FEATURES + (colour == viewer ? 0 : DUAL_THEIR_OFFSET) +
           (type - 1) * 64 + (square ^ flip ^ mirror);
}

// The two feature lists of a position: list 0 from the side to move's view,
// list 1 from the other side's; both hold one entry per piece, in the order
// of the record's squares, and in training with shared rows (see
// record_features) a second entry per piece after them.
struct DualFeatures {
    uint16_t index[2][2 * DUAL_MAX_PIECES];
    int count;    // entries per list
    int bucket;   // output bucket
};

// The features of a record that record_well_formed accepts. With `shared`,
// every piece also sets its row of a 768-row block after the king buckets
// (feature buckets * 768 + piece feature): that block learns what a piece
// is worth wherever the king stands, which each bucket's rows then only
// adjust, and is added into every bucket when the network is written.
void record_features(const TrainRecord& r, const KingBuckets& kb, int output_buckets, DualFeatures* out,
                     bool shared = false);
