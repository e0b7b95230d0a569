#include "driver/tool_search.h"

#include <cstdlib>

#include "board/moves.h"
#include "board/thread_data.h"
#include "base/platform.h"
#include "driver/uci.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/timeman.h"

bool position_has_both_kings(const Position* pos) {
    return pos->king_sq[WHITE] < 64 && pos->king_sq[BLACK] < 64;
}

bool side_to_move_in_check(const Position* pos) {
    int side = pos->side_to_move;
    if (pos->king_sq[side] >= 64) return false;
    return square_attacked(pos, pos->king_sq[side], side ^ 1) != 0;
}

bool move_is_playable(Position* pos, Move move) {
    return move != 0 && position_has_both_kings(pos) && is_generated_legal_move(pos, move);
}

// A tool searches every root move, whatever list the last go named.
void start_tool_search() {
    search_control.searchmove_count = 0;
    if (start_search(STATE_TOOL) != 0) std::exit(-1);
}

// A quit read while waiting ends the search itself and leaves the state idle.
bool tool_search_finished() {
    uint8_t state = search_control.search_state.load(std::memory_order_acquire);
    return state == STATE_IDLE || (state & STATE_FINISHED) != 0;
}

void wait_for_tool_search(bool sleep_between_passes, bool poll) {
    while (!tool_search_finished()) {
        if (sleep_between_passes) sleep_ms(1);
        else yield_cpu();
        if (poll) {
            time_check();
            poll_input();
        }
    }
}

Position* game_position() { return &game_thread->pos; }
