#include "driver/uci.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "driver/input.h"
#include "base/platform.h"
#include "driver/settings.h"
#include "driver/uci_parse.h"
#include "eval/eval.h"
#include "eval/params.h"
#include "base/search_control.h"
#include "search/line_check.h"
#include "search/search.h"
#include "search/selectivity.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"

namespace {

constexpr int ECHO_LINE_LENGTH = 4999;     // "CMD: " and the line together
constexpr int COMMAND_WORD_LENGTH = 127;
constexpr float NO_TIME_LIMIT = 10000000.0f;
constexpr float UNLIMITED_MOVE_TIME = 99999.0f;  // console searches run until stopped
constexpr double INPUT_QUIET_TIME = 0.015;       // a fresh search runs this long undisturbed
constexpr int IDLE_SLEEP_MS = 2;
constexpr int FIFTY_MOVE_PLIES = 100;
// Moves are made on the game record only while a whole search still fits
// behind them.
constexpr int GAME_PLY_LIMIT = MAX_GAME_PLY - MAX_PLY;
constexpr int see_values[7] = {0, 100, 350, 350, 550, 1075, 9000};

Position* game_position() { return &game_thread->pos; }

uint8_t state() { return search_control.search_state.load(std::memory_order_acquire); }

void set_state(uint8_t s) { search_control.search_state.store(s, std::memory_order_release); }

// No move reads "0000" for a GUI (the UCI null move), "null" on the console.
void move_text(const Position* pos, int side, Move move, char* out) {
    if (move == NULL_MOVE)
        strcpy(out, search_control.uci_mode ? "0000" : "null");
    else
        move_to_text(pos, side, move, out);
}

}  // namespace

// ---------------------------------------------------------------- search state

void init_search_control() {
    SearchControl& c = search_control;
    c.search_state.store(STATE_IDLE);
    c.stop_requested.store(0);
    c.quit_requested.store(0);
    c.level_mode = 1;
    c.move_time = 5.0f;
    c.increment = 0;
    c.clock[WHITE] = c.clock[BLACK] = 5.0f;
    c.depth_limit = MAX_DEPTH;
    c.node_limit = 0;
    c.target_time = 1.0f;
    c.hash_enabled = 1;
    c.tt_age = 0;
    c.target_nps = 0;
    c.nps_limit_active = 0;
    c.noise = 0;
    c.use_nn_eval = 1;
    c.chess960 = 0;
    c.calibration_nps = 0;
    c.infinite_search = 0;
}

void end_running_search() {
    uint8_t s = state();
    if (s == STATE_IDLE) return;
    // A go that the loop has not started yet has no search thread to wait for.
    if (s == STATE_GO || s == STATE_GO_PONDER) {
        set_state(STATE_IDLE);
        return;
    }
    search_control.stop_requested.store(1);
    while (!(state() & STATE_FINISHED)) sleep_ms(1);
    search_control.stop_requested.store(0);
    set_state(STATE_IDLE);
}

namespace {

void set_strength_limit() {
    SearchControl& c = search_control;
    EngineSettings& a = active_settings;
    if (a.UCI_LimitStrength && a.UCI_Elo > 0) {
        float nps = elo_to_nps(a.UCI_Elo);
        if (a.UCI_LimitStrength) {
            c.target_nps = nps;
            return;
        }
    }
    c.target_nps = c.calibration_nps;
    a.UCI_Elo = int16_t(c.max_elo);
}

void reset_search_results() {
    SearchControl& c = search_control;
    c.result_depth = 0;
    c.iteration_depth.store(0);
    c.completed_depth = 0;
    c.completed_time = 0;
    c.single_reply = 0;
    c.best_move_change_depth = 0;
    c.root_tb_result = -1;
    c.seldepth = 0;
    c.hash_fill = 0;
    c.book_move = NULL_MOVE;
    memset(c.result_pv, 0, sizeof c.result_pv);
    c.ponder = active_settings.Ponder;
    c.multipv = active_settings.MultiPV;
    c.move_overhead = float(active_settings.MoveOverhead) / 1000.0f;
    for (int& n : c.ncnt) n = 0;
    for (int d = 0; d < MAX_PLY; d++) {
        c.score_by_depth[d] = -SCORE_INFINITE;
        c.best_move_by_depth[d] = 0;
        c.nodes_by_depth[d] = 0;
    }
}

void report_position() {
    SearchControl& c = search_control;
    if (c.noise >= 9999) return;
    const Position* pos = game_position();
    char fen[128];
    position_to_fen(pos, fen, 0);
    char text[256];
    if (c.uci_mode) {
        snprintf(text, sizeof text, "info string fen %s", fen);
        log_line(text);
        snprintf(text, sizeof text, "info string ply= %d, trg_time= %0.3f sec", game_thread->game_ply,
                 double(c.target_time));
        log_line(text);
    } else {
        send_linef("fen %s", fen);
        send_linef("Ply= %d, cnt50= %d, Clock= %0.2fs, Target time= %0.2fs", game_thread->game_ply, pos->rule50,
                   double(c.clock[pos->side_to_move]), double(c.target_time));
    }
}

}  // namespace

