// Sets of position fingerprints: what they hold and refuse, a full set that
// stops adding without forgetting, and the two generations of the data
// generator's bounded memory of recent positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fingerprint_set.h"

namespace {

uint64_t key(uint64_t i) {
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 1;
    x ^= x >> 31;
    return x * 0xBF58476D1CE4E5B9ull;
}

TEST(FingerprintSet, HoldsWhatWasAddedUntilFull) {
    FingerprintSet s;
    fingerprint_set_init(&s, 10);   // 1024 slots, 896 entries
    EXPECT_EQ(s.limit, 896u);
    for (uint64_t i = 0; i < 800; ++i) EXPECT_TRUE(fingerprint_add(&s, key(i)));
    for (uint64_t i = 0; i < 800; ++i) {
        EXPECT_TRUE(fingerprint_seen(s, key(i)));
        EXPECT_FALSE(fingerprint_add(&s, key(i))) << "added twice";
    }
    int false_hits = 0;
    for (uint64_t i = 800; i < 10800; ++i) false_hits += fingerprint_seen(s, key(i));
    EXPECT_EQ(false_hits, 0);
    // A key whose low half is zero is stored (as the one whose low half is 1).
    EXPECT_TRUE(fingerprint_add(&s, 0xABCD000000000000ull));
    EXPECT_TRUE(fingerprint_seen(s, 0xABCD000000000000ull));
    EXPECT_FALSE(fingerprint_seen(s, 0xABCD000000000002ull));
    // Full: later keys go unremembered, the earlier ones stay.
    for (uint64_t i = 800; i < 2000; ++i) fingerprint_add(&s, key(i));
    EXPECT_TRUE(fingerprint_set_full(s));
    EXPECT_EQ(s.used, s.limit);
    for (uint64_t i = 0; i < 800; ++i) EXPECT_TRUE(fingerprint_seen(s, key(i)));
    EXPECT_FALSE(fingerprint_seen(s, key(1999)));
    fingerprint_set_clear(&s);
    EXPECT_FALSE(fingerprint_seen(s, key(5)));
    EXPECT_EQ(s.used, 0u);
}

TEST(RecentPositions, RemembersAtLeastTheLatestHalfGeneration) {
    RecentPositions r;
    recent_positions_init(&r, 12);   // two generations of 2048 slots, 1792 entries each
    for (uint64_t i = 0; i < 20000; ++i) {
        ASSERT_TRUE(recent_positions_add(&r, key(i))) << i;
        // The last 1792 are always there, whenever the generations turn over.
        if (i % 997 == 0) {
            for (uint64_t j = i >= 1791 ? i - 1791 : 0; j <= i; ++j)
                ASSERT_FALSE(recent_positions_add(&r, key(j))) << i << " forgot " << j;
        }
    }
    EXPECT_TRUE(recent_positions_add(&r, key(0))) << "long forgotten";
}

}  // namespace
