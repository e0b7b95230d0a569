// nnbench: how fast the network evaluates, and how fast it lets the search go.
//
//   nnbench [NETWORK]                 evaluation rates on random game positions
//   nnbench search NETWORK [LIMIT] [REPEATS]
//                                     node rate of fixed searches of five
//                                     benchmark positions from an empty table,
//                                     one thread; LIMIT is nodes:N per position
//                                     (default nodes:1000000) or depth:D
//   nnbench write-dual FILE H [B [O [SEED]]]
//                                     writes a seeded random dual-view network
//   nnbench placeholder FILE          writes the stand-in built-in network
//
// NETWORK: "embedded" (the default), "new", a network file of either family,
// or dual:H[:B[:O]] for a random dual-view network (B 16, O 8 by default).
//
// The evaluation rates: network evaluations per second along the games (one
// make and one evaluation per position, the first layer by difference), the
// same at one ply for every position, a fixed tree of make / evaluate /
// unmake below every game position (as a search's leaves are visited; the
// rate does not depend on the tree a search would grow), and evaluate() with
// the network and with the hand-crafted evaluation. Each is measured REPEATS
// times; minimum, median and maximum are shown, the time of replaying the
// moves alone subtracted. Random networks search other trees than trained
// ones: compare them by the tree rate, not by the search's node rate alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/search_control.h"
#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/params.h"
#include "network_spec.h"
#include "placeholder.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/tt.h"

