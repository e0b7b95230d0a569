/*
 * Decides which positions become training records, by score, check and the kind of move played.
 */
#include "record_filter.h"

#include <cstdlib>

#include "board/moves.h"

bool is_tactical_move(const Position* pos, Move m) {
    const int from = move_from(m), to = move_to(m);
    const int mover = pos->board[from], target = pos->board[to];
    if (target != EMPTY && piece_colour(target) != piece_colour(mover)) return true;
    if (piece_type(mover) != PAWN) return false;
    // A pawn changing file onto an empty square is capturing en passant, which the target test
    // above misses.
    return (m & MOVE_FLAGS) != 0 || (from & 7) != (to & 7);
}

bool keep_position(const Position* pos, Move best, int score) {
    return std::abs(score) < DECIDED_SCORE && !side_to_move_in_check(pos) && !is_tactical_move(pos, best);
}
