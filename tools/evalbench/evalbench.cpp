// Evaluations per second of the hand-crafted evaluation over the benchmark
// positions, with both caches out of play (ply 1 never reads them).
//
//   evalbench [seconds per round, default 1] [rounds, default 3]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/position.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/tools.h"
#include "eval/hce.h"
#include "eval/params.h"
#include "search/thread_block.h"

namespace {

constexpr int POSITION_COUNT = BENCH_POSITION_COUNT;
constexpr int CALLS_PER_VISIT = 1000;

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;

    init_board_tables();
    init_zobrist();
    set_default_settings(&active_settings);
    define_params();
    load_tuned_defaults();
    apply_scales();
    ThreadData* td = alloc_thread_data();
    if (!td) {
        fprintf(stderr, "evalbench: out of memory\n");
        return 1;
    }

    long long checksum = 0;
    double best = 0.0;
    for (int round = 0; round < rounds; ++round) {
        uint64_t calls = 0;
        const double start = now();
        double elapsed = 0.0;
        do {
            for (int i = 0; i < POSITION_COUNT; ++i) {
                set_position(&td->pos, bench_positions[i]);
                for (int k = 0; k < CALLS_PER_VISIT; ++k)
                    checksum += hce_evaluate(td, td->pos.side_to_move, 1, 0);
                calls += CALLS_PER_VISIT;
            }
            elapsed = now() - start;
        } while (elapsed < seconds);
        const double rate = calls / elapsed;
        if (rate > best) best = rate;
        printf("round %d: %llu evaluations in %.3f s, %.0f evals/s\n", round + 1,
               (unsigned long long)calls, elapsed, rate);
    }
    printf("best: %.0f evals/s (checksum %lld)\n", best, checksum);
    for (int i = 0; i < POSITION_COUNT; ++i) {
        set_position(&td->pos, bench_positions[i]);
        printf("pos %2d: %5d\n", i, hce_evaluate(td, td->pos.side_to_move, 1, 0));
    }
    free_thread_data(td);
    return 0;
}