void prepare_search() {
    SearchControl& c = search_control;
    Position* pos = game_position();
    c.search_start = monotonic_seconds();
    c.elapsed = 0;
    game_thread->ply = 1;
    c.root_side = pos->side_to_move;

    set_strength_limit();
    c.stop_requested.store(0);
    c.result_score = pos->rule50 > FIFTY_MOVE_PLIES ? 0 : -SCORE_MATE;
    reset_search_results();

    tt_next_age();
    if (tt_entry_count() == 0) c.hash_enabled = 0;

    if (c.eval_caches_stale) {
        clear_eval_caches();
        c.eval_caches_stale = 0;
    }
    if (active_settings.eval_params_dirty) {
        send_line("info string setting eval params...");
        build_eval_params();
        set_exchange_values();
        active_settings.eval_params_dirty = 0;
    }
    compute_target_time();
    report_position();
}

void set_exchange_values() {
    for (int i = 0; i < 7; i++) see_piece_value[i] = see_values[i];
}

// ---------------------------------------------------------------- commands

namespace {

// Set by each UCI line; the engine loop naps only in passes without one.
bool line_handled = false;
// A stop came for the current search. A ponder search that ends by itself
// (a mate found, the depth limit) keeps its move until ponderhit or stop:
// the GUI reads no bestmove while it still thinks we are pondering.
bool stop_received = false;

void command_uci() {
    search_control.uci_mode = 1;
    send_linef("id name %s", ENGINE_NAME);
    send_linef("id author %s", ENGINE_AUTHOR);
    send_option_lines();
    send_line("uciok");
}

void command_setoption(const char* args) {
    char name[OPTION_NAME_LENGTH + 1], value[OPTION_VALUE_LENGTH + 1];
    split_setoption(args, name, value);
    set_option(name, value);
    default_settings = active_settings;
}

void command_ucinewgame() {
    SearchControl& c = search_control;
    end_running_search();
    c.level_mode = 0;
    c.move_time = 60.0f;
    c.increment = 0;
    c.clock[WHITE] = c.clock[BLACK] = 60.0f;
    game_thread->game_ply = 0;
    if (c.hash_enabled && tt_entry_count() > 0) tt_clear();
    c.tt_age = 0;
}

// Makes the moves of a position command; stops at the first one that cannot
// be made safely.
void make_position_moves(const char* list) {
    Position* pos = game_position();
    const char* p = list;
    char token[8];
    for (;;) {
        while (*p == ' ') p++;
        if (*p == 0) break;
        size_t n = strcspn(p, " ");
        if (n >= sizeof token || game_thread->game_ply >= GAME_PLY_LIMIT) break;
        memcpy(token, p, n);
        token[n] = 0;
        p += n;
        Move m = move_from_coordinates(pos, token);
        if (!coordinate_move_is_safe(pos, token, m)) break;
        make_move(pos, m);
    }
}

// The half-move counter of a FEN (its fifth field), 0 when it is missing or
// not a plain number.
int fen_fifty_count(const char* fen) {
    constexpr int FIELD = 4, LARGEST = 9999;
    const char* p = fen;
    for (int field = 0; field < FIELD; field++) {
        while (*p == ' ') p++;
        while (*p && *p != ' ') p++;
    }
    while (*p == ' ') p++;
    int n = 0;
    for (; *p >= '0' && *p <= '9'; p++) n = n < LARGEST ? n * 10 + (*p - '0') : LARGEST;
    return (*p == 0 || *p == ' ') ? n : 0;
}

void command_position(const char* args) {
    static char setup[INPUT_LINE_LENGTH + 1];
    const char* moves = strstr(args, "moves");
    size_t setup_length = moves ? size_t(moves - args) : strlen(args);
    if (setup_length > INPUT_LINE_LENGTH) setup_length = INPUT_LINE_LENGTH;
    memcpy(setup, args, setup_length);
    setup[setup_length] = 0;
    while (setup_length > 0 && setup[setup_length - 1] == ' ') setup[--setup_length] = 0;

    Position* pos = game_position();
    if (strstr(setup, "startpos") != nullptr) {
        set_position(pos, START_FEN);
        set_setup_fifty_count(0);
    } else if (strstr(setup, "fen") != nullptr && setup_length > 4) {
        if (!fen_is_safe(setup + 4)) return;
        set_position(pos, setup + 4);
        set_setup_fifty_count(fen_fifty_count(setup + 4));
    } else {
        return;
    }
    if (moves != nullptr) make_position_moves(moves[5] == ' ' ? moves + 6 : moves + 5);
    game_thread->history[game_thread->game_ply].move = NULL_MOVE;
}

double keyword_number(const char* args, const char* keyword, bool* found) {
    char value[COMMAND_WORD_LENGTH + 1];
    *found = find_keyword(args, keyword, value);
    return *found ? strtod(value, nullptr) : 0.0;
}

// A depth of 0 or below still searches one iteration: the GUI needs a move.
int clamp_depth(double d) { return d < 1 ? 1 : d > MAX_DEPTH ? MAX_DEPTH : int(d); }

// node_limit spread of about +-4 %, so repeated node-limited searches differ;
// at least one node, since 0 stands for no limit.
uint64_t spread_node_limit(double value) {
    constexpr double MAX_NODES = 1e15;
    int64_t n = value < 1 ? 1 : value > MAX_NODES ? int64_t(MAX_NODES) : int64_t(value);
    int64_t r = rand();
    int64_t spread = n + (40 - r % 80) * n / 1000;
    return uint64_t(spread < 1 ? 1 : spread);
}

// Every go starts from these: nothing of an earlier go's depth, nodes, move
// time, moves to go, increment, mate or move list survives into the next.
// The clocks stay: a go without them plays on the last values given.
void reset_go_limits() {
    SearchControl& c = search_control;
    c.level_mode = 0;
    c.increment = 0;
    c.moves_to_go = 0;
    c.depth_limit = MAX_DEPTH;
    c.node_limit = 0;
    c.infinite_search = 0;
    c.searchmove_count = 0;
}

constexpr const char* GO_KEYWORDS[] = {"wtime", "btime", "winc",     "binc",     "movestogo", "depth",
                                       "nodes", "mate",  "movetime", "infinite", "ponder",    "searchmoves"};

bool is_go_keyword(const char* word, size_t length) {
    for (const char* k : GO_KEYWORDS)
        if (strlen(k) == length && memcmp(k, word, length) == 0) return true;
    return false;
}

// The move words after "searchmoves", up to the next keyword. Legality is the
// root's business: a word that is no legal move there never matches.
void read_searchmoves(const char* args) {
    SearchControl& c = search_control;
    const char* p = strstr(args, "searchmoves");
    while (p != nullptr && ((p != args && p[-1] != ' ') || (p[11] != ' ' && p[11] != 0)))
        p = strstr(p + 1, "searchmoves");
    if (p == nullptr) return;
    p += strlen("searchmoves");
    const Position* pos = game_position();
    for (;;) {
        while (*p == ' ') p++;
        size_t n = strcspn(p, " ");
        if (n == 0 || is_go_keyword(p, n)) break;
        char token[8];
        if (n < sizeof token && c.searchmove_count < MAX_SEARCH_MOVES) {
            memcpy(token, p, n);
            token[n] = 0;
            Move m = move_from_coordinates(pos, token);
            if (coordinate_move_is_safe(pos, token, m)) c.searchmoves[c.searchmove_count++] = m;
        }
        p += n;
    }
}

void command_go(const char* args) {
    SearchControl& c = search_control;
    end_running_search();
    reset_go_limits();
    int side = game_position()->side_to_move;
    bool found, clock_given = false;
    double v = keyword_number(args, "wtime", &found);
    if (found) c.clock[WHITE] = float(std::fmax(0.0, v / 1000));
    clock_given |= found;
    v = keyword_number(args, "btime", &found);
    if (found) c.clock[BLACK] = float(std::fmax(0.0, v / 1000));
    clock_given |= found;
    v = keyword_number(args, "winc", &found);
    if (found && side == WHITE) c.increment = float(std::fmax(0.0, v / 1000));
    v = keyword_number(args, "binc", &found);
    if (found && side == BLACK) c.increment = float(std::fmax(0.0, v / 1000));
    v = keyword_number(args, "movestogo", &found);
    if (found) {
        c.level_mode = 40;
        c.moves_to_go = int16_t(v < 0 ? 0 : v > 10000 ? 10000 : v);
    }
    v = keyword_number(args, "depth", &found);
    if (found) {
        c.level_mode = 1;
        c.move_time = NO_TIME_LIMIT;
        c.depth_limit = int8_t(clamp_depth(v));
    }
    v = keyword_number(args, "nodes", &found);
    if (found) {
        c.level_mode = 1;
        c.move_time = NO_TIME_LIMIT;
        c.node_limit = spread_node_limit(v);
    }
    // A mate search ends when the mate is proven (as every search does), so
    // it needs no limit of its own; without a clock it runs until then.
    keyword_number(args, "mate", &found);
    if (found && !clock_given) {
        c.level_mode = 1;
        c.move_time = NO_TIME_LIMIT;
    }
    v = keyword_number(args, "movetime", &found);
    if (found) {
        c.level_mode = 1;
        c.increment = 0;
        c.move_time = float(std::fmax(0.0, v / 1000));
    }
    char word[COMMAND_WORD_LENGTH + 1];
    c.infinite_search = find_keyword(args, "infinite", word) ? 1 : 0;
    if (c.infinite_search) {
        c.move_time = NO_TIME_LIMIT;
        c.increment = 0;
        c.depth_limit = MAX_DEPTH;
        c.level_mode = 1;
        c.node_limit = 0;
    }
    read_searchmoves(args);
    set_state(find_keyword(args, "ponder", word) ? STATE_GO_PONDER : STATE_GO);
}

void command_ponderhit() {
    uint8_t expected = STATE_PONDERING;
    // Only a ponder search turns into a normal one; the finished bit of one
    // that has already ended is kept, and its held move is now written.
    if (search_control.search_state.compare_exchange_strong(expected, STATE_SEARCHING)) return;
    expected = STATE_PONDERING | STATE_FINISHED;
    search_control.search_state.compare_exchange_strong(expected, STATE_SEARCHING | STATE_FINISHED);
}

void command_stop() {
    if (state() == STATE_IDLE) return;
    search_control.stop_requested.store(1);
    stop_received = true;
}

void command_quit() {
    end_running_search();
    search_control.quit_requested.store(1);
}

void echo_command(const char* line) {
    if (!search_control.command_echo) return;
    char text[ECHO_LINE_LENGTH + 1];
    snprintf(text, sizeof text, "CMD: %s", line);
    log_line(text);
}

}  // namespace

