// The shared transposition table: one block of 16-byte entries, read and
// written by every search thread without locks. A torn write is caught by the
// check word; a stale or colliding move is caught by verifying it against the
// position on probe.
#pragma once
#include <cstdint>
#include "board/position.h"

struct TTEntry {
    uint32_t lock;     // upper half of the key
    uint32_t check;    // (move << 16) ^ lower half of the key ^ (score + 15000)
    uint16_t move;
    int16_t score;     // mate scores relative to the storing node
    int8_t depth;
    uint8_t bound;     // 1 upper, 2 lower, 3 exact; TT_PV_FLAG added by PV nodes
    uint8_t age;
    uint8_t rule50;
};
static_assert(sizeof(TTEntry) == 16, "TTEntry must stay 16 bytes");

constexpr uint8_t BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3;
constexpr uint8_t BOUND_MASK = 3;
constexpr uint8_t TT_PV_FLAG = 4;          // in the stored bound byte: stored by a PV node

constexpr int TT_BUCKET_SIZE = 4;          // entries searched from the key's index on
constexpr int TT_SPARE_ENTRIES = 16;       // keep a bucket starting at the last index inside the block
constexpr uint32_t TT_MB_ENTRIES = 65536;       // entries per megabyte of Hash
constexpr int TT_MAX_AGE = 31;             // ages run 1..31; ucinewgame resets to 0

// Depth byte of a probe's result that is not a usable entry. The caller presets
// TT_NO_ENTRY; any negative depth afterwards means "no entry".
constexpr int8_t TT_NO_ENTRY = -10;
constexpr int8_t TT_TORN_ENTRY = -98;      // check word mismatch
constexpr int8_t TT_BAD_MOVE = -99;        // stored move does not fit the position

extern TTEntry* tt_table;                  // nullptr before allocation or with Hash 0
extern uint32_t tt_entries;                // Hash megabytes * 65536

// (Re)allocates for active_settings.Hash (generating the Zobrist keys on the
// first call) and clears the new block. Returns false, after the line
// "info string can't allocate %d Mbytes for hash table", when the memory cannot
// be had; the caller ends the program. Hash 0 (or less) leaves no table.
bool tt_allocate();
void tt_free();
// Zeroes every entry with one worker thread per configured search thread and
// resets the displayed fill.
void tt_clear();
void tt_prefetch(uint64_t key);
// out_of_check: the side to move is known not to be in check (the stored
// move is then verified faster; the answer is the same).
// The bound of the result carries no flag; *was_pv (where given) says whether
// a PV node stored the entry.
void tt_probe(const Position* pos, TTEntry* out, bool out_of_check = false, bool* was_pv = nullptr);
// pv: the storing node is, or once was, on a principal variation.
void tt_store(const Position* pos, int ply, int depth, Move move, int score, int alpha, int beta, bool pv = false);
float tt_hashfull();
// Follows pv[index..] while its moves are legal and continues it with table
// moves (the line is 0-terminated); returns the index one past the last move.
int tt_extend_pv(Position* pos, int index, uint16_t* pv);
uint32_t tt_entry_count();

// search_control.tt_age for the next search: 1..31, wrapping after 31.
void tt_next_age();
// Score of a found entry as seen from the probing node: mate scores back from
// node-relative to root-relative, ordinary scores shrunk toward 0 by the growth
// of the fifty-move counter since the store.
int tt_score_at_node(const TTEntry* entry, int ply, int rule50_now);
