#include "search/timeman.h"

#include <cmath>
#include <cstdlib>

#include "board/thread_data.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/tunable.h"

namespace {

// Sudden death: the game is expected to last this many more moves.
constexpr int SUDDEN_DEATH_LATE_PLY = 19;
constexpr int SUDDEN_DEATH_LATE_MOVES = 23;
constexpr int SUDDEN_DEATH_EARLY_MOVES = 32;

constexpr float PONDER_FACTOR = 1.3f;            // pondering saves time on the opponent's clock
constexpr int WEAK_ELO = 2400;
constexpr float WEAK_TIME_FACTOR = 0.85f;        // weaker levels think less
constexpr float MAX_CLOCK_SHARE = 0.65f;
constexpr float OVERHEAD_RESERVE = 5;            // multiples of the move overhead kept on the clock

constexpr double ELO_BASE = 1128;
constexpr double ELO_PER_LN_NPS = 150;
constexpr double MIN_NPS = 10;
constexpr double MAX_NPS = 10000000;
constexpr float ELO_TOLERANCE = 0.5f;
constexpr int MAX_BISECTIONS = 200;              // the range is exhausted long before this
constexpr float NPS_SWITCH_OFF_SLACK = 30;

constexpr float ELAPSED_BIAS = 0.0001f;
constexpr float MAX_CHECK_OVERHEAD = 0.025f;

// The search may run past the usual time for a move up to this many times
// it; whether it starts another iteration is decided at each iteration's end.
TUNABLE(HARD_LIMIT_TENTHS, 30, 15, 60)
TUNABLE(SOFT_SHARE_PERCENT, 71, 30, 120)
constexpr int SOFT_MIN_DEPTH = 4;                // the first iterations always run
// A best move that has stood for several iterations needs less time, a new
// one more.
TUNABLE(STABILITY_BASE_PERCENT, 149, 100, 250)
TUNABLE(STABILITY_STEP_PERCENT, 10, 0, 25)
constexpr int STABILITY_MAX_ITERATIONS = 8;
// The smaller the share of the iteration's nodes the best move took, the
// likelier another move is about to replace it.
TUNABLE(NODE_SHARE_BASE_PERCENT, 150, 110, 250)
TUNABLE(NODE_SHARE_SCALE_PERCENT, 135, 50, 250)
// A score falling against the iterations before asks for more time.
constexpr int SCORE_TREND_SPAN = 3;
constexpr int SCORE_DROP_CAP = 100;
constexpr float SCORE_DROP_DIVISOR = 200.0f;
constexpr int SINGLE_REPLY_DEPTH = 5;

constexpr int BRANCHING_SPAN = 4;                // iterations between the compared node counts
constexpr int BRANCHING_MIN_DEPTH = 5;
constexpr float DEFAULT_BRANCHING = 2;

int game_ply() { return game_thread ? game_thread->game_ply : 0; }

int time_side() { return search_control.root_side & 1; }

// Expected moves still to play in this control (o) and whether they are
// enough for pondering to pay off (f).
void expected_moves(int* o, bool* f) {
    SearchControl& sc = search_control;
    int g = game_ply();
    if (sc.level_mode == 0) {
        if (g > SUDDEN_DEATH_LATE_PLY) {
            sc.moves_to_go = SUDDEN_DEATH_LATE_MOVES;
        } else {
            sc.moves_to_go = int16_t(SUDDEN_DEATH_EARLY_MOVES - g / 2);
        }
        *o = sc.moves_to_go + 1;
        *f = true;
        return;
    }
    int t;
    if (sc.uci_mode) {
        t = sc.moves_to_go;
    } else {
        int n = sc.level_mode;
        t = n - (g / 2) % n;
        sc.moves_to_go = int16_t(t);
    }
    // A movestogo of 0 or less from the GUI still leaves this move to play.
    *o = t + 1 > 1 ? t + 1 : 1;
    *f = t > 2;
}

// Iterations in a row, ending with `depth`, that kept the same best move.
int stable_iterations(int depth) {
    const SearchControl& sc = search_control;
    int n = 0;
    while (n < STABILITY_MAX_ITERATIONS && depth - n - 1 >= 1 &&
           sc.best_move_by_depth[depth - n - 1] == sc.best_move_by_depth[depth])
        n++;
    return n;
}

float score_trend_factor(int depth) {
    const SearchControl& sc = search_control;
    const int earlier = depth - SCORE_TREND_SPAN >= 1 ? depth - SCORE_TREND_SPAN : 1;
    const int before = sc.score_by_depth[earlier];
    if (before == -SCORE_INFINITE) return 1.0f;
    int drop = before - sc.score_by_depth[depth];
    drop = drop < 0 ? 0 : drop > SCORE_DROP_CAP ? SCORE_DROP_CAP : drop;
    return 1.0f + float(drop) / SCORE_DROP_DIVISOR;
}

}  // namespace

