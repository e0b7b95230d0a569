// The evaluation entry point: picks the evaluator for the material on the
// board, adds contempt and damps the score as the fifty-move count grows.
#include "eval/eval.h"

#include <cstring>

#include "base/settings.h"
#include "eval/hce.h"
#include "eval/network.h"
#include "base/search_control.h"

namespace {

// Contempt is for games; analysis ("go infinite" sets a huge target) stays neutral.
constexpr float CONTEMPT_MAX_TARGET_TIME = 90000.0f;
constexpr int CONTEMPT_MATERIAL_FLOOR = 6;
constexpr int CONTEMPT_PAWN_CAP = 12;
constexpr int CONTEMPT_SCALE_MID = 41;   // half of the largest material measure (82)
constexpr int CONTEMPT_SCALE_FULL = 82;
constexpr int FIFTY_MOVE_DAMPING_DIVISOR = 256;

// Material measure used by the evaluator choice: unbalanced or tiny material
// is better judged by the hand-crafted terms (special endings, drawishness).
constexpr int LONE_MINOR_UNITS = 10;
constexpr int EXCESS_MARGIN = 4;
constexpr int PAWNLESS_MINOR_UNITS = 6;

inline int non_pawn_units(const Position* pos, int colour) { return pos->phase_units[colour]; }

}  // namespace

bool hand_crafted_material(const Position* pos) {
    const int npm_w = non_pawn_units(pos, WHITE), npm_b = non_pawn_units(pos, BLACK);
    const int p_w = pawn_count(pos, WHITE), p_b = pawn_count(pos, BLACK);
    if (npm_w + p_w >= npm_b + 2 * p_b + EXCESS_MARGIN && npm_b <= LONE_MINOR_UNITS) return true;
    if (npm_b + p_b >= npm_w + 2 * p_w + EXCESS_MARGIN && npm_w <= LONE_MINOR_UNITS) return true;
    if (p_w + p_b == 0 && npm_w + npm_b <= PAWNLESS_MINOR_UNITS) return true;
    if (p_w + p_b == 1 && npm_w + npm_b == 0) return true;
    return false;
}

int contempt_term(const Position* pos, int contempt, int contempt2) {
    const int npm = non_pawn_units(pos, WHITE) + non_pawn_units(pos, BLACK);
    const int pawns = pawn_count(pos, WHITE) + pawn_count(pos, BLACK);
    const int npm_part = (npm > CONTEMPT_MATERIAL_FLOOR ? npm : CONTEMPT_MATERIAL_FLOOR) - CONTEMPT_MATERIAL_FLOOR;
    const int x = npm_part + 2 * (pawns < CONTEMPT_PAWN_CAP ? pawns : CONTEMPT_PAWN_CAP);
    return contempt2 * (x - CONTEMPT_SCALE_MID) / CONTEMPT_SCALE_MID + contempt * x / CONTEMPT_SCALE_FULL;
}

int fifty_move_damped(int score, int rule50) {
    return score - (score * rule50) / FIFTY_MOVE_DAMPING_DIVISOR;
}

int evaluate(ThreadData* td, int side, int ply, int in_check) {
    if (in_check) return SCORE_IN_CHECK;
    const Position* pos = &td->pos;

    int score;
    if (search_control.use_nn_eval && network_loaded() && !hand_crafted_material(pos))
        score = nn_evaluate(td);
    else
        score = hce_evaluate(td, side, ply, 0);

    if (search_control.target_time < CONTEMPT_MAX_TARGET_TIME) {
        const int t = contempt_term(pos, active_settings.Contempt, active_settings.contempt2);
        score += (side == search_control.root_side) ? t : -t;
    }
    return fifty_move_damped(score, pos->rule50);
}

namespace {

void clear_block_cache(ThreadData* td) {
    if (td) std::memset(td->eval_cache, 0, sizeof(td->eval_cache));
}

}  // namespace

void clear_eval_caches() {
    clear_block_cache(game_thread);
    for (int i = 0; i < MAX_THREADS; ++i) clear_block_cache(load_thread_block(i));
}