void uci_command(const char* text) {
    char line[INPUT_LINE_LENGTH + 1];
    copy_text(line, text, INPUT_LINE_LENGTH);
    line[strcspn(line, "\n")] = 0;
    if (line[0] == 0) return;
    line_handled = true;
    echo_command(line);

    const char* p = line;
    while (*p == ' ') p++;
    size_t word_length = strcspn(p, " \r\n");
    char word[COMMAND_WORD_LENGTH + 1];
    copy_text(word, p, int(word_length < COMMAND_WORD_LENGTH ? word_length : COMMAND_WORD_LENGTH));
    const char* args = p + word_length;
    if (*args != 0) args++;

    if (strcmp(word, "uci") == 0) command_uci();
    else if (strcmp(word, "isready") == 0) send_line("readyok");
    else if (strcmp(word, "setoption") == 0) command_setoption(args);
    else if (strcmp(word, "debug") == 0) search_control.command_echo = 1;
    else if (strcmp(word, "_show") == 0) show_selectivity();
    else if (strcmp(word, "ucinewgame") == 0) command_ucinewgame();
    else if (strcmp(word, "position") == 0) command_position(args);
    else if (strcmp(word, "go") == 0) command_go(args);
    else if (strcmp(word, "ponderhit") == 0) command_ponderhit();
    else if (strcmp(word, "stop") == 0) command_stop();
    else if (strcmp(word, "quit") == 0) command_quit();
}