void compute_target_time() {
    SearchControl& sc = search_control;
    int side = time_side();
    if (sc.level_mode == 1) {
        sc.target_time = sc.move_time;
        sc.hard_time = sc.move_time;
        sc.clock[side] = sc.move_time;
        return;
    }
    int o;
    bool f;
    expected_moves(&o, &f);
    float c = sc.clock[side];
    float v = c / float(o);
    if (active_settings.Ponder && f) v *= PONDER_FACTOR;
    if (active_settings.UCI_Elo < WEAK_ELO) v *= WEAK_TIME_FACTOR;
    float i = sc.increment;
    if (i > 0) v += i * c / (2 * i + c);
    float budget = c * MAX_CLOCK_SHARE - OVERHEAD_RESERVE * sc.move_overhead;
    const float stretched = v * float(HARD_LIMIT_TENTHS) / 10;
    const float hard = stretched < budget ? stretched : budget;
    if (v < budget) budget = v;
    sc.target_time = budget < MIN_TARGET_TIME ? MIN_TARGET_TIME : budget;
    sc.hard_time = hard < sc.target_time ? sc.target_time : hard;
}

float elo_to_nps(int elo) {
    SearchControl& sc = search_control;
    double lo = MIN_NPS, hi = MAX_NPS, mid = (lo + hi) / 2;
    for (int n = 0; n < MAX_BISECTIONS; n++) {
        float e = float(ELO_PER_LN_NPS * std::log(mid) + ELO_BASE);
        if (std::fabs(e - float(elo)) < ELO_TOLERANCE) break;
        if (float(elo) > e) lo = mid;
        else if (float(elo) < e) hi = mid;
        mid = (lo + hi) / 2;
    }
    sc.target_nps = float(mid);
    if (mid > sc.calibration_nps - NPS_SWITCH_OFF_SLACK) {
        // The machine is not fast enough for the limit to matter: play at full strength.
        active_settings.UCI_LimitStrength = 0;
        sc.target_nps = sc.calibration_nps;
        active_settings.UCI_Elo = int16_t(sc.max_elo);
    }
    return sc.target_nps;
}

void update_elapsed() {
    search_control.elapsed = float((monotonic_seconds() - search_control.search_start) + ELAPSED_BIAS);
}

void time_check() {
    SearchControl& sc = search_control;
    update_elapsed();
    if (thread_data[0] == nullptr || sc.stop_requested.load() || sc.search_state.load() != STATE_SEARCHING) return;
    int d = sc.iteration_depth.load();
    // The first milliseconds belong to the search, but never more of them
    // than the budget: on a nearly empty clock with a small increment a
    // fixed wait longer than the increment would lose a little time on every
    // move until the flag falls.
    float first_check = sc.target_time < FIRST_CHECK_TIME ? sc.target_time : FIRST_CHECK_TIME;
    if (d <= 1 || sc.elapsed < first_check) return;

    float remaining = sc.clock[time_side()] - sc.elapsed;
    if (remaining < 0) remaining = 0;
    float overhead = 0;
    float limit = sc.target_time;
    if (sc.level_mode != 1) {
        overhead = sc.move_overhead < MAX_CHECK_OVERHEAD ? sc.move_overhead : MAX_CHECK_OVERHEAD;
        limit = sc.hard_time - overhead;
    }
    if ((sc.single_reply && d > SINGLE_REPLY_DEPTH) || OVERHEAD_RESERVE * overhead > remaining || sc.elapsed >= limit)
        sc.stop_requested.store(1);
}

bool iteration_ends_search(int depth, float best_move_node_share) {
    SearchControl& sc = search_control;
    if (sc.level_mode == 1 || sc.infinite_search || sc.search_state.load() != STATE_SEARCHING) return false;
    if (depth < SOFT_MIN_DEPTH || depth >= MAX_PLY) return false;
    update_elapsed();
    const float stability = (float(STABILITY_BASE_PERCENT) - float(STABILITY_STEP_PERCENT) * float(stable_iterations(depth))) / 100;
    const float node_share = (float(NODE_SHARE_BASE_PERCENT) / 100 - best_move_node_share) * float(NODE_SHARE_SCALE_PERCENT) / 100;
    const float soft = sc.target_time * float(SOFT_SHARE_PERCENT) / 100 * stability * node_share * score_trend_factor(depth);
    return sc.elapsed >= soft;
}

void limit_node_rate(ThreadData* td) {
    SearchControl& sc = search_control;
    if (!sc.nps_limit_active) return;
    while (sc.iteration_depth.load() > 1 && !sc.stop_requested.load()) {
        if (float(td->nodes) / (sc.elapsed + ELAPSED_BIAS) <= sc.target_nps) return;
        sleep_ms(1);
        time_check();
        if (!sc.nps_limit_active) return;
    }
}

float effective_branching_factor() {
    const SearchControl& sc = search_control;
    int k = sc.completed_depth;
    if (k <= BRANCHING_MIN_DEPTH || k >= MAX_PLY) return DEFAULT_BRANCHING;
    uint64_t now = sc.nodes_by_depth[k], before = sc.nodes_by_depth[k - BRANCHING_SPAN];
    if (now == 0 || before == 0) return DEFAULT_BRANCHING;
    return float(std::sqrt(std::sqrt(double(now) / double(before))));
}
