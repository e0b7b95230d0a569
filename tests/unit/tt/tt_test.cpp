/*
 * Exercises the table of searched positions: how entries are stored, found, replaced, aged,
 * counted and cleared, and how the table is sized. Most tests run in a fixture that allocates a 1
 * MB table and frees it afterwards, and use positions that are little more than a key, many
 * sharing one index so that they compete for the same four slots. A probe reports its verdict in
 * the entry's depth, which holds either a real depth or a mark for a miss, a torn entry or a bad
 * move. The table, the settings and the search control are globals, so the size must be set before
 * the allocation. The last tests use a real board, because a stored move is checked against the
 * position that probes it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "base/search_control.h"
#include "search/thread_block.h"
#include "search/tt.h"

namespace {

// The index that most keys share. Keys with different locks on it fill slots 1234 to 1237 and then
// have to displace one another.
constexpr uint32_t TEST_INDEX = 1234;

// A position that only carries what storing needs: its key and fifty-move
// counter. With a 1 MB table (65536 entries) the index is the key's low 16 bits.
Position keyed(uint32_t lock, uint32_t index = TEST_INDEX, int rule50 = 0) {
    // Everything is zeroed first, so the fields not named here have fixed values. The lock takes
    // the upper 32 bits of the key and is a multiple of 65536 there, so the remainder for a 1 MB
    // table is the index itself as long as it is below 65536.
    Position pos;
    memset(&pos, 0, sizeof pos);
    pos.key = (uint64_t(lock) << 32) | index;
    pos.rule50 = uint8_t(rule50);
    return pos;
}

// The depth is preset to the no-entry mark, so a probe that leaves the entry alone reads as a
// miss. Callers look at the depth before they trust the other fields.
TTEntry probe(const Position& pos) {
    TTEntry e;
    memset(&e, 0, sizeof e);
    e.depth = TT_NO_ENTRY;
    tt_probe(&pos, &e);
    return e;
}

// Stores with a window that gives the wanted bound for a score of 0.
void store(const Position& pos, int depth, uint8_t bound, int score = 0, int ply = 1) {
    // For a score of 0 the window is (0, 1) for an upper bound, as the score does not exceed
    // alpha, (-1, 0) for a lower bound, as it reaches beta, and (-1, 1) for an exact score, which
    // lies strictly inside.
    int alpha = bound == BOUND_UPPER ? score : score - 1;
    int beta = bound == BOUND_LOWER ? score : score + 1;
    tt_store(&pos, ply, depth, NULL_MOVE, score, alpha, beta);
}

// Gives each test its own empty 1 MB table and a current age of 1. Tests that change the age or
// the thread count work on globals, which the next SetUp sets again.
class TTTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_default_settings(&active_settings);
        active_settings.Hash = 1;
        active_settings.Threads = 3;
        search_control.hash_enabled = 1;
        // The allocation prints a line. Capturing it keeps it out of the test log and lets the
        // first test check its wording.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(tt_allocate());
        allocation_output = testing::internal::GetCapturedStdout();
        search_control.tt_age = 1;
    }
    void TearDown() override { tt_free(); }
    std::string allocation_output;
};

// 65536 entries in one megabyte make 16 bytes per entry. The spare entries behind the last index
// are not part of this count.
TEST_F(TTTest, OneMegabyteHolds65536EntriesAndStartsEmpty) {
    EXPECT_EQ(tt_entry_count(), 65536u);
    EXPECT_EQ(tt_entries, 65536u);
    EXPECT_NE(allocation_output.find("info string allocated 1 Mbytes for hash table\n"), std::string::npos);
    EXPECT_EQ(probe(keyed(7)).depth, TT_NO_ENTRY);
    EXPECT_EQ(tt_hashfull(), 0.0f);
}

TEST_F(TTTest, StoredEntryReadsBack) {
    Position pos = keyed(0xABCD0123, TEST_INDEX, 17);
    tt_store(&pos, 3, 9, NULL_MOVE, 123, 100, 200);
    TTEntry e = probe(pos);
    EXPECT_EQ(e.lock, 0xABCD0123u);
    EXPECT_EQ(e.depth, 9);
    EXPECT_EQ(e.score, 123);
    EXPECT_EQ(e.bound, BOUND_EXACT);
    EXPECT_EQ(e.age, 1);
    EXPECT_EQ(e.rule50, 17);
    // The check word ties the low half of the key to the entry's contents. The score is shifted by
    // 15000 before it is mixed in, so here the word is 1234 ^ 15123 = 16321; the null move adds
    // nothing.
    EXPECT_EQ(e.check, (TEST_INDEX ^ uint32_t(123 + 15000)));
    // A key that differs only in the lower half finds nothing in another bucket.
    EXPECT_EQ(probe(keyed(0xABCD0123, TEST_INDEX + 10)).depth, TT_NO_ENTRY);
}

// Both window edges belong to the bounds: a score equal to alpha is an upper bound and one equal
// to beta a lower bound, so 79 is the highest exact score below a beta of 80. Each store has the
// same depth as the one before and therefore replaces it.
TEST_F(TTTest, BoundsFromTheWindow) {
    Position pos = keyed(5);
    tt_store(&pos, 1, 4, NULL_MOVE, 50, 50, 80);
    EXPECT_EQ(probe(pos).bound, BOUND_UPPER);
    tt_store(&pos, 1, 4, NULL_MOVE, 80, 50, 80);
    EXPECT_EQ(probe(pos).bound, BOUND_LOWER);
    tt_store(&pos, 1, 4, NULL_MOVE, 79, 50, 80);
    EXPECT_EQ(probe(pos).bound, BOUND_EXACT);
}

TEST_F(TTTest, PvFlagTravelsBesideTheBoundWithoutChangingIt) {
    Position pos = keyed(6);
    bool was_pv = false;
    for (const bool pv : {true, false}) {
        // The flag is stored as true first and as false second, so the second round also shows
        // that a new store clears the old flag.
        tt_store(&pos, 1, 4, NULL_MOVE, 50, 50, 80, pv);
        TTEntry e;
        e.depth = TT_NO_ENTRY;
        tt_probe(&pos, &e, false, &was_pv);
        EXPECT_EQ(e.bound, BOUND_UPPER) << pv;
        EXPECT_EQ(was_pv, pv);
    }
    // An upper bound stored by a PV node still gives way to a shallower store.
    tt_store(&pos, 1, 10, NULL_MOVE, 50, 50, 80, true);
    // Depth 2 against 10 is accepted only because the old bound is an upper one. If the flag
    // disturbed the bound comparison, the entry of depth 10 would stay.
    store(pos, 2, BOUND_EXACT);
    EXPECT_EQ(probe(pos).depth, 2);
}

// One attempt to overwrite an entry of depth 10 having the given bound with an exact score at the
// new depth.
struct SamePositionCase {
    uint8_t old_bound;
    int new_depth;
    bool replaced;
};

// A lower bound of depth 10 gives way to depth 7 but not to depth 6, so a new result may be at
// most three plies shallower. An exact entry also withstands depth 6, while an upper bound yields
// even to depth 0.
TEST_F(TTTest, SamePositionIsReplacedByDeepEnoughOrOverUpperBounds) {
    const SamePositionCase cases[] = {
        {BOUND_LOWER, 6, false}, {BOUND_LOWER, 7, true}, {BOUND_EXACT, 6, false},
        {BOUND_UPPER, 6, true},  {BOUND_UPPER, 0, true},
    };
    for (const SamePositionCase& c : cases) {
        tt_clear();
        Position pos = keyed(99);
        store(pos, 10, c.old_bound);
        store(pos, c.new_depth, BOUND_EXACT);
        EXPECT_EQ(probe(pos).depth, c.replaced ? c.new_depth : 10)
            << "bound " << int(c.old_bound) << " new depth " << c.new_depth;
    }
}

// The victim is the entry of depth 9 in the second slot. A newcomer is turned away when it is more
// than seven plies shallower than the victim, and then the bucket stays as it was.
TEST_F(TTTest, FullBucketOfThisSearchLosesItsShallowestEntry) {
    const int depths[4] = {12, 9, 15, 20};
    for (int i = 0; i < 4; i++) store(keyed(100 + i), depths[i], BOUND_EXACT);
    for (int i = 0; i < 4; i++) ASSERT_EQ(probe(keyed(100 + i)).depth, depths[i]);

    store(keyed(200), 1, BOUND_EXACT);   // 1 < 9 - 7
    EXPECT_EQ(probe(keyed(200)).depth, TT_NO_ENTRY);
    EXPECT_EQ(probe(keyed(101)).depth, 9);

    // Depth 2 equals 9 - 7 and is the shallowest that still gets in. It takes over the slot of
    // lock 101.
    store(keyed(201), 2, BOUND_EXACT);
    EXPECT_EQ(probe(keyed(201)).depth, 2);
    EXPECT_EQ(probe(keyed(101)).depth, TT_NO_ENTRY);
    EXPECT_EQ(tt_table[TEST_INDEX + 1].lock, 201u);
}

// Slots 1, 2 and 3 tie at depth 5. The first of them is taken and the other two must survive, so a
// comparison that also accepts equal depths would pick the wrong slot.
TEST_F(TTTest, VictimTiesGoToTheFirstEntry) {
    const int depths[4] = {8, 5, 5, 5};
    for (int i = 0; i < 4; i++) store(keyed(100 + i), depths[i], BOUND_EXACT);
    store(keyed(300), 5, BOUND_EXACT);
    EXPECT_EQ(tt_table[TEST_INDEX + 1].lock, 300u);
    EXPECT_EQ(probe(keyed(102)).depth, 5);
    EXPECT_EQ(probe(keyed(103)).depth, 5);
}

// Puts a valid move-less entry of score 0 straight into slot i of the test bucket.
void place(int i, uint32_t lock, int depth, int age) {
    // Writing the slot directly allows ages that a normal store would not give. The slot number
    // must be 0 to 3, and the entry answers only to keys whose index is TEST_INDEX.
    TTEntry& e = tt_table[TEST_INDEX + i];
    e.lock = lock;
    e.move = NULL_MOVE;
    e.score = 0;
    // Matches score 0 without a move: the low half of the key mixed with 0 + 15000. With any other
    // value the probe would call the entry torn.
    e.check = TEST_INDEX ^ 15000u;
    e.depth = int8_t(depth);
    e.bound = BOUND_EXACT;
    e.age = uint8_t(age);
    e.rule50 = 0;
}

// The current age is 1, so the entry of age 7 is the victim despite its depth of 30, and the much
// shallower entry of depth 2 stays. The limit of seven plies does not protect it either: the
// newcomer has depth 1, far below 30 - 7.
TEST_F(TTTest, EntriesOfOlderSearchesGoFirst) {
    place(0, 100, 3, 1);
    place(1, 101, 30, 7);
    place(2, 102, 2, 1);
    place(3, 103, 4, 1);
    // Confirms that the hand-written entry is valid and can be found before the test relies on its
    // being displaced.
    ASSERT_EQ(probe(keyed(101)).depth, 30);
    store(keyed(400), 1, BOUND_EXACT);
    EXPECT_EQ(tt_table[TEST_INDEX + 1].lock, 400u);   // the deep entry of search 7 goes
    EXPECT_EQ(probe(keyed(102)).depth, 2);
}

// A bucket starts at the key's own index and not at a multiple of four, so slot 1236 belongs to
// the buckets that start at 1233, 1234, 1235 and 1236.
TEST_F(TTTest, NeighbouringBucketsOverlap) {
    store(keyed(500, TEST_INDEX + 2), 6, BOUND_EXACT);
    TTEntry e = probe(keyed(500, TEST_INDEX + 2));
    EXPECT_EQ(e.depth, 6);
    // The same slot is the third entry of the bucket two places before it.
    EXPECT_EQ(tt_table[TEST_INDEX + 2].lock, 500u);
    // The last index's bucket runs into the spare entries.
    Position last = keyed(600, 65535);
    // Four entries at index 65535 occupy slots 65535 to 65538. The last three lie beyond the
    // counted entries, which is why the allocation must include the spare ones.
    for (int i = 0; i < 4; i++) store(keyed(600 + i, 65535), 5, BOUND_EXACT);
    EXPECT_EQ(tt_table[65535 + 3].lock, 603u);
    EXPECT_EQ(probe(last).depth, 5);
}

// The stored score counts the mate from the node and not from the root: 9995 at ply 5 is kept as
// 9995 + 5 = 10000. Read at ply 2 it becomes 10000 - 2 = 9998, so one entry serves the position at
// different distances from the root. Negative scores mirror this.
TEST_F(TTTest, MateScoresAreStoredRelativeToTheNode) {
    Position pos = keyed(700);
    tt_store(&pos, 5, 4, NULL_MOVE, 9995, -10001, 10001);
    TTEntry e = probe(pos);
    EXPECT_EQ(e.score, 10000);
    EXPECT_EQ(tt_score_at_node(&e, 5, 0), 9995);
    EXPECT_EQ(tt_score_at_node(&e, 2, 0), 9998);

    tt_store(&pos, 5, 4, NULL_MOVE, -9995, -10001, 10001);
    e = probe(pos);
    EXPECT_EQ(e.score, -10000);
    EXPECT_EQ(tt_score_at_node(&e, 2, 0), -9998);

    // Tablebase-range scores stay as they are.
    tt_store(&pos, 5, 4, NULL_MOVE, 9790, -10001, 10001);
    EXPECT_EQ(probe(pos).score, 9790);
}

// Between counters 10 and 74 lie 64 steps, which take a quarter off 200 and leave 150, with the
// same size for the negative score. A counter equal to or below the stored one changes nothing.
// The score of 3 checks the rounding: after 99 steps it reads as 2.
TEST_F(TTTest, OrdinaryScoresShrinkWithTheFiftyMoveCounter) {
    struct Case {
        int score, stored_counter, now_counter, expected;
    } const cases[] = {
        {200, 10, 74, 150}, {-200, 10, 74, -150}, {200, 10, 10, 200}, {200, 30, 10, 200}, {3, 0, 99, 2},
    };
    for (const Case& c : cases) {
        Position pos = keyed(800, TEST_INDEX, c.stored_counter);
        tt_store(&pos, 1, 20, NULL_MOVE, c.score, -10001, 10001);
        TTEntry e = probe(pos);
        EXPECT_EQ(tt_score_at_node(&e, 1, c.now_counter), c.expected) << c.score << " " << c.now_counter;
    }
}

// The lock still matches, but the check word was made for score 40 and no longer fits 41. The
// probe reports this with a mark of its own and does not pass on a mixed entry.
TEST_F(TTTest, TornEntryFailsTheCheckWord) {
    Position pos = keyed(900);
    store(pos, 8, BOUND_EXACT, 40);
    tt_table[TEST_INDEX].score = 41;   // half of another write
    EXPECT_EQ(probe(pos).depth, TT_TORN_ENTRY);
}

TEST_F(TTTest, AgesWrapFrom31To1) {
    search_control.tt_age = 0;   // after ucinewgame
    // The first call goes from 0 to 1 and the thirty-first reaches 31. The next one returns to 1
    // and skips 0, the value that stands before the first search.
    for (int search = 1; search <= 31; search++) {
        tt_next_age();
        ASSERT_EQ(search_control.tt_age, search);
    }
    tt_next_age();
    EXPECT_EQ(search_control.tt_age, 1);
}

TEST_F(TTTest, FillCountsOnlyTheCurrentAge) {
    // The sample is the 1000 entries around the middle of the table.
    const uint32_t first = 32768 - 500;
    // Indexes four apart give each store an empty bucket, so all 100 entries land on their own
    // index, inside the sample of slots 32268 to 33267.
    for (uint32_t i = 0; i < 100; i++) store(keyed(1 + i, first + i * 4), 3, BOUND_EXACT);
    search_control.tt_age = 2;
    for (uint32_t i = 0; i < 50; i++) store(keyed(1000 + i, first + i * 4 + 1), 3, BOUND_EXACT);
    store(keyed(5000, 100), 3, BOUND_EXACT);              // outside the sample
    store(keyed(5001, first + 1000), 3, BOUND_EXACT);     // just past it
    // 50 of the 1000 sampled entries carry age 2, which gives 0.05. The 100 older entries in the
    // same range are not counted until the age is set back to 1, and then they give 0.1.
    EXPECT_FLOAT_EQ(tt_hashfull(), 0.05f);
    search_control.tt_age = 1;
    EXPECT_FLOAT_EQ(tt_hashfull(), 0.1f);
}

TEST_F(TTTest, DisabledTableStoresNothing) {
    search_control.hash_enabled = 0;
    store(keyed(1000), 5, BOUND_EXACT);
    // The table is switched on again before the probe, so that a miss proves that nothing was
    // stored and not merely that probing was off.
    search_control.hash_enabled = 1;
    EXPECT_EQ(probe(keyed(1000)).depth, TT_NO_ENTRY);
}

// 65536 = 7 * 9362 + 2, so an even split among seven workers leaves entries over that one of them
// must still clear. The whole allocation, spare entries included, is filled with a nonzero byte
// and checked byte by byte. Clearing also resets the recorded fill.
TEST_F(TTTest, ClearZeroesEveryEntryWithSeveralWorkers) {
    active_settings.Threads = 7;   // does not divide the entry count
    size_t bytes = (size_t(tt_entries) + TT_SPARE_ENTRIES) * sizeof(TTEntry);
    memset(static_cast<void*>(tt_table), 0xA5, bytes);
    search_control.hash_fill = 0.5f;
    tt_clear();
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(tt_table);
    size_t nonzero = 0;
    for (size_t i = 0; i < bytes; i++) nonzero += raw[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(search_control.hash_fill, 0.0f);
}

// A size of zero counts as a success with no entries. The table stays enabled here, so prefetch,
// store, probe and fill must each cope with a count of zero by themselves, where a remainder by
// the entry count would be a division by zero.
TEST(TTSize, HashZeroHasNoTable) {
    set_default_settings(&active_settings);
    active_settings.Hash = 0;
    search_control.hash_enabled = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tt_allocate());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string allocated 0 Mbytes for hash table\n");
    EXPECT_EQ(tt_entry_count(), 0u);
    Position pos = keyed(1);
    tt_prefetch(pos.key);
    store(pos, 5, BOUND_EXACT);
    EXPECT_EQ(probe(pos).depth, TT_NO_ENTRY);
    EXPECT_EQ(tt_hashfull(), 0.0f);
    tt_free();
}

TEST(TTSize, EntryGoesToTheKeysRemainderForEveryTableSize) {
    // Powers of two take a mask, other sizes the division: both must give
    // the remainder of the whole 64-bit key, up to the last index.
    const uint64_t keys[] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xFFFFFFFFFFFFFFFFull,
                             0x80000000FFFFFFFEull, 5};
    // 1 and 4 MB give a power of two entries, 3 and 5 MB do not. With 1 MB the key of all ones
    // falls on 65535, the last index.
    for (int mb : {1, 3, 4, 5}) {
        set_default_settings(&active_settings);
        active_settings.Hash = mb;
        search_control.hash_enabled = 1;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(tt_allocate());
        testing::internal::GetCapturedStdout();
        search_control.tt_age = 1;
        for (uint64_t key : keys) {
            Position pos;
            memset(&pos, 0, sizeof pos);
            pos.key = key;
            tt_prefetch(key);
            store(pos, 5, BOUND_EXACT);
            const TTEntry& slot = tt_table[key % tt_entry_count()];
            EXPECT_EQ(slot.lock, uint32_t(key >> 32)) << mb << " MB, key " << key;
            EXPECT_EQ(probe(pos).depth, 5) << mb << " MB, key " << key;
        }
        tt_free();
    }
}

TEST(TTSize, SizeThatCannotBeHadFailsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#endif
    // In a child whose address space is capped far below the 32 GB asked for.
    auto child = [] {
        // The cap is 4 GB. It is set inside the process that the exit test starts, so the test
        // program itself keeps its own limit.
        rlimit cap{size_t(1) << 32, size_t(1) << 32};
        setrlimit(RLIMIT_AS, &cap);
        set_default_settings(&active_settings);
        active_settings.Hash = MAX_HASH_MB;
        testing::internal::CaptureStdout();
        bool ok = tt_allocate();
        std::string out = testing::internal::GetCapturedStdout();
        bool right = !ok && out == "info string can't allocate 32768 Mbytes for hash table\n" && tt_entry_count() == 0;
        // Code 3 means that the call failed, printed exactly this line and left no entries; 4
        // means that one of these did not hold. _exit leaves at once without running exit
        // handlers.
        _exit(right ? 3 : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(3), "");
}

// ---- move verification on a real board --------------------------------

class TTBoardTest : public TTTest {
protected:
    ThreadData* td = nullptr;
    void SetUp() override {
        TTTest::SetUp();
        init_board_tables();
        td = alloc_thread_data();
        ASSERT_NE(td, nullptr);
        set_position(&td->pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
        // Square 4 is e1, so this asks whether the start position has really been set up with a
        // king and a key. If not, the board tests are skipped and not failed.
        if (td->pos.board[4] != W_KING || td->pos.key == 0) GTEST_SKIP() << "the board code is not linked in yet";
    }
    void TearDown() override {
        // The board goes first and the table after it, the reverse of the set-up order.
        free_thread_data(td);
        TTTest::TearDown();
    }
    // The returned pointer refers to the fixture's single board, so a second call changes the
    // position behind an earlier pointer.
    Position* setup(const char* fen) {
        set_position(&td->pos, fen);
        return &td->pos;
    }
    // Stores the move for the position and reads it back.
    TTEntry store_and_probe(const Position* pos, Move move) {
        // The score of 10 lies inside the wide window, so the entry is exact with depth 5. That
        // depth comes back if the move passes verification.
        tt_store(pos, 1, 5, move, 10, -10001, 10001);
        return probe(*pos);
    }
};

// Squares run from a1 = 0 to h8 = 63, rank by rank: e4 is 4 + 8 * 3 = 28.
int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// Takes origin and target as four characters, "e2e4" giving 12 and 28. Promotion and castling are
// expressed by the flags alone, never by the text.
Move mv(const char* text, uint16_t flags = 0) { return make_move_word(sq(text), sq(text + 2), flags); }

struct VerifyCase {
    const char* fen;
    const char* move;
    uint16_t flags;
    bool valid;
    const char* why;
};

// Storing does not judge the move; probing does. A refused move still comes back in the entry, and
// only TT_BAD_MOVE in its depth says that it must not be used, so a caller has to look at the
// depth first.
TEST_F(TTBoardTest, ProbedMovesAreVerifiedAgainstThePosition) {
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    const char* castles = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -";
    const VerifyCase cases[] = {
        {start, "e2e4", 0, true, "double push"},
        {start, "e2e3", 0, true, "single push"},
        {start, "e2e5", 0, false, "pawn jumps three"},
        {start, "g1f3", 0, true, "knight"},
        {start, "g1g3", 0, false, "knight moves like a rook"},
        {start, "f1c4", 0, false, "bishop through its own pawn"},
        {start, "d1d2", 0, false, "onto an own piece"},
        {start, "e7e5", 0, false, "opponent's pawn"},
        {start, "e3e4", 0, false, "empty origin"},
        {start, "e2e4", PROMO_QUEEN, false, "flags on a pawn that does not promote"},
        {start, "g1f3", PROMO_QUEEN, false, "flags on a knight"},
        {castles, "e1g1", CASTLE_SHORT, true, "short castling"},
        {castles, "e1c1", CASTLE_LONG, true, "long castling"},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w kq -", "e1g1", CASTLE_SHORT, false, "no castling right"},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3KB1R w KQkq -", "e1g1", CASTLE_SHORT, false, "path blocked"},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq -", "e1g1", CASTLE_SHORT, false, "castling out of check"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 0, true, "en passant"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - -", "e5d6", 0, false, "capture onto an empty square"},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8", PROMO_QUEEN, true, "promotion"},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8", PROMO_KNIGHT, true, "under-promotion"},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8", 0, false, "last rank without promotion"},
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - -", "e2c3", 0, false, "pinned knight"},
        {"4k3/8/8/8/8/8/8/4K2R w - -", "h1h8", 0, true, "rook along the file"},
        {"4k3/8/8/8/8/8/8/4KQ2 w - -", "f1b5", 0, true, "queen along a diagonal"},
        {"8/8/8/8/8/8/3k4/3QK3 w - -", "d1d2", 0, false, "capturing the king"},
        {"4k3/8/8/8/8/8/8/4K3 b - -", "e8d7", 0, true, "black king step"},
        {"4k3/8/8/8/8/8/8/4K3 b - -", "e8c6", 0, false, "king leaps"},
        {"7k/6b1/8/3PpP2/8/8/1K6/8 w - e6", "f5e6", 0, false, "en passant opening a diagonal onto the king"},
        {"7k/6b1/8/3PpP2/8/8/1K6/8 w - e6", "d5e6", 0, false, "the other en passant, same diagonal"},
        {"7k/6b1/8/3PpP2/8/8/1K6/8 w - e6", "d5d6", 0, true, "a push off the king's lines"},
    };
    for (const VerifyCase& c : cases) {
        // Many cases share the start position and so its key. Clearing keeps the entry of one case
        // from reaching the next.
        tt_clear();
        Position* pos = setup(c.fen);
        Move move = mv(c.move, c.flags);
        TTEntry e = store_and_probe(pos, move);
        EXPECT_EQ(e.move, move) << c.why;
        EXPECT_EQ(e.depth, c.valid ? 5 : TT_BAD_MOVE) << c.why;
        // Told that the side is not in check, the probe must judge alike.
        if (!square_attacked(pos, pos->king_sq[pos->side_to_move], pos->side_to_move ^ 1)) {
            // The promise of not being in check may be given only when it is true, hence the test
            // on the king's square. The pinned knight still comes through here, as a pin is not a
            // check, so the shorter path must refuse it too.
            TTEntry told;
            told.depth = TT_NO_ENTRY;
            tt_probe(pos, &told, true);
            EXPECT_EQ(told.depth, e.depth) << c.why << " (out of check)";
        }
    }
}

TEST_F(TTBoardTest, ExtendPvFollowsTheLineThenTheTable) {
    Position* pos = setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    uint64_t start_key = pos->key;
    const Move line[] = {mv("e2e4"), mv("e7e5"), mv("g1f3")};
    // Each move is stored for the position before it is played, so the table holds the line as a
    // chain. After g1f3 nothing is stored, which is where the walk has to end.
    for (Move m : line) {
        store_and_probe(pos, m);
        make_move(pos, m);
    }
    // Takes the three moves back so that the walk begins at the start position; the key comparison
    // confirms it.
    for (int i = 2; i >= 0; i--) unmake_move(pos);
    ASSERT_EQ(pos->key, start_key);

    uint16_t pv[MAX_PLY] = {};
    EXPECT_EQ(tt_extend_pv(pos, 0, pv), 3);
    EXPECT_EQ(pv[0], line[0]);
    EXPECT_EQ(pv[1], line[1]);
    EXPECT_EQ(pv[2], line[2]);
    EXPECT_EQ(pv[3], 0);
    // The walk plays the moves on the caller's board, so it must also undo them.
    EXPECT_EQ(pos->key, start_key);

    // A given first move is kept; an illegal one ends the line.
    uint16_t given[MAX_PLY] = {mv("d2d4")};
    // The table has e2e4 for this position, but the given d2d4 takes precedence. No entry exists
    // after it, so the length stays 1.
    EXPECT_EQ(tt_extend_pv(pos, 0, given), 1);
    EXPECT_EQ(given[0], mv("d2d4"));
    uint16_t bad[MAX_PLY] = {mv("e2e5")};
    // An illegal given move is not replaced by the stored e2e4: the line is cut to length 0 and
    // its first word is cleared.
    EXPECT_EQ(tt_extend_pv(pos, 0, bad), 0);
    EXPECT_EQ(bad[0], 0);
}

}  // namespace
