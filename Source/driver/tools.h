// The offline run modes: benchmark, EPD analysis, PGN scanning, tuning data.
#pragma once

// The benchmark positions, also used by the speed-measuring tools.
constexpr int BENCH_POSITION_COUNT = 20;
extern const char* const bench_positions[BENCH_POSITION_COUNT];
#include <cstdint>
#include <cstdio>

void run_bench(int on_calling_thread);
// The bench command: the benchmark to the given depth (empty: a depth that a
// slow machine finishes well within a minute), then the engine ends.
void bench_command(const char* depth_text);
void run_epd_analysis(const char* input_file, const char* output_file);
void scan_pgn(const char* pgn_file, const char* output_file, int mode);
void make_tune_data(const char* input_file, const char* output_file, int mode);

// One half-move of a scanned PGN game: the SAN token as written and the
// score taken from its comment (NO_GAME_SCORE while it has none).
constexpr int GAME_MOVE_TEXT_SIZE = 16;
constexpr int16_t NO_GAME_SCORE = -30000;
constexpr int MAX_GAME_MOVES = 791;

struct GameMove {
    char text[GAME_MOVE_TEXT_SIZE];
    int16_t score;
};

// Game result kinds of the scanner.
constexpr int RESULT_WHITE_WON = 0, RESULT_BLACK_WON = 1, RESULT_OTHER = 2;

// Replays one finished game and writes the positions of the given mode
// (1 annotated listing, 2 result-labelled, 3 best moves, 4 rook endings) to
// out (and, in mode 1, the positions after mistakes to extra). Returns the
// number of positions written.
int write_game_positions(const GameMove* moves, int move_count, const char* fen, int result_kind,
                         int mode, FILE* out, FILE* extra);

// The score a PGN move comment stands for; mover is the colour that made the move.
int comment_score(const char* comment, int mover);
