// What both network families share about their scores: the centipawns of
// one logit, the cap on a network score, the size of the evaluation variety.
#pragma once
#include "board/thread_data.h"

constexpr double NN_CENTIPAWNS_PER_LOGIT = 166.6666717529297;
// Network scores stay inside this, far from mate and tablebase scores.
constexpr int NN_SCORE_LIMIT = 1919;
// One step of the evaluation variety, in logits (255 steps in all).
constexpr double NN_VARIETY_STEP = 0.0001;
constexpr int NN_VARIETY_MASK = 255;
constexpr int NN_VARIETY_MIDDLE = 127;

// Moves of the game before the search root: a thread's record holds the game
// plus its current search line (one entry per ply below the root), so every
// thread gets the same answer at every depth from its own block alone.
inline bool game_has_history(const ThreadData* td) { return td->game_ply - (td->ply - 1) > 1; }
