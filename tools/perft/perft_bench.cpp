// Leaf rates of perft: the start position to depth 6 and Kiwipete to depth 5,
// on one thread.
//   perft_bench [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/moves.h"
#include "board/thread_data.h"
#include "search/thread_block.h"

namespace {

struct BenchCase {
    const char* name;
    const char* fen;
    int depth;
    uint64_t expected;
};

constexpr BenchCase CASES[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 6, 119060324ull},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690ull},
};

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? atoi(argv[1]) : 1;
    if (repeats < 1) repeats = 1;
    init_board_tables();
    init_zobrist();
    ThreadData* td = alloc_thread_data();
    if (td == nullptr) return 1;
    int status = 0;
    for (const BenchCase& c : CASES) {
        double best = 1e30;
        uint64_t nodes = 0;
        for (int r = 0; r < repeats; r++) {
            set_position(&td->pos, c.fen);
            auto start = std::chrono::steady_clock::now();
            nodes = perft(&td->pos, c.depth);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (s < best) best = s;
        }
        bool ok = nodes == c.expected;
        if (!ok) status = 1;
        printf("%-9s perft %d: %llu leaves%s in %.3f s, %.1f M leaves/s\n", c.name, c.depth,
               (unsigned long long)nodes, ok ? "" : " (WRONG)", best, nodes / best / 1e6);
    }
    free_thread_data(td);
    return status;
}
