// The console command interpreter: a small command language for a person at
// a terminal. Searches asked for here run through the engine loop like UCI ones.
#include "driver/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/console_internal.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci.h"
#include "driver/uci_parse.h"
#include "base/search_control.h"
#include "search/selectivity.h"
#include "search/trace.h"
#include "search/tt.h"
#include "book/book.h"

uint8_t console_debug = 0;

namespace {

constexpr int SETTING_NAME_SIZE = 32;
constexpr float CONSOLE_SEARCH_TIME = 99999.0f;

Position* pos() { return &game_thread->pos; }

void copy_word(char* dst, const char* begin, size_t length) {
    if (length > size_t(CONSOLE_WORD_SIZE - 1)) length = CONSOLE_WORD_SIZE - 1;
    memcpy(dst, begin, length);
    dst[length] = 0;
}

ConsoleWords split_words(const char* line) {
    ConsoleWords w;
    memset(&w, 0, sizeof w);
    const char* p = line;
    for (int i = -1; i < CONSOLE_ARG_COUNT; i++) {
        while (*p == ' ') p++;
        const char* start = p;
        while (*p && *p != ' ') p++;
        copy_word(i < 0 ? w.command : w.arg[i], start, size_t(p - start));
    }
    return w;
}

bool search_busy() { return search_control.search_state.load() != STATE_IDLE; }

void both_clocks(float seconds) {
    search_control.clock[WHITE] = seconds;
    search_control.clock[BLACK] = seconds;
}

bool table_exists() { return tt_entry_count() > 0; }

// Searches need a position with both kings; a broken set-up gets a line instead.
bool ready_to_search() {
    if (board_has_kings()) return true;
    send_line("position has no king");
    return false;
}

void cmd_new() {
    set_position(pos(), START_FEN);
    print_board(pos());
    both_clocks(search_control.move_time);
}

// A person may set up a board without kings (searches then refuse it), but
// never one the move machinery cannot hold: a pawn on a back rank or two
// kings of one colour.
void cmd_fen(const char* line) {
    const char* fen = strlen(line) > 4 ? line + 4 : "";
    if (!fen_is_safe(fen, false)) {
        send_line("illegal position");
        return;
    }
    set_position(pos(), fen);
    print_board(pos());
}

void cmd_mv() {
    if (!ready_to_search()) return;
    search_control.auto_play = 1;
    search_control.search_state = STATE_GO;
}

void cmd_go(const char* depth_text) {
    if (!ready_to_search()) return;
    auto& sc = search_control;
    int depth = atoi(depth_text);
    sc.move_time = CONSOLE_SEARCH_TIME;
    sc.level_mode = 1;
    sc.depth_limit = int8_t(depth >= 1 && depth <= 65 ? depth : MAX_DEPTH);
    if (sc.hash_enabled == 1 && table_exists()) tt_clear();
    sc.search_state = STATE_GO;
}

void cmd_self() {
    if (!ready_to_search()) return;
    active_settings.Ponder = 0;
    search_control.self_play = 1;
    search_control.search_state = STATE_GO;
}

void cmd_bd() {
    if (console_debug) show_evaluation();
    print_board(pos());
}

// "5:00" is five minutes; a plain number is seconds.
float parse_time(const char* text) {
    const char* colon = strchr(text, ':');
    if (colon) return float(atoi(text) * 60 + atof(colon + 1));
    return float(atof(text));
}

void set_level(const ConsoleWords& w) {
    auto& sc = search_control;
    int moves = atoi(w.arg[1]);
    sc.level_mode = uint8_t(moves < 0 ? 0 : moves > 255 ? 255 : moves);
    float time = parse_time(w.arg[2]);
    sc.increment = float(atof(w.arg[3]));
    sc.move_time = time;
    both_clocks(time);
    send_linef("set level to %d moves in %0.2f seconds, inc %0.2f", sc.level_mode, time, sc.increment);
}

int16_t clamp16(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void set_selectivity_off() {
    active_settings.NMP_depth = 99;
    active_settings.SEP_depth = 0;
    active_settings.LMP_depth = 0;
    active_settings.LMR_depth = 99;
}

bool set_named_depth(const char* name, int n) {
    struct Named {
        const char* name;
        int16_t* field;
    };
    const Named fields[] = {
        {"NMP_depth", &active_settings.NMP_depth}, {"SEP_depth", &active_settings.SEP_depth},
        {"FP_depth", &active_settings.FP_depth},   {"LMP_depth", &active_settings.LMP_depth},
        {"LMR_depth", &active_settings.LMR_depth}, {"Selectivity", &active_settings.Selectivity},
        {"ponder", &active_settings.Ponder},
    };
    for (const Named& f : fields) {
        if (strcmp(name, f.name) != 0) continue;
        *f.field = clamp16(n);
        send_linef("%s set to %d", name, *f.field);
        return true;
    }
    return false;
}

void cmd_set(const ConsoleWords& w) {
    auto& sc = search_control;
    char name[SETTING_NAME_SIZE];
    memcpy(name, w.arg[0], SETTING_NAME_SIZE - 1);
    name[SETTING_NAME_SIZE - 1] = 0;
    int n = atoi(w.arg[1]);
    double x = atof(w.arg[1]);
    if (strcmp(name, "hash") == 0) sc.hash_enabled = uint8_t(n);
    else if (strcmp(name, "noise") == 0) sc.noise = float(x);
    else if (strstr(name, "multipv")) active_settings.MultiPV = clamp16(n);
    else if (strcmp(name, "debug") == 0) console_debug = uint8_t(n);
    else if (strcmp(name, "frc") == 0) sc.chess960 = uint8_t(n);
    else if (strcmp(name, "level") == 0) set_level(w);
    else if (strcmp(name, "depth") == 0) sc.depth_limit = int8_t(n > MAX_DEPTH ? MAX_DEPTH : n < 0 ? 0 : n);
    else if (strcmp(name, "nodes") == 0) {
        sc.depth_limit = MAX_DEPTH;
        sc.node_limit = n > 0 ? strtoull(w.arg[1], nullptr, 10) : 0;
    } else if (strcmp(name, "target_nps") == 0) {
        active_settings.UCI_LimitStrength = 1;
        sc.target_nps = float(n);
        send_linef("target_nps set to %.0f", sc.target_nps);
    } else if (strcmp(name, "ss") == 0) {
        if (n == 1) {
            active_settings = default_settings;
            send_line("set default personality");
        } else {
            set_selectivity_off();
            send_line("selectivity set to OFF");
        }
    } else {
        set_named_depth(name, n);
    }
}

// Returns false when the word is no command (then it is a move).
bool dispatch(const ConsoleWords& w, const char* line) {
    const char* c = w.command;
    if (strcmp(c, "new") == 0) cmd_new();
    else if (strcmp(c, "fen") == 0) cmd_fen(line);
    else if (strcmp(c, "mv") == 0) cmd_mv();
    else if (strcmp(c, "go") == 0 || strcmp(c, "an") == 0) cmd_go(w.arg[0]);
    else if (strcmp(c, "bd") == 0) cmd_bd();
    else if (strcmp(c, "self") == 0) cmd_self();
    else if (strcmp(c, "get") == 0) console_get(w.arg[0]);
    else if (strcmp(c, "pv") == 0) console_pv();
    else if (strcmp(c, "trace") == 0 && !set_trace_level(atoi(w.arg[0]))) send_line("can't create trace.txt, tracing is off");
    else if (strcmp(c, "ev") == 0) show_evaluation();
    else if (strcmp(c, "sp") == 0) show_second_trace();
    else if (strcmp(c, "lmr") == 0) show_selectivity();
    else if (strcmp(c, "undo") == 0 || strcmp(c, "[") == 0) console_undo();
    else if (strcmp(c, "]") == 0) console_redo();
    else if (strcmp(c, "load") == 0) console_load(w.arg[0], w.arg[1]);
    else if (strcmp(c, "save") == 0) console_save();
    else if (strcmp(c, "jump") == 0) console_jump(atoi(w.arg[0]));
    else if (strcmp(c, "edit") == 0) editor_open();
    else if (strcmp(c, "book") == 0) {
        if (board_has_kings()) book_show(pos());
    } else if (strcmp(c, "tag") == 0) trace_key = pos()->key;
    else if (strcmp(c, "perft") == 0) console_perft(atoi(w.arg[0]));
    else if (strcmp(c, "swap") == 0) console_swap();
    else if (strcmp(c, "set") == 0) cmd_set(w);
    else if (strcmp(c, "move") == 0) console_move(w.arg[0]);
    else if (strcmp(c, "help") == 0) console_help();
    else return false;
    return true;
}

}  // namespace

bool board_has_kings() { return pos()->king_sq[WHITE] < 64 && pos()->king_sq[BLACK] < 64; }

bool record_has_room() { return game_thread->game_ply < CONSOLE_GAME_PLY_LIMIT; }

void end_game_record() {
    if (game_thread->game_ply < MAX_GAME_PLY) game_thread->history[game_thread->game_ply].move = 0;
}

void show_after_move() { cmd_bd(); }

int console_parse_move(const char* text, Move* out) {
    *out = 0;
    if (!board_has_kings() || text[0] == 0) return 0;
    return parse_move(text, out);
}

void console_move(const char* text) {
    Move m = 0;
    if (!record_has_room() || console_parse_move(text, &m) != 1) {
        printf("invalid: %s%s\n", square_names[move_from(m)], square_names[move_to(m)]);
        fflush(stdout);
        return;
    }
    send_linef("%d. move %s", game_thread->game_ply / 2 + 1, text);
    make_move(pos(), m);
    end_game_record();
    show_after_move();
}

void console_command(const char* line) {
    if (editor_is_open()) {
        editor_line(line);
        return;
    }
    ConsoleWords w = split_words(line);
    if (strcmp(w.command, "quit") == 0) {
        if (search_busy()) end_running_search();
        search_control.quit_requested = 1;
        return;
    }
    if (strcmp(w.command, ".") == 0) {
        search_control.stop_requested = 1;
        return;
    }
    if (search_busy()) return;
    if (w.command[0] == 0) return;
    if (!dispatch(w, line)) console_move(w.command);
}
