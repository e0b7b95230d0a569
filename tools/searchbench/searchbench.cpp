// Node rate of the search: every benchmark position searched to a fixed depth
// from a cleared table, once with one thread and once with several. With one
// thread the node count is a fingerprint of the search: it must not change
// from run to run (nor between two builds that should search alike).
//
//   searchbench [depth, default 12] [threads of the second round, default 4]
//               [hce|nn, default nn] [hash MB, default 64]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/tt.h"

namespace {

constexpr int POSITION_COUNT = BENCH_POSITION_COUNT;

struct RoundResult {
    double nodes;
    double seconds;
};

void set_up(int hash_mb, bool use_network) {
    init_board_tables();
    game_thread = alloc_thread_data();
    if (game_thread == nullptr) exit(1);
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    set_default_settings(&default_settings);
    active_settings = default_settings;
    active_settings.Hash = hash_mb;
    search_control.uci_mode = 1;
    if (create_locks() != 0) exit(1);
    if (!tt_allocate()) exit(1);
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    search_control.use_nn_eval = use_network ? 1 : 0;
    if (use_network) load_network();
}

RoundResult run_round(int depth, int threads) {
    SearchControl& sc = search_control;
    active_settings.Threads = int16_t(threads);
    sc.threads_in_use = int16_t(threads);
    RoundResult r{0, 0};
    for (int i = 0; i < POSITION_COUNT; i++) {
        set_position(&game_thread->pos, bench_positions[i]);
        tt_clear();
        sc.level_mode = 1;
        sc.move_time = 10000000.0f;
        sc.depth_limit = int8_t(depth);
        sc.node_limit = 0;
        prepare_search();
        sc.noise = 9999;
        const double start = monotonic_seconds();
        if (start_search(STATE_TOOL) != 0) exit(1);
        while (!(sc.search_state.load(std::memory_order_acquire) & STATE_FINISHED)) sleep_ms(1);
        const double seconds = monotonic_seconds() - start;
        sc.search_state.store(STATE_IDLE);
        r.nodes += double(sc.totals.nodes);
        r.seconds += seconds;
        char best[16];
        move_to_text(&game_thread->pos, game_thread->pos.side_to_move, sc.result_pv[1], best);
        printf("  pos %2d: %10.0f nodes %7.3f s  depth %2d  score %6d  best %s\n", i, double(sc.totals.nodes),
               seconds, sc.result_depth, sc.result_score, best);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int depth = argc > 1 ? atoi(argv[1]) : 12;
    const int threads = argc > 2 ? atoi(argv[2]) : 4;
    const bool use_network = !(argc > 3 && strcmp(argv[3], "hce") == 0);
    const int hash_mb = argc > 4 ? atoi(argv[4]) : 64;
    set_up(hash_mb, use_network);
    printf("searchbench: depth %d, %s evaluation, hash %d MB\n", depth, use_network ? "network" : "hand-crafted",
           hash_mb);

    const int rounds[2] = {1, threads};
    for (int t : rounds) {
        printf("threads %d\n", t);
        RoundResult r = run_round(depth, t);
        printf("threads %d: nodes %.0f, time %.2f s, nps %.0f\n\n", t, r.nodes, r.seconds,
               r.nodes / (r.seconds > 0 ? r.seconds : 1e-9));
        fflush(stdout);
    }
    tt_free();
    return 0;
}
