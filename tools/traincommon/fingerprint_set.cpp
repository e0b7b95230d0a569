/*
 * Implements an open-addressing hash set with linear probing, and a two-generation memory built
 * from two such sets. Lookups and adds share probe, which relies on at least one slot staying
 * empty to stop; the limit set at initialisation guarantees that.
 */
#include "fingerprint_set.h"

#include <algorithm>
#include <utility>

namespace {

inline uint32_t tag_of(uint64_t key) {
    const uint32_t t = uint32_t(key);
    return t ? t : 1u;
}

// The slot holding the key's tag, or the empty slot where it would go.
inline size_t probe(const FingerprintSet& s, uint64_t key, uint32_t tag) {
    const size_t mask = s.slots.size() - 1;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    size_t i = s.shift >= 64 ? 0 : size_t(key >> s.shift);
    while (s.slots[i] != 0 && s.slots[i] != tag) i = (i + 1) & mask;
    return i;
}

}  // namespace

void fingerprint_set_init(FingerprintSet* s, int log2_slots) {
    log2_slots = std::max(1, std::min(32, log2_slots));
    s->slots.assign(size_t(1) << log2_slots, 0u);
    s->shift = 64 - log2_slots;
    s->used = 0;
    s->limit = s->slots.size() / 8 * 7;
    // Two slots give 2 / 8 * 7 = 0, so the limit is raised to 1, still leaving one slot empty.
    if (s->limit == 0) s->limit = 1;
}

bool fingerprint_seen(const FingerprintSet& s, uint64_t key) {
    if (s.slots.empty()) return false;
    const uint32_t tag = tag_of(key);
    return s.slots[probe(s, key, tag)] == tag;
}

bool fingerprint_add(FingerprintSet* s, uint64_t key) {
    if (s->slots.empty()) return true;
    const uint32_t tag = tag_of(key);
    const size_t i = probe(*s, key, tag);
    if (s->slots[i] == tag) return false;
    if (s->used < s->limit) {
        s->slots[i] = tag;
        s->used++;
    }
    // A full set also returns true for an unknown key, without storing it.
    return true;
}

void fingerprint_set_clear(FingerprintSet* s) {
    std::fill(s->slots.begin(), s->slots.end(), 0u);
    s->used = 0;
}

void recent_positions_init(RecentPositions* r, int log2_entries) {
    fingerprint_set_init(&r->newer, log2_entries - 1);
    fingerprint_set_init(&r->older, log2_entries - 1);
}

bool recent_positions_add(RecentPositions* r, uint64_t key) {
    // A key found in the older generation is not copied to the newer one.
    if (fingerprint_seen(r->older, key)) return false;
    if (fingerprint_set_full(r->newer)) {
        std::swap(r->newer, r->older);
        fingerprint_set_clear(&r->newer);
    }
    return fingerprint_add(&r->newer, key);
}
