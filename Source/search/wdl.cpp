#include "search/wdl.h"

#include <cmath>

namespace {

// win = 1 / (1 + exp((a - score) / b)), loss = the same for -score, draw the
// rest; a and b are quadratic in the share of the full material, t. Fitted by
// tools/wdl/fit_wdl.py to the self-play records of the data generator.
constexpr double WDL_A0 = 272.15, WDL_A1 = -419.41, WDL_A2 = 212.69;
constexpr double WDL_B0 = 41.38, WDL_B1 = 202.30, WDL_B2 = -132.66;
// The fit saw boards between these; fewer or more pieces read as the limit.
constexpr int WDL_MATERIAL_MIN = 10, WDL_MATERIAL_MAX = 78;

constexpr int PERMILLE = 1000;
constexpr int PIECE_COUNT_BITS = 4;
constexpr int PIECE_COUNT_MASK = 15;
constexpr int MATERIAL_BY_KIND[5] = {1, 3, 3, 5, 9};  // pawn, knight, bishop, rook, queen

double chance(double x) { return 1 / (1 + std::exp(-x)); }

}  // namespace

Wdl wdl_from_score(int score, int material) {
    int m = material < WDL_MATERIAL_MIN ? WDL_MATERIAL_MIN : material > WDL_MATERIAL_MAX ? WDL_MATERIAL_MAX : material;
    double t = double(m) / WDL_MATERIAL_MAX;
    double a = WDL_A0 + WDL_A1 * t + WDL_A2 * t * t;
    double b = WDL_B0 + WDL_B1 * t + WDL_B2 * t * t;
    int win = int(std::lround(PERMILLE * chance((score - a) / b)));
    int loss = int(std::lround(PERMILLE * chance((-score - a) / b)));
    if (win + loss > PERMILLE) loss = PERMILLE - win;   // rounding with no draw chance left
    return Wdl{win, PERMILLE - win - loss, loss};
}

int wdl_material(const Position* pos) {
    int total = 0;
    for (int colour = 0; colour < 2; colour++)
        for (int kind = 0; kind < 5; kind++)
            total += MATERIAL_BY_KIND[kind] * ((pos->material_sig[colour] >> (PIECE_COUNT_BITS * kind)) & PIECE_COUNT_MASK);
    return total;
}
