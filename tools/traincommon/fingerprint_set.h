// Sets of position fingerprints (record_position_key) in 4 bytes a slot, for
// finding positions seen before among hundreds of millions.
//
// A slot holds the low 32 bits of a key (0 stands for an empty slot, so a key
// whose low half is 0 is stored as 1) and the key's top bits choose where its
// probe starts; two different keys are taken for the same only when their
// low halves agree along one probe sequence, about once in 2^32 look-ups per
// slot probed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FingerprintSet {
    std::vector<uint32_t> slots;
    int shift = 64;      // 64 - log2(slots)
    size_t used = 0;
    size_t limit = 0;    // adds stop at this many entries (7/8 of the slots)
};

// An empty set of 2^log2_slots slots (1 <= log2_slots <= 32).
void fingerprint_set_init(FingerprintSet* s, int log2_slots);
bool fingerprint_seen(const FingerprintSet& s, uint64_t key);
// Adds the key; false when it was there already. A full set (used == limit)
// adds nothing more and answers only for what it holds.
bool fingerprint_add(FingerprintSet* s, uint64_t key);
void fingerprint_set_clear(FingerprintSet* s);
inline bool fingerprint_set_full(const FingerprintSet& s) { return s.used >= s.limit; }

// The positions met most recently, in bounded memory: two generations of
// half the entries each; when the newer one fills, the older is dropped and
// the newer takes its place, so at least the last half of the entries are
// always remembered.
struct RecentPositions {
    FingerprintSet newer, older;
};

void recent_positions_init(RecentPositions* r, int log2_entries);
// Remembers the key; false when it was remembered already.
bool recent_positions_add(RecentPositions* r, uint64_t key);
