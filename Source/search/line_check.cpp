#include "search/line_check.h"

#include <cstring>
#include <mutex>

#include "board/moves.h"
#include "board/thread_data.h"
#include "search/thread_block.h"

namespace {

constexpr int FIFTY_MOVE_PLIES = 100;
constexpr int REPETITIONS_BEFORE_THIRD = 2;

// A block of its own to play lines out on: the game block holds the root
// that the search threads copy, and they must never see it move.
ThreadData* scratch = nullptr;
std::mutex scratch_lock;

bool scratch_from_game() {
    if (game_thread == nullptr) return false;
    if (scratch == nullptr) {
        scratch = alloc_thread_data();
        if (scratch == nullptr) return false;
        scratch->thread_index = GAME_THREAD_INDEX;  // no search thread: the trace leaves it out
    }
    const int g = game_thread->game_ply;
    memcpy(scratch->history, game_thread->history, sizeof(HistoryEntry) * size_t(g));
    scratch->pos = game_thread->pos;
    scratch->pos.thread = scratch;
    scratch->game_ply = int16_t(g);
    scratch->ply = 1;
    return true;
}

bool is_legal_here(Position* pos, Move move) {
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (m->move == move) return is_legal(pos, pos->side_to_move, move) != 0;
    return false;
}

bool has_legal_move(Position* pos) {
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) return true;
    return false;
}

bool threefold(const Position* pos) {
    const ThreadData* td = pos->thread;
    const int g = td->game_ply;
    int seen = 0;
    for (int i = g - 2; i >= 0 && i >= g - pos->rule50; i -= 2)
        if (td->history[i].key == pos->key && ++seen >= REPETITIONS_BEFORE_THIRD) return true;
    return false;
}

bool game_over(Position* pos) {
    return pos->rule50 >= FIFTY_MOVE_PLIES || threefold(pos) || !has_legal_move(pos);
}

}  // namespace

Move generated_form(const Position* pos, Move move) {
    const int from = move_from(move);
    if (piece_type(pos->board[from]) != KING || !(move & (CASTLE_SHORT | CASTLE_LONG))) return move;
    const bool short_side = (move & CASTLE_SHORT) != 0;
    return make_move_word(from, (from & 56) + (short_side ? 6 : 2), short_side ? CASTLE_SHORT : CASTLE_LONG);
}

int playable_line_length(const uint16_t* pv, int max_moves) {
    std::lock_guard<std::mutex> hold(scratch_lock);
    if (!scratch_from_game()) return 0;
    Position* pos = &scratch->pos;
    int n = 0;
    while (n < max_moves && n + 1 < MAX_PLY && pv[n + 1] != NULL_MOVE) {
        if (!is_legal_here(pos, pv[n + 1])) break;
        make_move(pos, pv[n + 1]);
        n++;
        if (game_over(pos)) break;
    }
    return n;
}

Move any_legal_move(const uint16_t* wanted, int wanted_count) {
    std::lock_guard<std::mutex> hold(scratch_lock);
    if (!scratch_from_game()) return NULL_MOVE;
    Position* pos = &scratch->pos;
    for (int i = 0; i < wanted_count; i++) {
        Move m = generated_form(pos, wanted[i]);
        if (is_legal_here(pos, m)) return m;
    }
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) return m->move;
    return NULL_MOVE;
}
