// nnbench: how fast the network evaluates.
//
//   nnbench [NETWORK]       rates on random game positions (built-in network
//                           unless a file, or "new", is named)
//   nnbench placeholder F   writes the stand-in built-in network to F
//
// Reports network evaluations per second with difference updates and with
// full refreshes, and the rate of evaluate() with the network and with the
// hand-crafted evaluation (no search, caches defeated).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "eval/eval.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "eval/params.h"
#include "placeholder.h"
#include "base/search_control.h"
#include "search/thread_block.h"
#include "search/tt.h"

namespace {

constexpr int GAMES = 200;
constexpr int MAX_GAME_MOVES = 160;
constexpr int REPEATS = 5;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Plays random legal moves from the start position and records the move
// sequences, so every measurement walks the same positions.
struct Game {
    std::vector<Move> moves;
};

std::vector<Game> random_games(ThreadData* td) {
    std::vector<Game> games;
    std::srand(12345);
    for (int g = 0; g < GAMES; ++g) {
        Game game;
        set_position(&td->pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        for (int i = 0; i < MAX_GAME_MOVES; ++i) {
            td->ply = 1;
            td->stack[1].list_start = td->move_buffer;
            MoveEntry* end = gen_all(&td->pos);
            Move legal[256];
            int n = 0;
            for (MoveEntry* e = td->move_buffer; e < end; ++e)
                if (e->move != END_OF_LIST && is_legal(&td->pos, td->pos.side_to_move, e->move) && n < 256) legal[n++] = e->move;
            if (n == 0 || td->pos.rule50 >= 100) break;
            const Move m = legal[std::rand() % n];
            make_move(&td->pos, m);
            game.moves.push_back(m);
        }
        games.push_back(game);
    }
    return games;
}

using EvalFn = int (*)(ThreadData*);

// Replays every game, evaluating each position; returns evaluations per second.
double measure(ThreadData* td, const std::vector<Game>& games, EvalFn fn, int ply, long* count) {
    long evals = 0;
    volatile int sink = 0;
    const double start = now_seconds();
    for (int rep = 0; rep < REPEATS; ++rep)
        for (const Game& game : games) {
            set_position(&td->pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
            for (Move m : game.moves) {
                make_move(&td->pos, m);
                td->ply = ply;
                sink = sink + fn(td);
                ++evals;
            }
            std::memset(td->eval_cache, 0, sizeof(td->eval_cache));
        }
    const double elapsed = now_seconds() - start;
    *count = evals;
    return evals / elapsed;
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

    init_board_tables();
    init_zobrist();
    set_default_settings(&active_settings);
    set_default_settings(&default_settings);
    build_eval_params();
    std::snprintf(active_settings.NN_File, sizeof(active_settings.NN_File), "%s", argc >= 2 ? argv[1] : "embedded");
    load_network();

    ThreadData* td = alloc_thread_data();
    if (!td) return 1;
    const std::vector<Game> games = random_games(td);

    long n = 0;
    const double replay_rate = measure(td, games, replay_only, 10, &n);
    std::printf("replaying the games alone   : %10.0f positions/s (subtracted below)\n", replay_rate);
    auto net_rate = [&](double rate) { return 1.0 / (1.0 / rate - 1.0 / replay_rate); };
    const double diff_rate = measure(td, games, nn_direct, 10, &n);
    const uint64_t refreshes = td->nn.full_refreshes;
    std::printf("network, difference updates : %10.0f evals/s (%ld evaluations, %.1f%% full refreshes)\n",
                net_rate(diff_rate), n, 100.0 * double(refreshes) / double(n));
    const double full_rate = measure(td, games, nn_direct, 1, &n);
    std::printf("network, full refreshes     : %10.0f evals/s\n", net_rate(full_rate));
    const double eval_nn = measure(td, games, evaluate_nn, 10, &n);
    std::printf("evaluate() with the network : %10.0f evals/s\n", net_rate(eval_nn));
    const double eval_hce = measure(td, games, evaluate_hce, 10, &n);
    std::printf("evaluate() hand-crafted     : %10.0f evals/s\n", net_rate(eval_hce));
    free_thread_data(td);
    return 0;
}