// ---------------------------------------------------------------- engine loop

namespace {

// A book move is played unsearched, with the score 0; match runners and GUIs
// still read the score (and the move) of an ordinary info line, so one is sent.
void send_book_move_info(const Position* pos, const char* move) {
    char wdl_text[32] = "";
    if (active_settings.UCI_ShowWDL) {
        const Wdl w = wdl_from_score(0, wdl_material(pos));
        snprintf(wdl_text, sizeof wdl_text, " wdl %d %d %d", w.win, w.draw, w.loss);
    }
    send_linef("info depth 0 score cp 0%s nodes 0 time 0 pv %s", wdl_text, move);
}

void probe_books() {
    Position* pos = game_position();
    Move m = book_select_move(pos, game_thread->game_ply);
    if (m == NULL_MOVE) return;

    char text[16];
    move_text(pos, pos->side_to_move, m, text);
    send_linef("%s book move is %s", search_control.uci_mode ? "info string" : "", text);
    if (search_control.uci_mode) send_book_move_info(pos, text);
    search_control.book_move = m;
    search_control.result_pv[1] = m;
    search_control.result_score = 0;
    search_control.stop_requested.store(1);
}

void begin_search() {
    SearchControl& c = search_control;
    stop_received = false;
    prepare_search();
    c.book_move = NULL_MOVE;
    c.result_pv[1] = c.result_pv[2] = NULL_MOVE;
    // The book knows nothing of a searchmoves list.
    if (state() == STATE_GO && active_settings.OwnBook && c.searchmove_count == 0) probe_books();
    uint8_t mode = state() == STATE_GO ? STATE_SEARCHING : STATE_PONDERING;
    // A fifty-move counter above 100 is searched too (every move then scores
    // as a draw but a capture or pawn move): claiming the draw is the GUI's.
    if (c.book_move != NULL_MOVE) {
        set_state(mode | STATE_FINISHED);
    } else if (start_search(mode) != 0) {
        exit(-1);
    }
}

void send_console_statistics(const char* best) {
    SearchControl& c = search_control;
    const SearchCounters& t = c.totals;
    double elapsed = c.elapsed;
    double nodes = double(t.nodes);
    send_linef("move= %s, time= %0.3f, score= %d, nodes= %0.0f, nps= %0.0fK ebf= %0.2f", best, elapsed,
               c.result_score, nodes, nodes / (elapsed + 0.001) / 1000, double(effective_branching_factor()));
    auto rate = [](uint64_t hits, uint64_t probes) { return double(hits) * 100 / (double(probes) + 1); };
    send_linef("Hash fill= %.1f%%, Hash hits: main= %0.1f%%, pawn= %0.1f%%, eval= %0.1f%%, TB=%0.0fK",
               double(tt_hashfull()) * 100, rate(t.hash_hits, t.hash_probes), rate(t.pawn_hits, t.pawn_probes),
               rate(t.eval_cache_hits, t.evals), double(t.tb_hits) / 1000);
    if (c.ncnt[0] || c.ncnt[1] || c.ncnt[2] || c.ncnt[3])
        send_linef("ncnt1= %d, ncnt2= %d, ncnt3= %d, ncnt4= %d", c.ncnt[0], c.ncnt[1], c.ncnt[2], c.ncnt[3]);
    send_line("");
}

// Whenever the position has a legal move the answer names one, also when the
// search was stopped before it had any; the ponder move goes when the game
// is over after the best move.
void make_answer_playable() {
    SearchControl& c = search_control;
    if (c.result_pv[1] == NULL_MOVE || playable_line_length(c.result_pv, 1) == 0) {
        c.result_pv[1] = any_legal_move(c.searchmoves, c.searchmove_count);
        c.result_pv[2] = NULL_MOVE;
    }
    if (c.result_pv[2] != NULL_MOVE && playable_line_length(c.result_pv, 2) < 2) c.result_pv[2] = NULL_MOVE;
}

void write_result() {
    SearchControl& c = search_control;
    if (c.uci_mode) make_answer_playable();
    report_info(0, 1, c.result_depth, c.result_score, c.result_pv);
    const Position* pos = game_position();
    char best[16], ponder[16];
    move_text(pos, pos->side_to_move, c.result_pv[1], best);
    move_text(pos, pos->side_to_move ^ 1, c.result_pv[2], ponder);
    if (c.uci_mode) {
        char ponder_part[32] = "";
        if (c.result_pv[2] != NULL_MOVE) snprintf(ponder_part, sizeof ponder_part, " ponder %s", ponder);
        send_linef("bestmove %s%s", best, ponder_part);
    } else {
        send_console_statistics(best);
    }
}

// Console mv and self: the engine plays what it found.
void play_found_move() {
    SearchControl& c = search_control;
    Position* pos = game_position();
    c.clock[pos->side_to_move] += c.increment - c.elapsed;
    Move m = c.result_pv[1];
    if (m != NULL_MOVE && game_thread->game_ply < GAME_PLY_LIMIT) {
        make_move(pos, m);
        print_board(pos);
        if (c.self_play) set_state(STATE_GO);
    } else {
        c.self_play = 0;
        c.auto_play = 0;
    }
}

bool search_has_no_limit() {
    const SearchControl& c = search_control;
    return c.infinite_search ||
           (c.level_mode == 1 && c.move_time >= UNLIMITED_MOVE_TIME && c.depth_limit >= MAX_DEPTH && c.node_limit == 0);
}

// No more commands can come. A search with a limit of its own finishes and is
// reported; one that only a stop would end is stopped and reported; then the
// engine ends as after quit.
void handle_end_of_input() {
    uint8_t s = state();
    if (s == STATE_IDLE) {
        search_control.quit_requested.store(1);
        return;
    }
    if (s == STATE_PONDERING || (s == STATE_SEARCHING && search_has_no_limit())) search_control.stop_requested.store(1);
    // No ponderhit or stop can come for a move held back any more.
    if (s == (STATE_PONDERING | STATE_FINISHED)) stop_received = true;
}

// The search has ended while we were pondering and the GUI has said neither
// ponderhit nor stop. The stop flag the search raised for itself is cleared
// so that the loop goes on reading input.
bool ponder_result_held() {
    if (state() != (STATE_PONDERING | STATE_FINISHED) || stop_received) return false;
    search_control.stop_requested.store(0);
    return true;
}

}  // namespace

void engine_loop() {
    SearchControl& c = search_control;
    while (true) {
        update_elapsed();
        // A local copy: the search threads rewrite the shared value meanwhile.
        double elapsed = monotonic_seconds() - c.search_start + 0.0001;
        if (state() == STATE_IDLE || (elapsed > INPUT_QUIET_TIME && !c.stop_requested.load())) {
            line_handled = false;
            poll_input();
            // GUIs send position and go together and our clock runs from the
            // go: after a line the next pass comes without the idle nap.
            if (!line_handled) sleep_ms(IDLE_SLEEP_MS);
        }
        if (c.quit_requested.load()) break;
        time_check();
        uint8_t s = state();
        if (s == STATE_GO || s == STATE_GO_PONDER) begin_search();
        if ((state() & STATE_FINISHED) && !ponder_result_held()) {
            write_result();
            c.stop_requested.store(0);
            set_state(STATE_IDLE);
            if (c.auto_play || c.self_play) play_found_move();
        }
        if (input_at_end()) handle_end_of_input();
    }
}
