#include "driver/startup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/input.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "driver/usage.h"
#include "eval/network.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/search.h"
#include "search/thread_block.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

namespace {

constexpr const char* CALIBRATION_FEN = "rnb1k2r/1pq1bppp/p2p1n2/4p3/4P3/2N1BN2/PPP1BPPP/R2QK2R w KQkq -";
constexpr const char* TBX_PATH = "C:\\Chess\\Syzygy;C:\\Chess\\Syzygy\\6-Piece";
constexpr uint64_t CALIBRATION_NODES = 35000;
constexpr float QUIET_NOISE = 9999.0f;
constexpr float CALIBRATION_NOISE = 99999.0f;
constexpr double MAX_TUNE_RATE = 0.008;

// Elo of a node rate, the scale strength limiting works on.
float elo_of_nps(double nps) { return float(150.0 * std::log(nps < 1.0 ? 1.0 : nps) + 1128.0); }

int clamp(long v, long lo, long hi) { return int(v < lo ? lo : v > hi ? hi : v); }

bool file_exists(const char* name) {
    FILE* f = fopen(name, "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

// Walks the arguments; `value` hands out the next one for options that take it.
struct ArgReader {
    int argc;
    char** argv;
    int i;
    bool missing;
    const char* value() {
        if (i + 1 >= argc) {
            missing = true;
            return "";
        }
        return argv[++i];
    }
    bool has(int ahead) const { return i + ahead < argc; }
};

void set_nps_limit(const char* text) {
    double nps = atof(text);
    if (nps < 1) nps = 1;
    search_control.target_nps = float(nps);
    active_settings.UCI_LimitStrength = 1;
    active_settings.UCI_Elo = int16_t(clamp(long(elo_of_nps(nps)), 0, INT16_MAX));
    printf("Elo= %d\n", active_settings.UCI_Elo);
    fflush(stdout);
}

// -tune file rate count [flag]: only checked, the tuner is not built in.
// Returns 0 when the arguments are complete and in range, else exit status 1.
int check_tune_arguments(ArgReader* r) {
    if (!r->has(3)) return 1;
    const char* file = r->value();
    double rate = atof(r->value());
    long count = atol(r->value());
    if (!file_exists(file) || rate > MAX_TUNE_RATE || count < 1) return 1;
    if (r->has(1) && (strcmp(r->argv[r->i + 1], "0") == 0 || strcmp(r->argv[r->i + 1], "1") == 0)) r->i++;
    return 0;
}

// Options that set a search limit or a setting; false when the argument is none of them.
bool read_setting_option(const char* arg, ArgReader* r) {
    SearchControl& c = search_control;
    EngineSettings& a = active_settings;
    if (strcmp(arg, "-uci") == 0) c.uci_mode = 1;
    else if (strcmp(arg, "-c") == 0) c.uci_mode = 0;
    else if (strcmp(arg, "-log") == 0) a.Log = 1;
    else if (strcmp(arg, "-quiet") == 0) { c.noise = QUIET_NOISE; a.Log = 0; }
    else if (strcmp(arg, "-noise") == 0) c.noise = float(atof(r->value()));
    else if (strcmp(arg, "-cfg") == 0) copy_text(a.ConfigFilePath, r->value(), PATH_LENGTH);
    else if (strcmp(arg, "-nps") == 0) set_nps_limit(r->value());
    else if (strcmp(arg, "-hash") == 0) a.Hash = clamp(atol(r->value()), 0, MAX_HASH_MB);
    else if (strcmp(arg, "-threads") == 0) a.Threads = int16_t(clamp(atol(r->value()), 1, MAX_THREADS));
    else if (strcmp(arg, "-book") == 0) copy_text(a.OwnBook_File, r->value(), PATH_LENGTH);
    else if (strcmp(arg, "-tbpath") == 0) copy_text(a.SyzygyPath, r->value(), PATH_LENGTH);
    else if (strcmp(arg, "-tbx") == 0) copy_text(a.SyzygyPath, TBX_PATH, PATH_LENGTH);
    else if (strcmp(arg, "-use_hce") == 0) c.use_nn_eval = 0;
    else if (strcmp(arg, "-use_nn") == 0) c.use_nn_eval = 1;
    else if (strcmp(arg, "-d") == 0) {
        c.level_mode = 1;
        c.move_time = 10000.0f;
        c.depth_limit = int8_t(clamp(atol(r->value()), 0, MAX_DEPTH));
    } else if (strcmp(arg, "-t") == 0) {
        c.level_mode = 1;
        c.move_time = float(atof(r->value()));
    } else if (strcmp(arg, "-n") == 0) {
        c.level_mode = 1;
        c.move_time = 1000.0f;
        long long n = atoll(r->value());
        c.node_limit = n < 0 ? 0 : uint64_t(n);
    } else return false;
    return true;
}

// Options that choose the run mode or name its files; false when the argument is none of them.
bool read_mode_option(const char* arg, ArgReader* r, CommandLine* cl, int* status) {
    if (strcmp(arg, "-o") == 0) copy_text(cl->output_file, r->value(), TOOL_FILE_LENGTH);
    else if (strcmp(arg, "-anepd") == 0) {
        copy_text(cl->input_file, r->value(), TOOL_FILE_LENGTH);
        search_control.noise = QUIET_NOISE;
        cl->mode = MODE_EPD_ANALYSIS;
    } else if (strncmp(arg, "-scan_pgn", 9) == 0 && arg[9] >= '1' && arg[9] <= '4' && arg[10] == 0) {
        copy_text(cl->pgn_file, r->value(), TOOL_FILE_LENGTH);
        cl->mode = RunMode(MODE_SCAN_PGN1 + (arg[9] - '1'));
    } else if (strstr(arg, "-scan_pgn") != nullptr) {
        copy_text(cl->pgn_file, r->value(), TOOL_FILE_LENGTH);
    } else if (strcmp(arg, "-bench") == 0 || strcmp(arg, "-pbench") == 0) {
        cl->mode = MODE_BENCH;
        cl->bench_on_calling_thread = arg[1] == 'p';
    } else if (strcmp(arg, "-mkbook") == 0) {
        copy_text(cl->pgn_file, r->value(), TOOL_FILE_LENGTH);
        cl->mode = MODE_BOOK_BUILD;
    } else if (strcmp(arg, "-mkconfig") == 0) cl->mode = MODE_NO_ACTION;
    else if (strcmp(arg, "-mktune1") == 0 || strcmp(arg, "-mktune2") == 0) {
        copy_text(cl->input_file, r->value(), TOOL_FILE_LENGTH);
        cl->mode = arg[7] == '1' ? MODE_TUNE_DATA1 : MODE_TUNE_DATA2;
    } else if (strcmp(arg, "-mktraindata") == 0) {
        r->value();
        r->value();
        cl->mode = MODE_UNAVAILABLE;
    } else if (strcmp(arg, "-tune") == 0 || strcmp(arg, "-tune2") == 0 || strcmp(arg, "-tune3") == 0 ||
               strcmp(arg, "-tune4") == 0) {
        *status = check_tune_arguments(r);
        cl->mode = MODE_UNAVAILABLE;
    } else return false;
    return true;
}

void run_mode(const CommandLine& cl) {
    switch (cl.mode) {
    case MODE_ENGINE:
        calibrate_speed();
        syzygy_init(active_settings.SyzygyPath);
        set_position(&game_thread->pos, START_FEN);
        if (search_control.uci_mode == 0) print_board(&game_thread->pos);
        search_control.quit_requested.store(0);
        active_settings.eval_variety = 1;
        for (int i = 0; i < cl.command_count; i++) queue_input_line(cl.commands[i]);
        engine_loop();
        break;
    case MODE_EPD_ANALYSIS: run_epd_analysis(cl.input_file, cl.output_file); break;
    case MODE_SCAN_PGN1:
    case MODE_SCAN_PGN2:
    case MODE_SCAN_PGN3:
    case MODE_SCAN_PGN4: scan_pgn(cl.pgn_file, cl.output_file, cl.mode - MODE_SCAN_PGN1 + 1); break;
    case MODE_BENCH: run_bench(cl.bench_on_calling_thread); break;
    case MODE_BOOK_BUILD: book_build(cl.pgn_file); break;
    case MODE_TUNE_DATA1:
    case MODE_TUNE_DATA2: make_tune_data(cl.input_file, cl.output_file, cl.mode == MODE_TUNE_DATA1 ? 1 : 2); break;
    case MODE_NO_ACTION:
    case MODE_UNAVAILABLE: break;
    }
}

void clean_up(int timer_period) {
    tt_free();
    destroy_locks();
    free_thread_data(game_thread);
    game_thread = nullptr;
    release_timer_period(timer_period);
    close_log_file();
}

}  // namespace

int read_command_line(int argc, char** argv, CommandLine* cl) {
    memset(cl, 0, sizeof *cl);
    cl->mode = MODE_ENGINE;
    ArgReader r{argc, argv, 1, false};
    int status = 0;
    for (; r.i < argc; r.i++) {
        const char* arg = argv[r.i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) cl->answer = ANSWER_USAGE;
        else if (strcmp(arg, "--version") == 0) cl->answer = ANSWER_VERSION;
        else if (!read_setting_option(arg, &r) && !read_mode_option(arg, &r, cl, &status) && arg[0] != '-' &&
                 arg[0] != 0 && cl->command_count < MAX_COMMAND_WORDS)
            cl->commands[cl->command_count++] = arg;
        // An option whose value is missing would leave the run half-configured.
        if (r.missing) return 1;
        if (status != 0) return status;
    }
    return 0;
}

int hash_for_fixed_run(int hash_mb, int depth_limit, uint64_t node_limit) {
    if (depth_limit <= 7) hash_mb = 1;
    else if (depth_limit <= 12) hash_mb = 1 << (depth_limit - 7);
    if (node_limit != 0) {
        hash_mb = 64;
        uint64_t nodes = 32000;
        for (int mb = 1; mb < 64; mb *= 2, nodes *= 2) {
            if (node_limit <= nodes) {
                hash_mb = mb;
                break;
            }
        }
    }
    return hash_mb;
}

void calibrate_speed() {
    SearchControl& c = search_control;
    EngineSettings& a = active_settings;
    set_position(&game_thread->pos, CALIBRATION_FEN);

    int16_t threads = a.Threads, threads_in_use = c.threads_in_use;
    float noise = c.noise;
    // The search preparation writes UCI_Elo when strength limiting is off;
    // a limit given on the command line (-nps) must survive the calibration.
    int16_t limit_strength = a.UCI_LimitStrength, elo = a.UCI_Elo;
    a.Threads = 1;
    c.threads_in_use = 1;
    c.node_limit = CALIBRATION_NODES;
    a.UCI_LimitStrength = 0;
    c.noise = CALIBRATION_NOISE;

    prepare_search();
    if (init_thread_data(0) != 0) exit(1);
    c.search_start = monotonic_seconds();
    c.elapsed = 0;
    c.stop_requested.store(0);
    root_search(0);
    update_elapsed();
    double nodes = thread_data[0] ? double(thread_data[0]->nodes) : 0.0;

    a.Threads = threads;
    c.threads_in_use = threads_in_use;
    c.noise = noise;
    a.UCI_LimitStrength = limit_strength;
    a.UCI_Elo = elo;
    c.node_limit = 0;
    c.stop_requested.store(0);
    c.search_state.store(STATE_IDLE);

    c.calibration_nps = float(nodes / (double(c.elapsed) + 0.001) * 1.2);
    c.max_elo = elo_of_nps(c.calibration_nps);
    send_linef("info string et= %.3f, calibration nps= %0.0f", double(c.elapsed), double(c.calibration_nps));
}

int orlo_main(int argc, char** argv) {
    platform_init();
    srand(unsigned(uint64_t(monotonic_seconds() * 1000)));
    for (ThreadData*& td : thread_data) td = nullptr;
    game_thread = alloc_thread_data();
    if (game_thread == nullptr) return 1;
    game_thread->thread_index = GAME_THREAD_INDEX;
    init_board_tables();

    init_search_control();
    set_default_settings(&default_settings);
    active_settings = default_settings;
    search_control.uci_mode = 1;
    search_control.command_echo = 1;
    CommandLine cl;
    int status = read_command_line(argc, argv, &cl);
    if (status == 0 && cl.answer != ANSWER_NONE) {
        if (cl.answer == ANSWER_USAGE) print_usage();
        else print_version();
        free_thread_data(game_thread);
        return 0;
    }
    if (status == 0 && cl.mode == MODE_UNAVAILABLE) {
        fputs("Need to compile with 'make ttune'\n\n", stdout);
        fflush(stdout);
        status = 1;
    }
    if (status != 0) {
        free_thread_data(game_thread);
        return status;
    }
    search_control.threads_in_use = active_settings.Threads;

    status = create_locks();
    if (status != 0) return status;
    send_linef("info string Hello from %s", ENGINE_NAME);

    SearchControl& c = search_control;
    active_settings.Hash = hash_for_fixed_run(active_settings.Hash, c.depth_limit, c.node_limit);
    if (!tt_allocate()) return 1;
    if (active_settings.Log && log_file == nullptr) open_log_file();
    bool tune_data = cl.mode == MODE_TUNE_DATA1 || cl.mode == MODE_TUNE_DATA2;
    int timer_period = request_timer_period(tune_data ? 1 : 5);

    default_settings = active_settings;
    if (active_settings.ConfigFilePath[0] != 0) load_config_file();
    build_eval_params();
    set_exchange_values();
    active_settings.eval_params_dirty = 0;
    load_network();

    run_mode(cl);
    clean_up(timer_period);
    return 0;
}
