// The random plies after a game's opening: the two forms of the option, what
// they refuse, and that every allowed count (and only those) comes up.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "random_plies.h"

namespace {

std::set<int> counts_drawn(const RandomPlies& r) {
    std::set<int> seen;
    uint64_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        seen.insert(draw_random_plies(r, x >> 11));
    }
    return seen;
}

TEST(RandomPlies, EvenCountsUpToNOrAnyCountOfARange) {
    struct Case {
        const char* text;
        std::set<int> counts;
        const char* shown;
    };
    const Case cases[] = {
        {"0", {0}, "0-0 in pairs"},
        {"1", {0}, "0-0 in pairs"},
        {"8", {0, 2, 4, 6, 8}, "0-8 in pairs"},
        {"9", {0, 2, 4, 6, 8}, "0-8 in pairs"},
        {"4-9", {4, 5, 6, 7, 8, 9}, "4-9"},
        {"3-3", {3}, "3-3"},
        {"0-1", {0, 1}, "0-1"},
    };
    for (const Case& c : cases) {
        RandomPlies r;
        ASSERT_TRUE(parse_random_plies(c.text, &r)) << c.text;
        EXPECT_EQ(counts_drawn(r), c.counts) << c.text;
        EXPECT_EQ(random_plies_text(r), c.shown);
    }
    RandomPlies r;
    for (const char* bad : {"", "-", "5-3", "x", "2-", "-4", "1-2-3", "65", "3-65", " 4", "4 "})
        EXPECT_FALSE(parse_random_plies(bad, &r)) << "'" << bad << "'";
}

}  // namespace