namespace {

constexpr int GAMES = 200;
constexpr int MAX_GAME_MOVES = 160;
constexpr int REPEATS = 5;
constexpr long SAMPLE_EVALS = 600000;   // evaluations per sample, at least
constexpr int TREE_MOVES = 6;      // moves tried below each game position
constexpr int TREE_REPLIES = 2;    // replies tried below each of those
constexpr int SEARCH_POSITIONS = 5;
constexpr uint64_t SEARCH_NODES = 1000000;
constexpr int SEARCH_DEPTH_CAP = 50;   // with a node limit
constexpr int SEARCH_HASH_MB = 64;
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<Move> legal_moves(ThreadData* td) {
    td->stack[td->ply].list_start = td->move_buffer;
    MoveEntry* end = gen_all(&td->pos);
    std::vector<Move> legal;
    for (MoveEntry* e = td->move_buffer; e < end; ++e)
        if (e->move != END_OF_LIST && is_legal(&td->pos, td->pos.side_to_move, e->move)) legal.push_back(e->move);
    return legal;
}

// A fixed sequence of operations, so that every measurement walks the same
// positions: the games' moves, and below every game position a small tree.
enum OpKind : uint8_t { OP_START, OP_GAME_MOVE, OP_MAKE, OP_UNMAKE, OP_EVAL };
struct Op {
    OpKind kind;
    Move move;
};

std::vector<Op> build_script(ThreadData* td, bool with_tree) {
    std::vector<Op> ops;
    std::srand(12345);
    for (int g = 0; g < GAMES; ++g) {
        set_position(&td->pos, START);
        td->ply = 1;
        ops.push_back({OP_START, 0});
        for (int i = 0; i < MAX_GAME_MOVES; ++i) {
            const std::vector<Move> legal = legal_moves(td);
            if (legal.empty() || td->pos.rule50 >= 100) break;
            if (with_tree) {
                for (int k = 0; k < TREE_MOVES && k < int(legal.size()); ++k) {
                    const Move m = legal[std::rand() % legal.size()];
                    make_move(&td->pos, m);
                    ops.push_back({OP_MAKE, m});
                    ops.push_back({OP_EVAL, 0});
                    const std::vector<Move> replies = legal_moves(td);
                    for (int r = 0; r < TREE_REPLIES && r < int(replies.size()); ++r) {
                        const Move reply = replies[std::rand() % replies.size()];
                        make_move(&td->pos, reply);
                        ops.push_back({OP_MAKE, reply});
                        ops.push_back({OP_EVAL, 0});
                        unmake_move(&td->pos);
                        ops.push_back({OP_UNMAKE, 0});
                    }
                    unmake_move(&td->pos);
                    ops.push_back({OP_UNMAKE, 0});
                }
            }
            const Move m = legal[std::rand() % legal.size()];
            make_move(&td->pos, m);
            td->ply = 1;
            ops.push_back({OP_GAME_MOVE, m});
            ops.push_back({OP_EVAL, 0});
        }
    }
    return ops;
}

using EvalFn = int (*)(ThreadData*);

// Runs the script once; game positions are evaluated at `game_ply`, tree
// positions below it. Returns the seconds and counts the evaluations.
double run_script(ThreadData* td, const std::vector<Op>& ops, EvalFn fn, int game_ply, long* evals) {
    volatile int sink = 0;
    long n = 0;
    const double start = now_seconds();
    for (const Op& op : ops) {
        switch (op.kind) {
        case OP_START:
            std::memset(td->eval_cache, 0, sizeof(td->eval_cache));
            set_position(&td->pos, START);
            td->ply = int16_t(game_ply);
            break;
        case OP_GAME_MOVE:
            make_move(&td->pos, op.move);
            td->ply = int16_t(game_ply);
            break;
        case OP_MAKE: make_move(&td->pos, op.move); break;
        case OP_UNMAKE: unmake_move(&td->pos); break;
        case OP_EVAL:
            sink = sink + fn(td);
            ++n;
            break;
        }
    }
    *evals = n;
    return now_seconds() - start;
}

int nn_direct(ThreadData* td) { return nn_evaluate(td); }
int replay_only(ThreadData* td) { return int(td->pos.key & 1); }
int evaluate_nn(ThreadData* td) {
    search_control.use_nn_eval = 1;
    return evaluate(td, td->pos.side_to_move, td->ply, 0);
}
int evaluate_hce(ThreadData* td) {
    search_control.use_nn_eval = 0;
    return evaluate(td, td->pos.side_to_move, td->ply, 0);
}

struct Spread {
    double min, median, max;
};

Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Evaluations per second of `fn` over the script, the replay's own time
// taken off, measured REPEATS times.
Spread rate(ThreadData* td, const std::vector<Op>& ops, EvalFn fn, int game_ply, long* evals, uint64_t* refreshes) {
    std::vector<double> rates;
    const uint64_t before = td->nn.full_refreshes;
    long per_run = 0;
    run_script(td, ops, replay_only, game_ply, &per_run);
    // Each sample runs the script often enough to take a measurable time.
    const int runs = int(std::max<long>(1, SAMPLE_EVALS / std::max<long>(per_run, 1)));
    for (int r = 0; r < REPEATS; ++r) {
        long n = 0, m = 0;
        double base = 0, t = 0;
        for (int k = 0; k < runs; ++k) base += run_script(td, ops, replay_only, game_ply, &m);
        for (int k = 0; k < runs; ++k) t += run_script(td, ops, fn, game_ply, &n);
        rates.push_back(double(n) * runs / std::max(t - base, 1e-9));
        *evals = n;
    }
    if (refreshes) *refreshes = (td->nn.full_refreshes - before) / (uint64_t(REPEATS) * uint64_t(runs));
    return spread_of(rates);
}

void print_rate(const char* what, Spread s) {
    std::printf("%-34s: %10.0f evals/s median (min %.0f, max %.0f)\n", what, s.median, s.min, s.max);
}

int run_eval_rates() {
    ThreadData* td = alloc_thread_data();
    if (!td) return 1;
    const std::vector<Op> line = build_script(td, false);
    const std::vector<Op> tree = build_script(td, true);
    long n = 0;
    uint64_t refreshes = 0;
    // The single-view family counts first layers summed from the bias, the
    // dual-view family each side's view brought up through its bucket cache.
    const bool dual = current_dual_network->ft_weight != nullptr;
    auto print_refreshes = [&](long evaluations) {
        std::printf("%-34s  %ld evaluations a run, %.1f%% %s\n", "", evaluations,
                    (dual ? 50.0 : 100.0) * double(refreshes) / double(evaluations),
                    dual ? "of the views through the bucket cache" : "full refreshes");
    };
    print_rate("network along the games", rate(td, line, nn_direct, 10, &n, &refreshes));
    print_refreshes(n);
    print_rate("network, every position at ply 1", rate(td, line, nn_direct, 1, &n, &refreshes));
    print_refreshes(n);
    print_rate("network, make/evaluate/unmake tree", rate(td, tree, nn_direct, 1, &n, &refreshes));
    print_refreshes(n);
    print_rate("evaluate() with the network", rate(td, line, evaluate_nn, 10, &n, nullptr));
    print_rate("evaluate() hand-crafted", rate(td, line, evaluate_hce, 10, &n, nullptr));
    free_thread_data(td);
    return 0;
}

// The search set-up of the benchmark tools: tables, settings, locks, the
// transposition table.
void set_up_search() {
    game_thread = alloc_thread_data();
    if (game_thread == nullptr) std::exit(1);
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    active_settings = default_settings;
    active_settings.Hash = SEARCH_HASH_MB;
    search_control.uci_mode = 1;
    if (create_locks() != 0 || !tt_allocate()) std::exit(1);
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    search_control.use_nn_eval = 1;
}

// One fixed search of each position from an empty table, one thread: to the
// depth, or until the node limit (checked by the search between nodes).
void search_round(int depth, uint64_t node_limit, double* nodes, double* seconds) {
    SearchControl& sc = search_control;
    active_settings.Threads = 1;
    sc.threads_in_use = 1;
    *nodes = *seconds = 0;
    for (int i = 0; i < SEARCH_POSITIONS; i++) {
        set_position(&game_thread->pos, bench_positions[i]);
        tt_clear();
        sc.level_mode = 1;
        sc.move_time = 10000000.0f;
        sc.depth_limit = int8_t(depth);
        prepare_search();
        sc.node_limit = node_limit;
        sc.noise = 9999;
        const double start = monotonic_seconds();
        if (start_search(STATE_TOOL) != 0) std::exit(1);
        while (!(sc.search_state.load(std::memory_order_acquire) & STATE_FINISHED)) sleep_ms(1);
        *seconds += monotonic_seconds() - start;
        sc.search_state.store(STATE_IDLE);
        *nodes += double(sc.totals.nodes);
    }
}

int run_search_rates(const char* limit, int repeats) {
    int depth = SEARCH_DEPTH_CAP;
    uint64_t node_limit = SEARCH_NODES;
    if (std::strncmp(limit, "depth:", 6) == 0) {
        depth = std::atoi(limit + 6);
        node_limit = 0;
    } else if (std::strncmp(limit, "nodes:", 6) == 0) {
        node_limit = std::strtoull(limit + 6, nullptr, 10);
    } else {
        std::fprintf(stderr, "nnbench: %s: expected nodes:N or depth:D\n", limit);
        return 2;
    }
    std::vector<double> rates;
    double nodes = 0;
    for (int r = 0; r < repeats; ++r) {
        double seconds = 0;
        search_round(depth, node_limit, &nodes, &seconds);
        rates.push_back(nodes / std::max(seconds, 1e-9));
        std::printf("  round %d: %.0f nodes, %.3f s, %.0f nps\n", r + 1, nodes, seconds, rates.back());
        std::fflush(stdout);
    }
    const Spread s = spread_of(rates);
    std::printf("search, %s, %d positions, 1 thread: %.0f nodes; nps median %.0f (min %.0f, max %.0f)\n", limit,
                SEARCH_POSITIONS, nodes, s.median, s.min, s.max);
    tt_free();
    return 0;
}

void start_engine_tables() {
    init_board_tables();
    init_zobrist();
    set_default_settings(&active_settings);
    set_default_settings(&default_settings);
    build_eval_params();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "placeholder") == 0) {
        if (!write_placeholder_network(argv[2])) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("wrote %s\n", argv[2]);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "write-dual") == 0) {
        const int hidden = std::atoi(argv[3]);
        const int buckets = argc > 4 ? std::atoi(argv[4]) : 16;
        const int outputs = argc > 5 ? std::atoi(argv[5]) : 8;
        const unsigned seed = argc > 6 ? unsigned(std::strtoul(argv[6], nullptr, 10)) : 2024u;
        if (!write_random_dual(argv[2], hidden, buckets, outputs, seed)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("wrote %s\n", argv[2]);
        return 0;
    }

    start_engine_tables();
    if (argc >= 2 && std::strcmp(argv[1], "search") == 0) {
        set_up_search();
        if (!use_network(argc >= 3 ? argv[2] : "embedded")) return 1;
        const int repeats = argc >= 5 ? std::atoi(argv[4]) : 3;
        return run_search_rates(argc >= 4 ? argv[3] : "nodes:1000000", repeats > 0 ? repeats : 1);
    }
    if (!use_network(argc >= 2 ? argv[1] : "embedded")) return 1;
    return run_eval_rates();
}
