// Console displays: the evaluation traces, move-path counts and the
// exchange values of attacked pieces.
#include <cstdio>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/console_internal.h"
#include "base/platform.h"
#include "driver/uci.h"
#include "eval/eval.h"
#include "eval/hce.h"
#include "base/search_control.h"

namespace {

constexpr int PERFT_MAX_DEPTH = 20;
constexpr int FIRST_TRACE_LEVEL = 1;
constexpr int SECOND_TRACE_LEVEL = 2;

Position* pos() { return &game_thread->pos; }

void show_last_move() {
    ThreadData* td = game_thread;
    if (td->game_ply < 1) return;
    Move m = td->last_move;
    const char* dots = pos()->side_to_move == BLACK ? "." : "...";
    printf("last move was %d%s %s%s\n", (td->game_ply + 1) / 2, dots, square_names[move_from(m)],
           square_names[move_to(m)]);
}

}  // namespace

void show_evaluation() {
    show_last_move();
    fflush(stdout);
    if (!board_has_kings()) return;
    if (search_control.use_nn_eval) nn_evaluate(game_thread);
    hce_evaluate(game_thread, pos()->side_to_move, 1, FIRST_TRACE_LEVEL);
    fflush(stdout);
}

void show_second_trace() {
    if (!board_has_kings()) return;
    hce_evaluate(game_thread, pos()->side_to_move, 1, SECOND_TRACE_LEVEL);
    fflush(stdout);
}

void console_perft(int depth) {
    if (depth < 0) depth = 0;
    if (depth > PERFT_MAX_DEPTH) depth = PERFT_MAX_DEPTH;
    if (!board_has_kings()) {
        send_line("position has no king");
        return;
    }
    prepare_search();
    double start = monotonic_seconds();
    game_thread->nodes = 0;
    double count = double(perft(pos(), depth));
    double elapsed = monotonic_seconds() - start;
    send_linef("visited %0.0f nodes in %0.3f seconds, nps= %0.0f", count, elapsed, count / (elapsed + 0.001));
}

void console_swap() {
    const Position* p = pos();
    for (int sq = 0; sq < 64; sq++) {
        int code = p->board[sq];
        if (code == EMPTY) continue;
        int capturer = piece_colour(code) ^ 1;
        if (!square_attacked(p, sq, capturer)) continue;
        printf("sq= %s, swap1= %4d\n", square_names[sq], see(p, capturer, NO_SQUARE, sq));
    }
    fflush(stdout);
}
