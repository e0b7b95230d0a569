// The version 541 file: its size, header, checksum and payload order, the
// loader's two bounds after rounding (which clipping in training must
// guarantee), and the integer evaluation against the float model.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dual_file.h"
#include "dual_model.h"
#include "dual_test_util.h"

namespace {

DualShape shape_of(const char* layout, int hidden, int outputs) {
    DualShape s;
    s.kings = dualtest::buckets(layout);
    s.hidden = hidden;
    s.outputs = outputs;
    return s;
}

int64_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b[at + size_t(i)]) << (8 * i);
    if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~uint64_t(0) << (8 * bytes);   // sign
    return int64_t(v);
}

TEST(DualFile, SizeHeaderPayloadOrderAndChecksum) {
    DualModel m;
    DualShape shape = shape_of("4", 64, 3);
    shape.qb = 64;   // the marker values below are worked in units of 1/64
    model_zero(&m, shape);
    // Marker values, one per array, at known places.
    m.w[size_t(2 * 768 + 5) * 64 + 7] = 0.5f;   // row 2*768+5, column 7
    m.bias[9] = -0.25f;
    m.out[size_t(2) * 128 + 64 + 1] = 1.0f;      // bucket 2, other side's weight 1
    m.out_bias[1] = 0.125f;
    QuantNet q;
    std::string error;
    ASSERT_TRUE(quantise_model(m, &q, &error)) << error;
    const std::vector<uint8_t> b = encode_net(q);
    const size_t expected = 92 + 2 * (4 * 768 * 64 + 64 + 3 * 2 * 64) + 4 * 3 + 8;
    ASSERT_EQ(b.size(), expected);
    EXPECT_EQ(dual_file_bytes(4, 64, 3), expected);
    EXPECT_EQ(le(b, 0, 2), 541);
    EXPECT_EQ(le(b, 2, 2), 0);
    EXPECT_EQ(le(b, 4, 4), 4);
    EXPECT_EQ(le(b, 8, 4), 64);
    EXPECT_EQ(le(b, 12, 4), 3);
    EXPECT_EQ(le(b, 16, 4), 255);
    EXPECT_EQ(le(b, 20, 4), 64);
    EXPECT_EQ(le(b, 24, 4), 400);
    for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(b[28 + size_t(sq)], m.shape.kings.of_square[sq]);
    EXPECT_EQ(b[28 + 0], b[28 + 7]) << "a1 carries h1's bucket";
    const size_t ft = 92, bias = ft + 2 * size_t(4 * 768 * 64), out = bias + 2 * 64, cb = out + 2 * 3 * 128;
    EXPECT_EQ(le(b, ft + 2 * (size_t(2 * 768 + 5) * 64 + 7), 2), 128);   // round(0.5 * 255)
    EXPECT_EQ(le(b, bias + 2 * 9, 2), -64);                              // round(-0.25 * 255) = -63.75
    EXPECT_EQ(le(b, out + 2 * (2 * 128 + 64 + 1), 2), 64);
    EXPECT_EQ(le(b, cb + 4 * 1, 4), 2040);                               // 0.125 * 255 * 64
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i + 8 < b.size(); ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    EXPECT_EQ(uint64_t(le(b, b.size() - 8, 8)), h);

    QuantNet back;
    ASSERT_TRUE(decode_net(b, &back, &error)) << error;
    EXPECT_EQ(back.ft_weight, q.ft_weight);
    EXPECT_EQ(back.out_bias, q.out_bias);
    // A changed byte, a missing byte, another version: each is refused.
    std::vector<uint8_t> bad = b;
    bad[5000] ^= 1;
    EXPECT_FALSE(decode_net(bad, &back, &error));
    EXPECT_NE(error.find("checksum"), std::string::npos);
    bad = b;
    bad.pop_back();
    EXPECT_FALSE(decode_net(bad, &back, &error));
    bad = b;
    bad[0] = 0x1b;   // 541 -> 539
    EXPECT_FALSE(decode_net(bad, &back, &error));
}

