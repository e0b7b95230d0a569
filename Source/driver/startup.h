// Start-up: the command line, the run modes and the speed calibration.
#pragma once
#include <cstdint>

enum RunMode : uint8_t {
    MODE_ENGINE,
    MODE_EPD_ANALYSIS,
    MODE_SCAN_PGN1,
    MODE_SCAN_PGN2,
    MODE_SCAN_PGN3,
    MODE_SCAN_PGN4,
    MODE_BENCH,
    MODE_BOOK_BUILD,
    MODE_NO_ACTION,
    MODE_TUNE_DATA1,
    MODE_TUNE_DATA2,
    MODE_UNAVAILABLE,
};

constexpr int TOOL_FILE_LENGTH = 139;
constexpr int MAX_COMMAND_WORDS = 64;

// Asked for with --help (-h) or --version: answered before anything starts.
enum CommandLineAnswer : uint8_t { ANSWER_NONE, ANSWER_USAGE, ANSWER_VERSION };

// What the command line asked for besides settings, which it writes straight
// into active_settings and search_control.
struct CommandLine {
    RunMode mode;
    uint8_t bench_on_calling_thread;
    char input_file[TOOL_FILE_LENGTH + 1];
    char pgn_file[TOOL_FILE_LENGTH + 1];
    char output_file[TOOL_FILE_LENGTH + 1];
    CommandLineAnswer answer;
    // Words without a leading '-' (and not the value of an option): engine
    // commands, run in order after start-up in engine mode ("bench", "quit").
    int command_count;
    const char* commands[MAX_COMMAND_WORDS];
};

// Reads the options left to right. Returns 0, or the exit status the program
// must end with at once: 1 when an option that takes a value is the last
// argument, or when the arguments of a tuner option are missing or out of range.
int read_command_line(int argc, char** argv, CommandLine* cl);

// The Hash size for short fixed runs (-d, -n): a small table is cleared and
// filled faster than the search could use a large one.
int hash_for_fixed_run(int hash_mb, int depth_limit, uint64_t node_limit);

// Runs the 35000-node search that fixes calibration_nps and max_elo.
void calibrate_speed();

int orlo_main(int argc, char** argv);
