// The console's help: every command with one line.
#include <cstdio>

#include "driver/console_internal.h"
#include "driver/uci.h"

namespace {

constexpr const char* HELP_LINES[] = {
    "new                 start position",
    "fen <FEN>           set up a position",
    "<move>, move <move> play a move (SAN or coordinates)",
    "mv                  the engine moves (at the current level)",
    "go [depth], an      analyse until '.' (or to the depth)",
    ".                   stop the search",
    "self                the engine plays both sides",
    "bd                  show the board",
    "undo, [             take back a half-move",
    "]                   replay a half-move taken back",
    "jump <n>            go to move n of the game",
    "load <file> [text]  load a PGN game (the first one containing the text)",
    "save                append the game to tmp.pgn",
    "get <id>            set up the position with that id from test.epd",
    "edit                board editor",
    "pv                  principal variation from the table",
    "ev                  evaluation display",
    "sp                  hand-crafted evaluation, second display",
    "lmr                 selectivity tables",
    "book                book moves of the position",
    "perft <depth>       count move paths",
    "swap                exchange values of attacked pieces",
    "trace <level>, tag  node trace settings",
    "set <name> <value>  a setting: hash, noise, multipv, debug, frc, level <moves> <time> <inc>, depth, nodes, ...",
    "bench [depth]       run the benchmark, then end",
    "genfens <n> seed <s> book <file|None>  opening positions for data generation",
    "uci                 switch to UCI mode",
    "quit                end the program",
    "help                this list",
};

}  // namespace

void console_help() {
    for (const char* line : HELP_LINES) send_line(line);
}
