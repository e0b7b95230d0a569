// How many random plies follow a game's opening: "-random-plies N" plays an
// even number of them, 0, 2, .. up to N, so that neither side makes more of
// the (usually poor) random moves; "-random-plies A-B" plays any number from
// A to B, odd ones too, so that games also begin with the other side to move
// than the opening's.
#pragma once
#include <cstdint>
#include <string>

constexpr int MAX_RANDOM_PLIES = 64;

struct RandomPlies {
    int low = 0, high = 4;
    bool pairs = true;   // whole pairs only (the single-number form)
};

// False for anything but N or A-B with 0 <= A <= B <= MAX_RANDOM_PLIES.
bool parse_random_plies(const std::string& text, RandomPlies* out);
// The number of plies of one game, uniformly among those allowed, from a
// 64-bit random number.
int draw_random_plies(const RandomPlies& r, uint64_t random);
// "0-4 in pairs" or "3-9", for the start-up line.
std::string random_plies_text(const RandomPlies& r);
