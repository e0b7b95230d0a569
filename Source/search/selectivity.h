// Pruning margins, counts and reduction tables derived from the settings.
//
// The values below are rebuilt by refresh_selectivity at the start of every
// search (main thread, before the helpers search) and are read-only while a
// search runs. The five depth limits shadow the settings of the same name:
// the search reads these copies, never active_settings directly, so that
// Selectivity 0 can switch every forward pruning off in one place.
#pragma once
#include <cstdint>
#include "board/types.h"

// The margin and count tables follow their linear rule (d * step) past the
// usual depths 0..11 up to MAX_PLY - 1, so a console-set depth limit above 11
// still indexes a meaningful value.
constexpr int SELECTIVITY_DEPTHS = MAX_PLY;
constexpr int LMR_TABLE_SIZE = 32;       // reduction tables: [depth row][move-number column]
constexpr int LMR_MAX_INDEX = 31;        // deeper rows and later columns use the last one

extern int16_t BP_margin;
// False at Selectivity 0: the prunings no depth limit bounds (ProbCut,
// multi-cut) are off as well.
extern bool forward_pruning;
extern int16_t FP_depth;
extern int16_t SEP_depth;
extern int16_t NMP_depth;
extern int16_t LMP_depth;
extern int16_t LMR_depth;
extern int16_t fp_margin[SELECTIVITY_DEPTHS];
extern int16_t sep_margin[SELECTIVITY_DEPTHS];
extern int16_t lmp_count[SELECTIVITY_DEPTHS];
// Late-move reductions in plies before the node's own adjustments, for
// quiet moves and for captures and promotions, scaled by Selectivity.
extern int8_t lmr_quiet[LMR_TABLE_SIZE][LMR_TABLE_SIZE];
extern int8_t lmr_tactical[LMR_TABLE_SIZE][LMR_TABLE_SIZE];
extern int32_t lmr_selectivity;          // Selectivity the tables were built for, -1 before

// A reduction table's entry for a node's depth and its move about to be
// searched after `searched` others (deeper rows and later columns share the
// last one).
inline int reduction_table_entry(const int8_t (&table)[LMR_TABLE_SIZE][LMR_TABLE_SIZE], int depth, int searched) {
    const int row = depth < LMR_MAX_INDEX ? depth : LMR_MAX_INDEX;
    const int column = searched + 1 < LMR_MAX_INDEX ? searched + 1 : LMR_MAX_INDEX;
    return table[row][column];
}

// Recomputes every value above from active_settings and sets
// search_control.nps_limit_active. The depth limits FP_depth, SEP_depth and
// LMP_depth are kept within 0..SELECTIVITY_DEPTHS - 1, so fp_margin[d],
// sep_margin[d] and lmp_count[d] are in range whenever 0 <= d <= the limit.
void refresh_selectivity();
// refresh_selectivity, then the values as text on standard output.
void show_selectivity();
