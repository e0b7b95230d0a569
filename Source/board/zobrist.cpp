// Zobrist keys from a fixed pair of multiply-with-carry generators, so that
// every run (and every build) hashes alike.
#include "board/board_internal.h"
#include "base/output.h"

uint64_t zobrist[16][64];

namespace {

constexpr int MIN_KEY_BITS = 24;
constexpr int MIN_KEY_DISTANCE = 6;

struct KeyGenerator {
    uint32_t z = 1, w = 1;
    uint32_t step() {
        z = 36969u * (z & 0xFFFF) + (z >> 16);
        w = 18000u * (w & 0xFFFF) + (w >> 16);
        return (z << 16) + w;
    }
    uint64_t candidate() {
        uint64_t high = step();
        return (high << 32) | step();
    }
};

bool too_close_to_earlier(const uint64_t* keys, int count, uint64_t key) {
    for (int i = 0; i < count; i++)
        if (popcount(keys[i] ^ key) < MIN_KEY_DISTANCE) return true;
    return false;
}

}  // namespace

void init_zobrist() {
    static bool done = false;
    if (done) return;
    done = true;
    KeyGenerator generator;
    uint64_t* keys = &zobrist[0][0];
    for (int i = 0; i < 16 * 64; i++) {
        uint64_t key;
        do key = generator.candidate();
        while (popcount(key) < MIN_KEY_BITS);
        if (i > 0 && too_close_to_earlier(keys, i, key)) send_line("bad hashcode");
        keys[i] = key;
    }
}