// Every weight pushed to its clip limit still meets the loader's bounds
// after rounding, with the usual output unit and a finer one; a little
// beyond the limits it would not, and clipping brings it back.
TEST(DualFile, ClippedWeightsMeetTheLoadersBoundsAndUnclippedOnesDoNot) {
    for (int qb : {64, 128, 256}) {
        DualModel m;
        DualShape shape = shape_of("2", 32, 2);
        shape.qb = qb;
        model_zero(&m, shape);
        for (float& x : m.w) x = DUAL_FT_LIMIT;
        for (float& x : m.bias) x = -DUAL_FT_LIMIT;
        for (size_t i = 0; i < m.out.size(); ++i) m.out[i] = i % 2 ? dual_out_limit(qb) : -dual_out_limit(qb);
        QuantNet q;
        std::string error;
        ASSERT_TRUE(quantise_model(m, &q, &error)) << error;
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_LE(std::abs(int(q.ft_bias[i])) + 32 * std::abs(int(q.ft_weight[i])), 32767);
            EXPECT_GE(std::abs(int(q.ft_bias[i])) + 32 * std::abs(int(q.ft_weight[i])), 32767 - 64)
                << "the limit leaves little of the range unused";
        }
        for (int16_t v : q.out_weight) {
            EXPECT_LE(std::abs(int(v)) * 255, 32767);
            EXPECT_EQ(std::abs(int(v)), 128);
        }
        DualModel over = m;
        over.w[100] = DUAL_FT_LIMIT + 0.01f;
        EXPECT_FALSE(quantise_model(over, &q, &error));
        EXPECT_NE(error.find("column"), std::string::npos) << error;
        over = m;
        over.out[3] = dual_out_limit(qb) + 0.02f;
        EXPECT_FALSE(quantise_model(over, &q, &error));
        over.w[100] = 5.0f;
        over.out_bias[0] = 1e6f;
        model_clip(&over);
        EXPECT_TRUE(quantise_model(over, &q, &error)) << error;
        EXPECT_EQ(q.qb, qb);
    }
}

// The integer evaluation is the float model of the rounded weights, to
// within the format's two truncations (about a centipawn); a hand-made net
// pins the arithmetic.
TEST(DualFile, IntegerEvaluationMatchesTheFloatModelOfTheRoundedWeights) {
    dualtest::GamePlayer player(5);
    std::vector<TrainRecord> positions;
    for (int g = 0; g < 4; ++g)
        for (const TrainRecord& r : player.game(dualtest::START, 150)) positions.push_back(r);
    for (const char* layout : {"1", "8", "32"}) {
        DualModel m;
        DualShape shape = shape_of(layout, 96, 5);
        shape.qb = layout[0] == '8' ? 128 : 64;
        model_init_random(&m, shape, 7);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> spread(-0.6f, 0.6f);
        for (float& x : m.bias) x = 0.3f + spread(rng);   // many accumulators above 1 and below 0
        for (float& x : m.out) x *= 20.0f;
        for (float& x : m.out_bias) x = spread(rng);
        model_clip(&m);
        QuantNet q;
        std::string error;
        ASSERT_TRUE(quantise_model(m, &q, &error)) << error;
        DualModel rounded;
        model_from_net(q, &rounded);
        for (const TrainRecord& r : positions) {
            DualFeatures f;
            record_features(r, rounded.shape.kings, rounded.shape.outputs, &f);
            const double cp = dualtest::output_double(rounded, f) * 400.0;
            const int64_t got = reference_eval(q, r);
            // Truncating t loses under 400 / 16320 cp, the final division under 1.
            EXPECT_LE(std::fabs(double(got) - cp), 1.03) << layout;
        }
    }

    // One bucket, 32 columns of which only 0 and 1 are used: every piece adds
    // 0.5 in column 0 (clamped at 1), column 1 has a bias of 0.5; the side to
    // move's half weighs them 1.5 and -1.
    DualModel hand;
    DualShape hand_shape = shape_of("1", 32, 1);
    hand_shape.qb = 64;   // the sums below are worked in units of 1/64
    model_zero(&hand, hand_shape);
    for (size_t r = 0; r < 768; ++r) hand.w[r * 32] = 0.5f;
    hand.bias[1] = 0.5f;
    hand.out[0] = 1.5f;
    hand.out[1] = -1.0f;
    hand.out_bias[0] = 0.25f;
    QuantNet q;
    std::string error;
    ASSERT_TRUE(quantise_model(hand, &q, &error)) << error;
    // Two kings: column 0 = 2 * 128 = 256 -> clamped 255; column 1 = 128.
    // sum = 255^2 * 96 + 128^2 * -64 = 6242400 - 1048576 = 5193824;
    // t = 5193824 / 255 + 0.25 * 16320 = 20367 + 4080 = 24447; eval = 24447 * 400 / 16320 = 599.
    EXPECT_EQ(reference_eval(q, dualtest::record_of("8/8/8/4k3/8/8/8/4K3 w - - 0 1")), 599);
}

}  // namespace
