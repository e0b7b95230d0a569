// Which searched positions become training records, shared by the data
// generator and the PGN converter so that both sources teach the same thing.
#pragma once
#include "board/position.h"
#include "driver/tool_search.h"  // side_to_move_in_check

constexpr int DECIDED_SCORE = 9000;       // mate and tablebase scores lie beyond it
constexpr int RECORD_SCORE_LIMIT = 3000;  // recorded scores are clamped to +-this

// Captures (en passant included) and promotions teach the network nothing
// about a quiet position's value: their positions are left out.
bool is_tactical_move(const Position* pos, Move m);
// A position is kept when it is not in check, its move is quiet and its score
// is no mate or tablebase score.
bool keep_position(const Position* pos, Move best, int score);
inline int clamp_record_score(int score) {
    return score > RECORD_SCORE_LIMIT ? RECORD_SCORE_LIMIT : score < -RECORD_SCORE_LIMIT ? -RECORD_SCORE_LIMIT : score;
}
