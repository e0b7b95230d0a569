#include "board/chess960_setup.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr int FILES = 8;

// Puts the piece on the n-th still empty square (counting from the a-file).
void place_on_free(char* rank, int n, char piece) {
    for (int f = 0; f < FILES; f++) {
        if (rank[f] != 0) continue;
        if (n-- == 0) {
            rank[f] = piece;
            return;
        }
    }
}

}  // namespace

// The number spells the set-up in mixed radix: the light-squared bishop, the
// dark-squared bishop, the queen among the six free squares, the knights'
// pair among the five left (ten ways); rook, king, rook fill the last three.
void chess960_back_rank(int number, char* out) {
    static constexpr int KNIGHT_PAIRS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                                {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    char rank[FILES] = {};
    int n = ((number % CHESS960_SETUP_COUNT) + CHESS960_SETUP_COUNT) % CHESS960_SETUP_COUNT;
    rank[2 * (n % 4) + 1] = 'B';
    n /= 4;
    rank[2 * (n % 4)] = 'B';
    n /= 4;
    place_on_free(rank, n % 6, 'Q');
    n /= 6;
    // The second knight's index counts the free squares after the first has gone.
    place_on_free(rank, KNIGHT_PAIRS[n][0], 'N');
    place_on_free(rank, KNIGHT_PAIRS[n][1] - 1, 'N');
    place_on_free(rank, 0, 'R');
    place_on_free(rank, 0, 'K');
    place_on_free(rank, 0, 'R');
    for (int f = 0; f < FILES; f++) out[f] = rank[f];
    out[FILES] = 0;
}

void chess960_fen(int number, char* out) {
    char white[FILES + 1], black[FILES + 1];
    chess960_back_rank(number, white);
    for (int f = 0; f <= FILES; f++) black[f] = char(std::tolower(static_cast<unsigned char>(white[f])));
    snprintf(out, 80, "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w KQkq - 0 1", black, white);
}
