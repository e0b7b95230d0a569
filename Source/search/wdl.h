// Win, draw and loss chances of a search score, in permille, for the wdl
// part of the info lines (UCI_ShowWDL). The model and its fit to the
// engine's self-play games are described in tools/wdl/README.md.
#pragma once
#include "board/position.h"

struct Wdl {
    int win, draw, loss;   // side to move's view, summing to 1000
};

// Chances of a centipawn score with `material` on the board (pawn 1, knight
// and bishop 3, rook 5, queen 9, both sides counted).
Wdl wdl_from_score(int score, int material);

// The material count of a position in those units.
int wdl_material(const Position* pos);
