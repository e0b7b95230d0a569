#include "search/line_check.h"

#include <atomic>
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

// The half-move counter of the last set-up position (the FEN's fifth field):
// the engine's own counter starts from 0 there, the GUI's from this.
std::atomic<int> setup_fifty_count{0};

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

bool has_legal_move(Position* pos) {
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) return true;
    return false;
}

bool en_passant_capture_legal(Position* pos) {
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (move_to(m->move) == pos->ep_square && piece_type(pos->board[move_from(m->move)]) == PAWN &&
            is_legal(pos, pos->side_to_move, m->move))
            return true;
    return false;
}

// The key of a position as the rules compare positions: the en-passant square
// counts only when the capture can be made. The engine's own key carries the
// square after every double step, so a repetition through such a position
// would go unseen.
uint64_t rules_key(Position* pos) {
    if (pos->ep_square == NO_SQUARE || en_passant_capture_legal(pos)) return pos->key;
    const uint64_t side_bit = uint64_t(1) << 32;
    return ((pos->key ^ zobrist[0][pos->ep_square]) & ~side_bit) | (pos->key & side_bit);
}

// A capture or a pawn move (promotions included): the moves after which no
// earlier position can come back and the fifty-move count starts again. The
// engine's own counter also starts again at castling; the rules' does not.
bool irreversible(const HistoryEntry& before, uint64_t pawn_key_after) {
    return before.captured_type != 0 || before.pawn_key != pawn_key_after;
}

// The game and the line so far as the rules see them: the keys of the
// positions since the last capture or pawn move, the last one current.
struct RulesRecord {
    uint64_t keys[MAX_GAME_PLY + MAX_PLY];
    int count = 0;
    int moves_before = 0;   // counted before the game record begins (set-up positions)

    int fifty_count() const { return moves_before + count - 1; }
    bool threefold() const {
        int seen = 0;
        for (int i = count - 3; i >= 0; i -= 2)
            if (keys[i] == keys[count - 1] && ++seen >= REPETITIONS_BEFORE_THIRD) return true;
        return false;
    }
    bool game_over(Position* pos) const {
        return fifty_count() >= FIFTY_MOVE_PLIES || threefold() || !has_legal_move(pos);
    }
};

// Fills the record from the game in the scratch block: back to the last
// irreversible move (unmade and made again there to see its position as the
// rules do), then the positions since.
void record_game(ThreadData* td, RulesRecord* r) {
    Position* pos = &td->pos;
    const int g = td->game_ply;
    int start = g;
    while (start > 0 && !irreversible(td->history[start - 1], start < g ? td->history[start].pawn_key : pos->pawn_key))
        start--;
    if (start == 0) r->moves_before = setup_fifty_count.load(std::memory_order_relaxed) + (g > 0 ? td->history[0].rule50 : pos->rule50);
    for (int i = g; i > start; i--) unmake_move(pos);
    for (int i = start; i < g; i++) {
        r->keys[r->count++] = rules_key(pos);
        make_move(pos, td->history[i].move);
    }
    r->keys[r->count++] = rules_key(pos);
}

void record_move(Position* pos, RulesRecord* r) {
    const HistoryEntry& before = pos->thread->history[pos->thread->game_ply - 1];
    if (irreversible(before, pos->pawn_key)) r->count = r->moves_before = 0;
    if (r->count < MAX_GAME_PLY + MAX_PLY) r->keys[r->count++] = rules_key(pos);
}

}  // namespace

void set_setup_fifty_count(int half_moves) { setup_fifty_count.store(half_moves, std::memory_order_relaxed); }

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
    static RulesRecord record;   // under scratch_lock; too large for the stack of a search thread
    record.count = record.moves_before = 0;
    record_game(scratch, &record);
    int n = 0;
    while (n < max_moves && n + 1 < MAX_PLY && pv[n + 1] != NULL_MOVE) {
        if (!is_generated_legal_move(pos, pv[n + 1])) break;
        make_move(pos, pv[n + 1]);
        record_move(pos, &record);
        n++;
        if (record.game_over(pos)) break;
    }
    return n;
}

Move any_legal_move(const uint16_t* wanted, int wanted_count) {
    std::lock_guard<std::mutex> hold(scratch_lock);
    if (!scratch_from_game()) return NULL_MOVE;
    Position* pos = &scratch->pos;
    for (int i = 0; i < wanted_count; i++) {
        Move m = generated_form(pos, wanted[i]);
        if (is_generated_legal_move(pos, m)) return m;
    }
    MoveEntry* end = gen_all(pos);
    for (MoveEntry* m = gen_all_start(pos); m < end; m++)
        if (is_legal(pos, pos->side_to_move, m->move)) return m->move;
    return NULL_MOVE;
}
