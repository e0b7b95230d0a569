// The console interpreter's pieces, one file per concern: commands and
// settings, game handling, the board editor, the displays.
#pragma once
#include "board/position.h"

constexpr int CONSOLE_WORD_SIZE = 128;
constexpr int CONSOLE_ARG_COUNT = 9;

struct ConsoleWords {
    char command[CONSOLE_WORD_SIZE];
    char arg[CONSOLE_ARG_COUNT][CONSOLE_WORD_SIZE];
};

// Console state besides SearchControl.
extern uint8_t console_debug;

// Moves are made on the game record only while a whole search still fits behind them.
constexpr int CONSOLE_GAME_PLY_LIMIT = MAX_GAME_PLY - MAX_PLY;
bool record_has_room();

// Moves.
void console_move(const char* text);
// Reads a move text in the game position; 0 when it reads as no single legal move.
int console_parse_move(const char* text, Move* out);
void show_after_move();  // "as bd"

// Game handling.
void console_undo();
void console_redo();
void console_load(const char* file, const char* text);
void console_save();
void console_jump(int move_number);
void console_get(const char* id);
void console_pv();
// Ends the game record at the current position, so no stale move can be replayed.
void end_game_record();

// Board editor: lines go to it while it is open.
void editor_open();
bool editor_is_open();
void editor_line(const char* line);

// Displays.
void console_help();
void show_evaluation();
void show_second_trace();
void console_perft(int depth);
void console_swap();
bool board_has_kings();
