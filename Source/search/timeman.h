// Time budget, the time check during a search and strength limiting.
// The one clock of the engine is monotonic_seconds (base/platform.h);
// search_control.search_start and elapsed are measured on it.
#pragma once

struct ThreadData;

constexpr float MIN_TARGET_TIME = 0.002f;     // no budget is shorter than this
constexpr float FIRST_CHECK_TIME = 0.015f;    // no stop by time before this much has elapsed

// Sets search_control.target_time, the usual time for this move, and
// hard_time, the most the search may take (and the side's clock in fixed-time
// mode), from the clocks, the level and the game ply of the game position.
void compute_target_time();
// Node rate for a wanted Elo, stored in search_control.target_nps and
// returned; switches UCI_LimitStrength off when the machine is not fast enough
// to need a limit.
float elo_to_nps(int elo);
// search_control.elapsed = seconds since search_start (+ 0.0001).
void update_elapsed();
// Updates elapsed and sets stop_requested when the budget, adjusted by the
// search's progress, is used up. Inactive while pondering and in tool searches.
void time_check();
// Called by the main thread after each finished iteration of a search on the
// clock: true when the time spent so far, measured against the usual time
// scaled by the best move's stability, the share of the iteration's nodes it
// took (0..1) and the score's trend, leaves no room for another iteration.
bool iteration_ends_search(int depth, float best_move_node_share);
// Called on every node when search_control.nps_limit_active: throttles the
// thread (1 ms sleeps plus time checks) while its own node rate is above
// target_nps.
void limit_node_rate(ThreadData* td);
float effective_branching_factor();
