// Shared set-up of the fuzz targets: the process-wide state start-up builds,
// a private working directory for the files the engine writes, and a short
// search on the calling thread so that fuzzed positions and settings reach
// the search without letting one input run for long.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/moves.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "driver/uci_parse.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/tt.h"

namespace fuzz {

constexpr int SMALL_HASH_MB = 4;
constexpr int MAX_FUZZ_DEPTH = 3;
constexpr uint64_t MAX_FUZZ_NODES = 3000;

// Every target writes its files here; the engine's own output files
// ("tmp.pgn", "nn.bin", "tmp_book.bin", "orlo.log") land here as well.
inline const std::string& work_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/orlo-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        dir = made ? made : "/tmp";
    }
    return dir;
}

inline std::string write_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = work_dir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
    return path;
}

// The engine talks a lot; the fuzzer's own messages go to standard error.
inline void silence_stdout() {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
}

inline void reset_settings() {
    set_default_settings(&default_settings);
    default_settings.Hash = SMALL_HASH_MB;
    active_settings = default_settings;
    search_control.use_nn_eval = 0;
    search_control.uci_mode = 1;
    search_control.noise = 0;
    search_control.chess960 = 0;
    search_control.threads_in_use = 1;
    search_control.search_state.store(STATE_IDLE);
    search_control.stop_requested.store(0);
    search_control.quit_requested.store(0);
    search_control.auto_play = 0;
    search_control.self_play = 0;
}

// Start-up as the program runs it, without the speed calibration and the
// engine loop.
inline void set_up_engine() {
    static bool done = false;
    if (done) return;
    done = true;
    if (getenv("ORLO_FUZZ_VERBOSE") == nullptr) silence_stdout();
    if (chdir(work_dir().c_str()) != 0) abort();
    platform_init();
    srand(1);
    init_board_tables();
    game_thread = alloc_thread_data();
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_search_control();
    reset_settings();
    search_control.command_echo = 1;
    if (create_locks() != 0) abort();
    if (!tt_allocate()) abort();
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    load_network();
    search_control.calibration_nps = 1000000;
    search_control.max_elo = 3000;
    set_position(&game_thread->pos, START_FEN);
}

// Splits the input into lines at line feeds, NULs and '@', as the input
// reader does.
inline std::vector<std::string> split_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; i++) {
        char c = char(data[i]);
        if (c == '\n' || c == 0 || c == '@') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

// A setoption that would make the table larger than the fuzzer's memory
// limit is cut down to the small table; everything else passes unchanged.
inline std::string tame_setoption(const std::string& line) {
    const char* p = line.c_str();
    while (*p == ' ') p++;
    if (strncmp(p, "setoption", 9) != 0) return line;
    char name[OPTION_NAME_LENGTH + 1], value[OPTION_VALUE_LENGTH + 1];
    split_setoption(p + 9, name, value);
    if (strcmp(name, "Hash") == 0 && strtol(value, nullptr, 10) > SMALL_HASH_MB)
        return "setoption name Hash value " + std::to_string(SMALL_HASH_MB);
    // A network file that cannot be opened ends the program, as it should;
    // network files have a target of their own.
    if (strcmp(name, "NN_File") == 0) return "setoption name NN_File value embedded";
    return line;
}

// The console can set up a second king of one colour; its search then runs
// far past the node limit (a known fault with a regression test of its own),
// so such boards are not searched here.
inline bool position_has_kings() {
    const Position* pos = &game_thread->pos;
    return pos->king_sq[WHITE] < 64 && pos->king_sq[BLACK] < 64 && popcount(pos->pieces[W_KING]) == 1 &&
           popcount(pos->pieces[B_KING]) == 1;
}

// What the engine loop does between go and bestmove, cut short: at most a few
// plies and a few thousand nodes, on the calling thread.
inline void run_short_search() {
    SearchControl& sc = search_control;
    if (sc.depth_limit > MAX_FUZZ_DEPTH || sc.depth_limit == 0) sc.depth_limit = MAX_FUZZ_DEPTH;
    if (sc.node_limit == 0 || sc.node_limit > MAX_FUZZ_NODES) sc.node_limit = MAX_FUZZ_NODES;
    sc.infinite_search = 0;
    int16_t threads = active_settings.Threads;
    active_settings.Threads = 1;
    // A low Elo runs the search at a few nodes per second: right, but slow.
    int16_t limit_strength = active_settings.UCI_LimitStrength;
    active_settings.UCI_LimitStrength = 0;
    sc.threads_in_use = 1;
    prepare_search();
    Position* pos = &game_thread->pos;
    if (active_settings.OwnBook) book_select_move(pos, game_thread->game_ply);
    if (pos->rule50 <= 100 && init_thread_data(0) == 0) {
        sc.search_state.store(STATE_TOOL);
        root_search(0);
        sum_counters();
        report_info(0, 1, sc.result_depth, sc.result_score, sc.result_pv);
        char best[16], ponder[16];
        if (sc.result_pv[1]) move_to_text(pos, pos->side_to_move, sc.result_pv[1], best);
        if (sc.result_pv[1] && sc.result_pv[2]) move_to_text(pos, pos->side_to_move ^ 1, sc.result_pv[2], ponder);
    }
    active_settings.Threads = threads;
    active_settings.UCI_LimitStrength = limit_strength;
    sc.threads_in_use = threads;
    sc.search_state.store(STATE_IDLE);
    sc.stop_requested.store(0);
}

// After a go the engine loop would start the search; here it runs short.
inline void settle_after_command() {
    SearchControl& sc = search_control;
    uint8_t s = sc.search_state.load();
    if (s == STATE_GO || s == STATE_GO_PONDER) {
        if (position_has_kings()) run_short_search();
        sc.search_state.store(STATE_IDLE);
    }
    sc.search_state.store(STATE_IDLE);
    sc.quit_requested.store(0);
    sc.stop_requested.store(0);
    sc.auto_play = 0;
    sc.self_play = 0;
}

// Inputs as C strings: the fuzzer's bytes, NUL-terminated, with no NUL inside
// beyond the first.
inline std::string as_text(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    return s.substr(0, s.find('\0'));
}

}  // namespace fuzz
