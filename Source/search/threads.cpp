// Search threads: one detached search thread per search runs the main root
// search and starts the helpers, which share only the transposition table,
// the stop flag and a few progress values with it.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "base/settings.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"

namespace {

constexpr uint64_t NO_NODE_LIMIT = uint64_t(1) << 62;
constexpr size_t SEARCH_THREAD_STACK = size_t(16) << 20;   // deep lines of local PV arrays need room
constexpr int RELEASE_MAIN_BLOCK_ABOVE = 8;                // threads; block 0 is kept below that
constexpr int THREAD_INDEX_SEED = 123;

pthread_t helper_ids[MAX_THREADS];

inline bool stop_set() { return search_control.stop_requested.load(std::memory_order_relaxed) != 0; }

void* master_entry(void*) {
    search_master();
    return nullptr;
}

// The index travels in the pointer value itself, so the new thread never reads the creator's loop
// variable.
void* helper_entry(void* arg) {
    helper_thread(int(reinterpret_cast<intptr_t>(arg)));
    return nullptr;
}

// A detached thread cannot be joined and cleans up after itself, which suits the search thread;
// helpers are created joinable because run_search has to wait for them.
bool create_thread(pthread_t* id, void* (*entry)(void*), void* arg, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, SEARCH_THREAD_STACK);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const bool ok = pthread_create(id, &attr, entry, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// Other threads may be summing counters: take the block out of the table
// under the report lock before freeing it.
void release_block(int index) {
    report_lock.lock();
    ThreadData* td = load_thread_block(index);
    store_thread_block(index, nullptr);
    report_lock.unlock();
    // The pointer has already left the table, so the freeing can happen outside the lock.
    if (td != nullptr) free_thread_data(td);
}

// Adds the bit without disturbing the mode stored by start_search. The release half makes the
// final totals visible to a thread that sees the bit with an acquire load.
void set_finished() { search_control.search_state.fetch_or(STATE_FINISHED, std::memory_order_acq_rel); }

}  // namespace

// Returns 0 when the search thread was created, 1 when not. The stop flag is cleared before the
// thread exists, so a stop requested after this call returns is not wiped out.
int start_search(int mode) {
    SearchControl& sc = search_control;
    sc.stop_requested.store(0);
    sc.search_state.store(uint8_t(mode), std::memory_order_release);
    pthread_t id;
    return create_thread(&id, master_entry, nullptr, true) ? 0 : 1;
}

void search_master() {
    if (init_thread_data(0) != 0) exit(-1);
    run_search();
}

// Prepares a block for a new search, allocating it only if the table has none. Block 0 can survive
// from the previous search, so whatever is not reset here carries over. Returns 1 when memory runs
// out.
int init_thread_data(int index) {
    ThreadData* td = load_thread_block(index);
    if (td == nullptr) {
        td = alloc_thread_data();
        if (td == nullptr) return 1;
        store_thread_block(index, td);
    }
    td->thread_index = uint8_t(index);
    td->rng_seed = uint32_t(index * THREAD_INDEX_SEED);

    const ThreadData* game = game_thread;
    memcpy(&td->pos, &game->pos, sizeof td->pos);
    // The copy above brought along the game block's thread pointer; it must point back to this
    // block.
    td->pos.thread = td;
    int ply = game->game_ply;
    if (ply < 0) ply = 0;
    if (ply > MAX_GAME_PLY) ply = MAX_GAME_PLY;
    memcpy(td->history, game->history, size_t(ply) * sizeof(HistoryEntry));
    td->game_ply = int16_t(ply);
    td->last_move = game->last_move;
    // Ends the copied game history, unless the clamped ply leaves no entry below MAX_GAME_PLY for
    // the marker.
    if (ply < MAX_GAME_PLY) td->history[ply].move = NULL_MOVE;

    // Two end markers stand for the moves "before" the root.
    for (int i = 0; i < 2; i++) {
        td->move_buffer[i] = MoveEntry{END_OF_LIST, 0, EMPTY, EMPTY};
        td->stack[i].list_start = td->stack[i].current = &td->move_buffer[i];
        td->stack[i].node_type = 0;
        td->stack[i].move_class = 0;
        td->stack[i].tb_result = -1;
    }
    td->ply = 1;
    td->null_move_min_ply = 0;

    // A node limit of 0 means unlimited and becomes a budget of 2^62.
    const uint64_t limit = search_control.node_limit;
    td->node_budget = limit != 0 ? limit : NO_NODE_LIMIT;
    memset(td->root_pv, 0, sizeof td->root_pv);
    shared_store(td->root_score, int16_t(0));
    uint64_t* counters[] = {&td->nodes, &td->tb_hits, &td->hash_probes, &td->hash_hits,
                            &td->evals, &td->eval_cache_hits, &td->pawn_probes, &td->pawn_hits};
    // Stored through shared_store because a reporting thread may be reading these counters in
    // sum_counters at the same moment.
    for (uint64_t* c : counters) shared_store(*c, uint64_t(0));
    shared_store(td->thread_depth, uint8_t(0));
    shared_store(td->aspiration_state, uint8_t(0));
    shared_store(td->best_move_depth, uint8_t(0));
    shared_store(td->seldepth, uint8_t(0));
    return 0;
}

// Thread 0 is the calling thread, so only indexes from 1 upwards are created. The order at the end
// matters: sum the counters while the blocks exist, join each helper, free its block, and set the
// finished bit last.
void run_search() {
    const int threads = active_settings_threads();
    for (int i = 1; i < threads; i++)
        if (!create_thread(&helper_ids[i], helper_entry, reinterpret_cast<void*>(intptr_t(i)), false)) exit(-1);

    root_search(0);
    sum_counters();

    for (int i = 1; i < threads; i++) {
        // A helper uses its block until it exits, so the block may be freed only after the join.
        if (pthread_join(helper_ids[i], nullptr) != 0) exit(-1);
        release_block(i);
    }
    // Before the finished bit: once it is set a new search may prepare block 0.
    if (threads > RELEASE_MAIN_BLOCK_ABOVE) release_block(0);
    set_finished();
}

// A helper that gets no memory simply returns and the search goes on with fewer threads, whereas
// the same failure for block 0 ends the process. Helpers join in once the main thread's iteration
// depth reaches 2.
void helper_thread(int index) {
    if (init_thread_data(index) != 0) return;
    const SearchControl& sc = search_control;
    while (sc.iteration_depth.load() < 2 && !stop_set()) sleep_ms(1);
    // The wait also ends on a stop, so the flag is tested again before any searching starts.
    if (index < active_settings_threads() && !stop_set()) root_search(index);
}

// The caller must hold report_lock, which keeps release_block from freeing a block while it is
// being read.
void sum_counters_under_lock() {
    SearchControl& sc = search_control;
    // After the finish the helper blocks are gone, and summing again would replace the final
    // totals with smaller ones.
    if (sc.search_state.load(std::memory_order_acquire) & STATE_FINISHED) return;
    SearchCounters t{};
    const ThreadData* first = load_thread_block(0);
    // The reported selective depth is the main thread's own, not a maximum over all threads.
    if (first != nullptr) sc.seldepth = shared_load(first->seldepth);
    const int threads = active_settings_threads();
    for (int i = 0; i < threads; i++) {
        const ThreadData* td = load_thread_block(i);
        // A helper may not have set up its block yet, or may have failed to get one.
        if (td == nullptr) continue;
        t.nodes += shared_load(td->nodes);
        t.tb_hits += shared_load(td->tb_hits);
        t.hash_probes += shared_load(td->hash_probes);
        t.hash_hits += shared_load(td->hash_hits);
        t.evals += shared_load(td->evals);
        t.eval_cache_hits += shared_load(td->eval_cache_hits);
        t.pawn_probes += shared_load(td->pawn_probes);
        t.pawn_hits += shared_load(td->pawn_hits);
    }
    // The sum is built in a local and assigned at once, so the totals do not restart from zero
    // during the loop.
    sc.totals = t;
}

void sum_counters() {
    report_lock.lock();
    sum_counters_under_lock();
    report_lock.unlock();
}
