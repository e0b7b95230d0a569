#include "search/tt.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/settings.h"
#include "base/output.h"
#include "base/search_control.h"

TTEntry* tt_table = nullptr;
uint32_t tt_entries = 0;

namespace {

constexpr int CHECK_SCORE_BIAS = 15000;
constexpr int STORED_MATE_LOSS = -9799;   // scores below are mates against the side to move
constexpr int STORED_MATE_WIN = 9798;     // scores above are mates for it
constexpr int FIFTY_SCALE = 256;
constexpr int KEEP_SAME_POSITION_DEPTH = 3;   // a shallower store of the same position may replace this much depth
constexpr int KEEP_VICTIM_DEPTH = 7;          // a store this much shallower than every current entry is dropped
constexpr uint32_t HASHFULL_MIN_ENTRIES = 3000;
constexpr uint32_t HASHFULL_SAMPLE = 1000;
constexpr int EXTEND_PV_LAST_INDEX = 66;
constexpr size_t TABLE_ALIGNMENT = 64;    // one cache line per bucket start
constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

bool zobrist_ready = false;

// The table is read and written by all search threads at once. The two 64-bit
// halves of an entry are accessed as single relaxed atomic words: plain moves on
// x86-64, and no reordering or tearing by the compiler inside a half. A reader
// that sees halves of two different writes is caught by the check word.
typedef uint64_t __attribute__((may_alias)) EntryWord;

EntryWord* entry_words(TTEntry* e) { return reinterpret_cast<EntryWord*>(e); }

TTEntry load_entry(TTEntry* slot) {
    uint64_t words[2];
    words[0] = __atomic_load_n(&entry_words(slot)[0], __ATOMIC_RELAXED);
    words[1] = __atomic_load_n(&entry_words(slot)[1], __ATOMIC_RELAXED);
    TTEntry e;
    memcpy(&e, words, sizeof e);
    return e;
}

void write_entry(TTEntry* slot, const TTEntry& e) {
    uint64_t words[2];
    memcpy(words, &e, sizeof e);
    // Lock and check first, as one word; then move, score and the flag bytes.
    __atomic_store_n(&entry_words(slot)[0], words[0], __ATOMIC_RELAXED);
    __atomic_store_n(&entry_words(slot)[1], words[1], __ATOMIC_RELAXED);
}

uint32_t check_word(uint16_t move, uint64_t key, int16_t score) {
    return (uint32_t(move) << 16) ^ uint32_t(key) ^ uint32_t(int32_t(score) + CHECK_SCORE_BIAS);
}

// tt_entries - 1 when the count is a power of two (Hash 1, 2, 4, .. MB), for
// which the remainder is a mask; 0 otherwise. The division it saves sits on
// the path of every probe.
uint32_t index_mask = 0;

TTEntry* bucket_of(uint64_t key) {
    return tt_table + (index_mask != 0 ? key & index_mask : key % tt_entries);
}

bool table_usable() { return tt_table != nullptr && tt_entries > 0; }

// ---- move verification -------------------------------------------------

Bitboard occupied(const Position* pos) { return pos->pieces[0] | pos->pieces[8]; }

bool castling_fits(const Position* pos, int side, Move move) {
    int to = move_to(move);
    int back_rank = side == WHITE ? 0 : 7;
    if (square_rank(to) != back_rank) return false;
    int right = 2 * side + ((move & CASTLE_SHORT) ? 0 : 1);
    // A move word that claims a castling right the position does not hold would
    // send make_move to a rook square that was never set.
    if (!(pos->castling & (1 << right))) return false;
    return (pos->castle_path_mask[right] & occupied(pos)) == 0;
}

bool slider_fits(const Position* pos, Bitboard lines, int from, int to) {
    if (!(lines & square_bit(to))) return false;
    return (Between[from][to] & occupied(pos)) == 0;
}

bool pawn_fits(const Position* pos, int side, Move move) {
    int from = move_from(move), to = move_to(move);
    int last_rank = side == WHITE ? 7 : 0;
    bool promotes = square_rank(to) == last_rank;
    // Flags on a pawn mean promotion and nothing else, and a pawn reaching the
    // last rank must say what it becomes.
    uint16_t flags = move & MOVE_FLAGS;
    if (promotes != (flags != 0)) return false;
    if (flags & (flags - 1)) return false;   // one promotion piece, not several
    int opponent = side ^ 1;
    if (PawnAttacks[side][from] & square_bit(to)) {
        int target = pos->board[to];
        if (target != EMPTY) return piece_colour(target) == opponent;
        if (to != pos->ep_square) return false;
        int behind = side == WHITE ? to - 8 : to + 8;
        return pos->board[behind] == make_piece(opponent, PAWN);
    }
    int forward = side == WHITE ? 8 : -8;
    if (pos->board[to] != EMPTY) return false;
    if (to == from + forward) return true;
    int second_rank = side == WHITE ? 1 : 6;
    return square_rank(from) == second_rank && to == from + 2 * forward && pos->board[from + forward] == EMPTY;
}

// Pseudo-legality of a move word taken from the table (or from a given line),
// then full legality; out_of_check when the side to move is known not to be
// in check, which spares most moves the attacker test.
bool move_fits(const Position* pos, Move move, bool out_of_check = false) {
    int side = pos->side_to_move;
    int from = move_from(move), to = move_to(move);
    if (from == to) return false;
    int piece = pos->board[from];
    if (piece == EMPTY || piece_colour(piece) != side) return false;
    int target = pos->board[to];
    if (target != EMPTY && (piece_colour(target) == side || piece_type(target) == KING)) return false;
    int type = piece_type(piece);
    bool flagged = (move & MOVE_FLAGS) != 0;
    if (flagged && type != PAWN && type != KING) return false;
    bool fits = false;
    switch (type) {
    case KING:
        if (flagged)
            fits = (move & MOVE_FLAGS & ~(CASTLE_SHORT | CASTLE_LONG)) == 0 &&
                   (move & (CASTLE_SHORT | CASTLE_LONG)) != (CASTLE_SHORT | CASTLE_LONG) &&
                   castling_fits(pos, side, move);
        else
            fits = (KingAttacks[from] & square_bit(to)) != 0;
        break;
    case KNIGHT: fits = (KnightAttacks[from] & square_bit(to)) != 0; break;
    case BISHOP: fits = slider_fits(pos, BishopPseudo[from], from, to); break;
    case ROOK: fits = slider_fits(pos, RookPseudo[from], from, to); break;
    case QUEEN: fits = slider_fits(pos, BishopPseudo[from] | RookPseudo[from], from, to); break;
    case PAWN: fits = pawn_fits(pos, side, move); break;
    default: fits = false;
    }
    return fits && (out_of_check ? is_legal_out_of_check(pos, side, move) : is_legal(pos, side, move));
}

// ---- clearing ----------------------------------------------------------

struct ClearShare {
    TTEntry* start;
    size_t count;
};

void* clear_worker(void* arg) {
    const ClearShare* share = static_cast<const ClearShare*>(arg);
    memset(static_cast<void*>(share->start), 0, share->count * sizeof(TTEntry));
    return nullptr;
}

int clear_thread_count() {
    int n = active_settings.Threads;
    if (n < 1) n = 1;
    if (n > MAX_THREADS) n = MAX_THREADS;
    return n;
}

// ---- storing -------------------------------------------------------------

int16_t node_relative_score(int score, int ply) {
    if (score < STORED_MATE_LOSS) return int16_t(score - ply);
    if (score > STORED_MATE_WIN) return int16_t(score + ply);
    return int16_t(score);
}

uint8_t bound_of(int score, int alpha, int beta) {
    if (score <= alpha) return BOUND_UPPER;
    return score < beta ? BOUND_EXACT : BOUND_LOWER;
}

// The slot a new entry goes to, or nullptr when the store is to be dropped.
TTEntry* choose_slot(TTEntry* bucket, uint32_t lock, int depth, uint8_t age) {
    TTEntry current[TT_BUCKET_SIZE];
    for (int i = 0; i < TT_BUCKET_SIZE; i++) current[i] = load_entry(&bucket[i]);

    for (int i = 0; i < TT_BUCKET_SIZE; i++) {
        if (current[i].lock != lock) continue;
        bool deep_enough = depth >= current[i].depth - KEEP_SAME_POSITION_DEPTH;
        return deep_enough || (current[i].bound & BOUND_MASK) == BOUND_UPPER ? &bucket[i] : nullptr;
    }
    for (int i = 0; i < TT_BUCKET_SIZE; i++)
        if (current[i].age != age) return &bucket[i];

    // Every entry belongs to this search: the shallowest goes, the first one on ties.
    int victim = 0;
    for (int i = 1; i < TT_BUCKET_SIZE; i++)
        if (current[i].depth < current[victim].depth) victim = i;
    if (depth < current[victim].depth - KEEP_VICTIM_DEPTH) return nullptr;
    return &bucket[victim];
}

// A large table sits on huge pages where the system offers them: probes land
// anywhere in it, and with small pages nearly each one costs a page walk.
void* allocate_table_block(size_t bytes) {
    const size_t align = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : TABLE_ALIGNMENT;
    void* block = aligned_alloc(align, (bytes + align - 1) / align * align);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block && align == HUGE_PAGE_BYTES) madvise(block, (bytes + align - 1) / align * align, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace

bool tt_allocate() {
    if (!zobrist_ready) {
        init_zobrist();
        zobrist_ready = true;
    }
    tt_free();
    int mb = active_settings.Hash;
    if (mb < 0) mb = 0;
    if (mb > MAX_HASH_MB) mb = MAX_HASH_MB;
    if (mb > 0) {
        uint32_t count = uint32_t(mb) * TT_MB_ENTRIES;
        size_t bytes = (size_t(count) + TT_SPARE_ENTRIES) * sizeof(TTEntry);
        void* block = allocate_table_block(bytes);
        if (block == nullptr) {
            send_linef("info string can't allocate %d Mbytes for hash table", mb);
            return false;
        }
        tt_table = static_cast<TTEntry*>(block);
        tt_entries = count;
        index_mask = (count & (count - 1)) == 0 ? count - 1 : 0;
    }
    send_linef("info string allocated %d Mbytes for hash table", mb);
    // The block comes from the allocator unzeroed; a table that is disabled now
    // may be enabled later without another clear, so it is zeroed in any case.
    tt_clear();
    return true;
}

void tt_free() {
    free(tt_table);
    tt_table = nullptr;
    tt_entries = 0;
    index_mask = 0;
}

void tt_clear() {
    search_control.hash_fill = 0;
    // What the table forgets, the move-ordering statistics forget as well.
    search_control.history_generation++;
    if (tt_table == nullptr) return;
    size_t total = size_t(tt_entries) + TT_SPARE_ENTRIES;
    int n = clear_thread_count();
    pthread_t workers[MAX_THREADS];
    ClearShare shares[MAX_THREADS];
    size_t per_worker = total / size_t(n);
    for (int i = 0; i < n; i++) {
        shares[i].start = tt_table + per_worker * size_t(i);
        shares[i].count = i == n - 1 ? total - per_worker * size_t(i) : per_worker;
        if (pthread_create(&workers[i], nullptr, clear_worker, &shares[i]) != 0) exit(-1);
    }
    for (int i = 0; i < n; i++)
        if (pthread_join(workers[i], nullptr) != 0) exit(-1);
    search_control.hash_fill = 0;
}

void tt_prefetch(uint64_t key) {
    if (!table_usable()) return;
    // A bucket starts at any entry, so it usually straddles two cache lines.
    const TTEntry* bucket = bucket_of(key);
    __builtin_prefetch(bucket);
    __builtin_prefetch(bucket + TT_BUCKET_SIZE - 1);
}

void tt_probe(const Position* pos, TTEntry* out, bool out_of_check, bool* was_pv) {
    if (!table_usable()) return;
    uint64_t key = pos->key;
    uint32_t lock = uint32_t(key >> 32);
    TTEntry* bucket = bucket_of(key);
    for (int i = 0; i < TT_BUCKET_SIZE; i++) {
        TTEntry e = load_entry(&bucket[i]);
        if (e.lock != lock) continue;
        *out = e;
        out->bound = e.bound & BOUND_MASK;
        if (was_pv != nullptr) *was_pv = (e.bound & TT_PV_FLAG) != 0;
        if (e.check != check_word(e.move, key, e.score)) {
            out->depth = TT_TORN_ENTRY;
            return;
        }
        if (e.move != NULL_MOVE && !move_fits(pos, e.move, out_of_check)) out->depth = TT_BAD_MOVE;
        return;
    }
}

void tt_store(const Position* pos, int ply, int depth, Move move, int score, int alpha, int beta, bool pv) {
    if (!search_control.hash_enabled || !table_usable()) return;
    uint64_t key = pos->key;
    TTEntry e;
    e.lock = uint32_t(key >> 32);
    e.move = move;
    e.score = node_relative_score(score, ply);
    e.check = check_word(e.move, key, e.score);
    e.depth = int8_t(depth);
    e.bound = uint8_t(bound_of(score, alpha, beta) | (pv ? TT_PV_FLAG : 0));
    e.age = uint8_t(search_control.tt_age);
    e.rule50 = pos->rule50;
    TTEntry* slot = choose_slot(bucket_of(key), e.lock, depth, e.age);
    if (slot != nullptr) write_entry(slot, e);
}

float tt_hashfull() {
    if (!table_usable() || tt_entries < HASHFULL_MIN_ENTRIES) return 0;
    uint8_t age = uint8_t(search_control.tt_age);
    uint32_t first = tt_entries / 2 - HASHFULL_SAMPLE / 2;
    int count = 0;
    for (uint32_t i = first; i < first + HASHFULL_SAMPLE; i++)
        if (load_entry(&tt_table[i]).age == age) count++;
    return float(count) * 0.001f;
}

int tt_extend_pv(Position* pos, int index, uint16_t* pv) {
    Move move = pv[index];
    if (move == NULL_MOVE) {
        if (!search_control.hash_enabled || !table_usable()) return index;
        TTEntry e;
        e.depth = TT_NO_ENTRY;
        tt_probe(pos, &e);
        if (e.depth < 0) return index;
        pv[index + 1] = NULL_MOVE;
        if (e.move == NULL_MOVE || is_draw(pos, 0)) return index;
        move = e.move;
    }
    // The given line may hold anything; a move that does not fit ends it here
    // rather than being printed.
    if (!move_fits(pos, move) || pos->thread == nullptr || pos->thread->game_ply >= MAX_GAME_PLY - 1) {
        pv[index] = NULL_MOVE;
        return index;
    }
    pv[index] = move;
    make_move(pos, move);
    int end = index + 1;
    if (index != EXTEND_PV_LAST_INDEX) end = tt_extend_pv(pos, index + 1, pv);
    unmake_move(pos);
    return end;
}

uint32_t tt_entry_count() { return tt_entries; }

void tt_next_age() {
    uint16_t age = search_control.tt_age;
    search_control.tt_age = age >= TT_MAX_AGE ? 1 : uint16_t(age + 1);
}

int tt_score_at_node(const TTEntry* entry, int ply, int rule50_now) {
    int s = entry->score;
    if (s < STORED_MATE_LOSS) return s + ply;
    if (s > STORED_MATE_WIN) return s - ply;
    int growth = rule50_now - entry->rule50;
    if (growth > 0) s -= growth * s / FIFTY_SCALE;
    return s;
}
