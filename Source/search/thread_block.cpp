// The per-thread block: allocation with its internal pointers set, release
// with the network buffers.
#include "search/thread_block.h"

#include <cstdlib>

#include "board/board_internal.h"
#include "eval/eval.h"

ThreadData* alloc_thread_data() {
    auto* td = static_cast<ThreadData*>(calloc(1, sizeof(ThreadData)));
    if (td == nullptr) return nullptr;
    td->pos.thread = td;
    td->ply = 1;
    // Plies 0 and 1 start with empty lists in the first two elements.
    td->stack[0].list_start = &td->move_buffer[0];
    td->stack[1].list_start = &td->move_buffer[1];
    td->move_buffer[0].move = END_OF_LIST;
    td->move_buffer[1].move = END_OF_LIST;
    for (auto& entry : td->stack) {
        entry.checker = NO_SQUARE;
        entry.current = entry.list_start;
    }
    td->pos.king_sq[WHITE] = td->pos.king_sq[BLACK] = NO_SQUARE;
    td->pos.ep_square = NO_SQUARE;
    for (auto& rook : td->pos.castle_rook) rook = NO_SQUARE;
    return td;
}

void free_thread_data(ThreadData* td) {
    if (td == nullptr) return;
    release_nn_state(&td->nn);
    free(td);
}
