// Lines checked against the game as a GUI plays them out: how much of a
// principal variation can be played from the game position before the game
// is over, and a legal move for a position whose search left none.
#pragma once
#include <cstdint>
#include "board/position.h"

// The number of leading moves of pv (entries 1, 2, ..; a 0 ends it), at most
// max_moves, that are legal in turn from the game position and are not
// played after the game has ended: by mate, stalemate, the fifty-move rule
// (100 half-moves without a capture or pawn move) or a threefold repetition
// of the game and the line together.
int playable_line_length(const uint16_t* pv, int max_moves);

// The half-move counter of the position the game was set up from, as its FEN
// gives it; the lines count their fifty moves from there.
void set_setup_fifty_count(int half_moves);

// A legal move of the game position: the first of `wanted` that is legal,
// else the first legal move generated; NULL_MOVE when there is none.
Move any_legal_move(const uint16_t* wanted, int wanted_count);

// The move word the generator produces for a coordinate move: castling with
// the king's destination (the text may name the rook's square instead).
Move generated_form(const Position* pos, Move move);
