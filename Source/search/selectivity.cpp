/*
 * Turns the engine settings into the limits, margins and tables that the search reads for pruning
 * and reductions. refresh_selectivity copies the depth limits and refills the margin and count
 * tables on each call, then lets Selectivity override some of them. The two reduction tables are
 * costlier, so they are normally rebuilt only when Selectivity differs from lmr_selectivity.
 * show_selectivity runs the same refresh before printing, so it changes the shared globals too.
 */
#include "search/selectivity.h"

#include <cmath>
#include <cstdio>

#include "base/settings.h"
#include "base/search_control.h"
#include "search/tunable.h"

int16_t BP_margin = 15;
bool forward_pruning = true;
int16_t FP_depth = 3;
int16_t SEP_depth = 3;
int16_t NMP_depth = 3;
int16_t LMP_depth = 6;
int16_t LMR_depth = 3;
int16_t fp_margin[SELECTIVITY_DEPTHS];
int16_t sep_margin[SELECTIVITY_DEPTHS];
int16_t lmp_count[SELECTIVITY_DEPTHS];
int8_t lmr_quiet[LMR_TABLE_SIZE][LMR_TABLE_SIZE];
int8_t lmr_tactical[LMR_TABLE_SIZE][LMR_TABLE_SIZE];
int32_t lmr_selectivity = -1;

