// Console game handling: taking moves back and forth, loading and saving
// games, jumping to a move, fetching a test position, the table's line.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/console_internal.h"
#include "driver/tool_search.h"
#include "driver/uci.h"
#include "base/search_control.h"
#include "search/tt.h"

namespace {

constexpr int LOAD_LINE_SIZE = 1024;
constexpr int GET_LINE_SIZE = 1024;
constexpr int PV_LINE_SIZE = MAX_PLY + 2;
constexpr int PV_TEXT_SIZE = 1024;
constexpr int SAVE_MOVES_PER_LINE = 11;
constexpr int PV_LAST_INDEX = 66;

Position* pos() { return &game_thread->pos; }

// The move taken back last at this point of the record, if it still fits.
Move next_record_move() {
    int g = game_thread->game_ply;
    if (!record_has_room()) return 0;
    Move m = game_thread->history[g].move;
    return move_is_playable(pos(), m) ? m : 0;
}

void take_back_all() {
    while (game_thread->game_ply > 0) unmake_move(pos());
}

void both_clocks(float seconds) {
    search_control.clock[WHITE] = seconds;
    search_control.clock[BLACK] = seconds;
}

// ---- load ---------------------------------------------------------------

struct GameReader {
    bool in_comment = false;
    bool stopped = false;
};

bool line_starts_game(const char* line) { return strstr(line, "[Event ") != nullptr; }

// Index of the game (counted by "[Event " lines) whose line first holds text; -1 when none.
int find_game(FILE* f, const char* text) {
    char line[LOAD_LINE_SIZE];
    int game = 0;
    bool seen_event = false;
    while (fgets(line, sizeof line, f)) {
        if (line_starts_game(line)) {
            if (seen_event) game++;
            seen_event = true;
        }
        if (strstr(line, text)) return game;
    }
    return -1;
}

void set_from_fen_tag(const char* line) {
    const char* open = strchr(line, '"');
    if (!open) return;
    char fen[LOAD_LINE_SIZE];
    const char* close = strchr(open + 1, '"');
    size_t length = close ? size_t(close - open - 1) : strlen(open + 1);
    if (length >= sizeof fen) length = sizeof fen - 1;
    memcpy(fen, open + 1, length);
    fen[length] = 0;
    set_position(pos(), fen);
}

// Removes {comments}, which may run over several lines.
void strip_comments(GameReader& r, char* text) {
    char* out = text;
    for (char* p = text; *p; p++) {
        if (r.in_comment) {
            if (*p == '}') r.in_comment = false;
        } else if (*p == '{') {
            r.in_comment = true;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
}

bool play_word(const char* word) {
    const char* p = word;
    while (*p && !isalpha(static_cast<unsigned char>(*p))) p++;
    if (!*p) return true;  // move numbers and results
    Move m = 0;
    if (!record_has_room() || console_parse_move(p, &m) != 1) {
        send_linef("can't parse move '%s'", p);
        return false;
    }
    make_move(pos(), m);
    return true;
}

void read_move_text(GameReader& r, char* line) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
    if (length > 0 && line[length - 1] == '\r') line[--length] = 0;
    strip_comments(r, line);
    for (char* word = strtok(line, " \t"); word; word = strtok(nullptr, " \t")) {
        if (!play_word(word)) {
            r.stopped = true;
            return;
        }
    }
}

void read_game_line(GameReader& r, char* line) {
    if (!r.in_comment && strstr(line, "[FEN ")) {
        set_from_fen_tag(line);
        return;
    }
    if (!r.in_comment && line[0] == '[') return;
    read_move_text(r, line);
}

void read_game(FILE* f, int wanted) {
    char line[LOAD_LINE_SIZE];
    GameReader reader;
    int game = 0;
    bool seen_event = false;
    while (!reader.stopped && fgets(line, sizeof line, f)) {
        if (line_starts_game(line)) {
            if (seen_event) game++;
            seen_event = true;
        }
        if (game < wanted) continue;
        if (game > wanted) break;
        read_game_line(reader, line);
    }
}

// ---- pv -----------------------------------------------------------------

Move table_move_here() {
    TTEntry e;
    memset(&e, 0, sizeof e);
    tt_probe(pos(), &e);
    if (e.move == 0 || is_draw(pos(), 0)) return 0;
    return move_is_playable(pos(), e.move) ? e.move : 0;
}

}  // namespace

void console_undo() {
    if (game_thread->game_ply > 0) unmake_move(pos());
    show_after_move();
}

void console_redo() {
    Move m = next_record_move();
    if (m != 0) {
        char text[16];
        int g = game_thread->game_ply;
        move_to_text(pos(), pos()->side_to_move, m, text);
        send_linef("%d%s move %s", g / 2 + 1, pos()->side_to_move == WHITE ? "." : "...", text);
        make_move(pos(), m);
    }
    show_after_move();
}

void console_load(const char* file, const char* text) {
    send_linef("loading %s, tag %s\n", file, text);
    FILE* f = fopen(file, "r");
    if (f) {
        set_position(pos(), START_FEN);
        int wanted = 0;
        if (text[0]) {
            wanted = find_game(f, text);
            rewind(f);
        }
        if (wanted >= 0) read_game(f, wanted);
        fclose(f);
        end_game_record();
        print_board(pos());
    }
    both_clocks(search_control.move_time);
}

void console_save() {
    FILE* f = fopen("tmp.pgn", "a");
    if (!f) return;
    int moves = game_thread->game_ply;
    take_back_all();
    fprintf(f, "[Event \"Unknown\"]\n");
    for (int i = 0; i < moves; i++) {
        Move m = game_thread->history[i].move;
        char coord[16], san[16], short_san[16], alt[16];
        move_to_san(pos(), m, coord, san, short_san, alt);
        fprintf(f, "%s ", san);
        if ((i + 1) % SAVE_MOVES_PER_LINE == 0) fprintf(f, "\n");
        make_move(pos(), m);
    }
    fprintf(f, "\n\n");
    fclose(f);
}

void console_jump(int move_number) {
    take_back_all();
    // In 64 bits: any number can be typed, and the record ends the walk anyway.
    while (game_thread->game_ply < 2 * int64_t(move_number) - 2) {
        Move m = next_record_move();
        if (m == 0) break;
        make_move(pos(), m);
    }
    print_board(pos());
}

void console_get(const char* id) {
    char wanted[CONSOLE_WORD_SIZE + 8];
    snprintf(wanted, sizeof wanted, "id \"%s\"", id);
    char found[GET_LINE_SIZE] = "";
    if (FILE* f = fopen("test.epd", "r")) {
        char line[GET_LINE_SIZE];
        while (fgets(line, sizeof line, f)) {
            if (line[0] == ';' || line[0] == ' ' || !strstr(line, wanted)) continue;
            line[strcspn(line, "\n")] = 0;
            snprintf(found, sizeof found, "%s", line);
            break;
        }
        fclose(f);
    }
    send_line(found);
    if (strlen(found) > 8) set_position(pos(), found);
    print_board(pos());
    if (search_control.hash_enabled && tt_entry_count() > 0) tt_clear();
}

void console_pv() {
    uint16_t line[PV_LINE_SIZE];
    memset(line, 0, sizeof line);
    int p = game_thread->ply;
    bool probe = p >= 1 && p <= PV_LAST_INDEX && board_has_kings();
    if (probe && search_control.hash_enabled && tt_entry_count() > 0) {
        Move first = table_move_here();
        if (first != 0) {
            line[p] = first;
            make_move(pos(), first);
            if (p < PV_LAST_INDEX) tt_extend_pv(pos(), p + 1, line);
            unmake_move(pos());
        }
    }

    char text[PV_TEXT_SIZE] = "";
    int made = 0;
    for (int i = probe ? p : PV_LINE_SIZE; i < PV_LINE_SIZE && line[i] != 0; i++) {
        if (!move_is_playable(pos(), line[i])) break;
        char coord[16], san[16], short_san[16], alt[16];
        move_to_san(pos(), line[i], coord, san, short_san, alt);
        size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, "%s ", san);
        make_move(pos(), line[i]);
        made++;
    }
    printf("PV: %s\n\n", text);
    fflush(stdout);
    print_board(pos());
    for (int i = 0; i < made; i++) unmake_move(pos());
}
