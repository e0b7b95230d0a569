#include "driver/usage.h"

#include <cstdio>

#include "driver/uci.h"

namespace {

// The options table of the README, one line each.
constexpr const char* USAGE_TEXT =
    "Usage: orlo [options] [command ...]\n"
    "A UCI chess engine. Without options it reads UCI commands on standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help          show this text and exit\n"
    "  --version           show the version and exit\n"
    "  -uci                UCI mode (the default)\n"
    "  -c                  console mode for a person at a terminal (help lists its commands)\n"
    "  -log                write orlo.log in the current directory\n"
    "  -quiet              no search info lines, no log\n"
    "  -noise S            search info lines only after S seconds\n"
    "  -cfg FILE           read a configuration file at start-up\n"
    "  -nps N              limit the strength to N nodes per second\n"
    "  -hash MB            transposition table size, 0..32768\n"
    "  -threads N          search threads, 1..160\n"
    "  -book FILE          Polyglot opening book\n"
    "  -tbpath DIRS        Syzygy tablebase directories, separated by ';'\n"
    "  -use_hce, -use_nn   hand-crafted or network evaluation\n"
    "  -d N, -t S, -n N    fixed depth, time (seconds) or nodes per move\n"
    "  -bench, -pbench     run the fixed benchmark and exit\n"
    "  -anepd FILE         analyse an EPD test suite (-o FILE names the result) and exit\n"
    "  -scan_pgn1..4 FILE  scan a PGN collection into EPD positions and exit\n"
    "  -mkbook FILE        build tmp_book.bin from a PGN file and exit\n"
    "  -mktune1, -mktune2 FILE  write tuning data from an EPD file and exit\n"
    "  -mkconfig           start up completely, then exit\n"
    "\n"
    "Words without a leading '-' are engine commands, run in order after start-up:\n"
    "  orlo bench                                    benchmark, ends with '<N> nodes <M> nps'\n"
    "  orlo \"genfens 20 seed 1 book None\" quit       20 opening positions as 'info string genfens <FEN>'\n";

}  // namespace

void print_usage() {
    fputs(USAGE_TEXT, stdout);
    fflush(stdout);
}

void print_version() {
    printf("%s\n", ENGINE_NAME);
    fflush(stdout);
}