namespace {

constexpr int DEFAULT_BP_MARGIN = 15;
constexpr int MAX_SELECTIVITY_SCALE = 200;
constexpr int FULL_SELECTIVITY = 100;
constexpr int NO_PRUNING_BP_MARGIN = 5000;
constexpr int16_t NEVER_DEPTH = 100;      // "from this depth on" limits that no node reaches
constexpr float NPS_LIMIT_SLACK = 20;     // a target this close to the machine's speed is no limit
// Reductions grow with the logarithms of the depth and the move number.
// In hundredths.
TUNABLE(LMR_QUIET_BASE, 68, 0, 200)
TUNABLE(LMR_QUIET_DIVISOR, 229, 150, 400)
TUNABLE(LMR_TACTICAL_BASE, -29, -150, 100)
TUNABLE(LMR_TACTICAL_DIVISOR, 297, 150, 600)
constexpr int MAX_REDUCTION = 60;

int16_t clamp_i16(long v) { return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// Depth limits that index the margin and count tables stay inside them; a
// negative limit means the same as 0 (never).
int16_t indexing_limit(int v) {
    if (v < 0) return 0;
    // The limit is inclusive, so the largest one allowed is the last valid index.
    if (v > SELECTIVITY_DEPTHS - 1) return SELECTIVITY_DEPTHS - 1;
    return int16_t(v);
}

// Large products saturate instead of wrapping to negative margins: step 5000 at depth 7 gives
// 35000, stored as 32767.
void fill_linear(int16_t* table, int step) {
    for (int d = 0; d < SELECTIVITY_DEPTHS; d++) table[d] = clamp_i16(long(d) * step);
}

int8_t reduction_entry(int depth, int move_number, double base, double divisor, int s) {
    // The logarithm of 0 is minus infinity, so row 0 and column 0 are set apart as no reduction.
    if (depth == 0 || move_number == 0) return 0;
    // With the default constants and s = 100, depth 8 and move 8 give 0.68 + 4.32 / 2.29 = 2.57,
    // rounded to 3 for quiet moves, and -0.29 + 4.32 / 2.97 = 1.17, rounded to 1 for tactical
    // ones.
    double x = (base + std::log(double(depth)) * std::log(double(move_number)) / divisor) * (s * 0.01);
    // A negative base makes early entries negative; they become no reduction rather than an
    // extension.
    if (x < 0) x = 0;
    if (x > MAX_REDUCTION) x = MAX_REDUCTION;
    return int8_t(std::lround(x));
}

// step + d * d: the quiet moves an improving node keeps at depth d.
void fill_quadratic(int16_t* table, int step) {
    for (int d = 0; d < SELECTIVITY_DEPTHS; d++) table[d] = clamp_i16(long(step) + long(d) * d);
}

void build_reduction_tables(int s) {
    for (int i = 0; i < LMR_TABLE_SIZE; i++) {
        for (int j = 0; j < LMR_TABLE_SIZE; j++) {
            lmr_quiet[i][j] = reduction_entry(i, j, LMR_QUIET_BASE / 100.0, LMR_QUIET_DIVISOR / 100.0, s);
            lmr_tactical[i][j] = reduction_entry(i, j, LMR_TACTICAL_BASE / 100.0, LMR_TACTICAL_DIVISOR / 100.0, s);
        }
    }
}

void print_margins(const char* name, int depth, const char* label, const int16_t* table) {
    printf("%s= %d, %s=", name, depth, label);
    for (int d = 1; d <= depth; d++) printf(" %d", table[d]);
    printf("\n");
}

void print_reduction_table(const int8_t table[LMR_TABLE_SIZE][LMR_TABLE_SIZE]) {
    // Row 0 holds only zeros and is skipped; column 0 is printed, so a value's position in the row
    // equals its move number.
    for (int i = 1; i < LMR_TABLE_SIZE; i++) {
        printf("%2d  ", i);
        for (int j = 0; j < LMR_TABLE_SIZE; j++) printf("%d ", table[i][j]);
        printf("\n");
    }
}

}  // namespace

void refresh_selectivity() {
    const EngineSettings& set = active_settings;
    BP_margin = DEFAULT_BP_MARGIN;
    search_control.nps_limit_active = search_control.calibration_nps - NPS_LIMIT_SLACK > search_control.target_nps;

    FP_depth = indexing_limit(set.FP_depth);
    SEP_depth = indexing_limit(set.SEP_depth);
    // NMP_depth and LMR_depth index no table here, so they are copied unclamped.
    NMP_depth = set.NMP_depth;
    LMP_depth = indexing_limit(set.LMP_depth);
    LMR_depth = set.LMR_depth;
    fill_linear(fp_margin, set.FP_step);
    fill_linear(sep_margin, set.SEP_step);
    fill_quadratic(lmp_count, set.LMP_step);

    int selectivity = set.Selectivity;
    forward_pruning = selectivity != 0;
    int s = selectivity < MAX_SELECTIVITY_SCALE ? selectivity : MAX_SELECTIVITY_SCALE;
    // Lower selectivity widens the margin: at 60 it is 15 + 40 / 2 = 35.
    if (selectivity < FULL_SELECTIVITY) BP_margin = clamp_i16(DEFAULT_BP_MARGIN + (FULL_SELECTIVITY - s) / 2);
    // Must follow the assignments above, which it overrides. Limits that apply from a depth
    // upwards are switched off by a high value, the others by 0.
    if (selectivity == 0) {
        LMR_depth = NEVER_DEPTH;
        NMP_depth = NEVER_DEPTH;
        LMP_depth = 0;
        SEP_depth = 0;
        FP_depth = 0;
        BP_margin = NO_PRUNING_BP_MARGIN;
    }

#ifndef ORLO_TUNE
    // (A tuning build rebuilds every time: its table constants may have moved.)
    if (selectivity == lmr_selectivity) return;
#endif
    lmr_selectivity = selectivity;
    build_reduction_tables(s);
}

void show_selectivity() {
    refresh_selectivity();
    printf("BP_margin= %d\n", BP_margin);
    print_margins("FP_depth", FP_depth, "margins", fp_margin);
    print_margins("SEP_depth", SEP_depth, "margins", sep_margin);
    printf("NMP_depth= %d\n", NMP_depth);
    print_margins("LMP_depth", LMP_depth, "count", lmp_count);
    printf("LMR_depth= %d\n", LMR_depth);
    printf("LMR table:\n");
    print_reduction_table(lmr_quiet);
    printf("\n\n");
    print_reduction_table(lmr_tactical);
    fflush(stdout);
}
