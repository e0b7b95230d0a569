// The fixed benchmark: twenty positions searched to a fixed depth, each from
// an empty table so that the node counts do not depend on the order.
#include <cstdio>
#include <cstdlib>

#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/tool_search.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"

// Position 9 repeats position 3 on purpose: with the table cleared before
// each search both must cost the same number of nodes.
const char* const bench_positions[BENCH_POSITION_COUNT] = {
    "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
    "1n5k/3q3p/pp1p2pB/5r2/1PP1Qp2/P6P/6P1/2R3K1 w - -",
    "1r1qbr1k/4bp1p/p3p2Q/3pP3/2pP4/P1N1PN2/1PR2RP1/6K1 b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r2r2k1/5pp1/2bPp3/p1N4p/1qQ5/2P2P2/BP4PP/1K1R4 b - -",
    "5r1k/5rp1/p1n1p1qp/2P1p3/P7/4QN1P/5PP1/2R1R2K w - -",
    "2r3k1/1pq1b1p1/p1b1pr1p/8/PP2pP2/2P1B3/4B1PP/RQR4K w - -",
    "1r3b2/3R2pk/6q1/3Q1p2/p6P/4B2P/1P3P1K/8 w - -",
    "r2r2k1/6bp/1P2q1p1/4pp2/p1N5/2Q5/PPR3PP/4R2K b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r1bq1r1k/p1pnbpp1/1p2p3/6p1/3PB3/5N2/PPPQ1PPP/2KR3R w - - ",
    "r1b2rk1/1p1nbppp/pq1p4/3B4/P2NP3/2N1p3/1PP3PP/R2Q1R1K w - -",
    "r3r1kb/1npb1p1p/2q2np1/4p1B1/ppP1P2Q/1P2RNNP/P1B2PP1/3R2K1 w - -",
    "r2qk2r/1pp2ppp/p1pbbn2/8/3PP3/5N2/PP3PPP/RNBQR1K1 b kq -",
    "3q1r1k/1b3ppp/p1n5/1p1pPB2/2rP4/P6N/1P2Q1PP/R4RK1 w - -",
    "r1b1k2r/1p1pppb1/p5pp/3P4/q2p1B2/3P1Q2/PPP2PPP/R3R1K1 w kq -",
    "R4bk1/2Bbp2p/2p2pp1/1rPp4/3P4/4P2P/4BPPK/1q1Q4 w - -",
    "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - -",
    "r7/5pk1/5p2/2p5/pp6/1P1B1KPN/P6P/8 b - -",
    "r2q3r/1p1bbQ2/4p1Bk/3pP3/1n1P1P1p/pP6/Pn4PP/R1B1R1K1 w - -",
};

namespace {

constexpr int BENCH_DEFAULT_DEPTH = 17;
constexpr int BENCH_LARGEST_DEPTH = 50;
// The bench command's depth: about 4 s on one core of a desktop machine, so
// a loaded two-core test worker stays far from its 60 s limit.
constexpr int BENCH_COMMAND_DEPTH = 12;


// The whole search on the calling thread, one thread only.
void search_on_calling_thread() {
    if (init_thread_data(0) != 0) std::exit(-1);
    search_control.search_state = STATE_TOOL;
    root_search(0);
    sum_counters();
}

void search_on_search_threads() {
    start_tool_search();
    while (!tool_search_finished()) {
        time_check();
        poll_input();
        sleep_ms(1);
    }
}

// The node count per position shows where two builds' trees part.
void write_position_time(int index, float seconds, uint64_t nodes) {
    char text[80];
    snprintf(text, sizeof text, "pos %2d: %6.2f seconds %10llu nodes", index, seconds,
             static_cast<unsigned long long>(nodes));
    send_line(text);
}

}  // namespace

void run_bench(int on_calling_thread) {
    auto& sc = search_control;
    sc.move_time = 99;
    sc.noise = 9999;
    if (sc.depth_limit > BENCH_LARGEST_DEPTH) sc.depth_limit = BENCH_DEFAULT_DEPTH;
    int threads = on_calling_thread ? 1 : active_settings.Threads;
    send_linef("%s running benchmark using %d threads", "Orlo 5.50", threads);

    double total_nodes = 0;
    double total_time = 0.01;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        set_position(game_position(), bench_positions[i]);
        if (sc.hash_enabled && tt_entry_count() > 0) tt_clear();
        prepare_search();
        if (on_calling_thread) search_on_calling_thread();
        else search_on_search_threads();
        sc.search_state = STATE_IDLE;
        update_elapsed();
        write_position_time(i, sc.elapsed, sc.totals.nodes);
        total_nodes += double(sc.totals.nodes);
        total_time += sc.elapsed;
        if (sc.quit_requested) break;
    }
    send_linef("total time= %0.2f seconds, nodes= %.0f, nps= %.0f", total_time, total_nodes,
               total_nodes / total_time);
    // Testing frameworks read the node count and the speed from this last line.
    send_linef("%.0f nodes %.0f nps", total_nodes, total_nodes / total_time);
    sc.quit_requested = 1;
}

void bench_command(const char* depth_text) {
    const int depth = atoi(depth_text);
    search_control.depth_limit = int8_t(depth >= 1 && depth <= BENCH_LARGEST_DEPTH ? depth : BENCH_COMMAND_DEPTH);
    run_bench(0);
}
