// Scanning PGN collections whose moves carry engine evaluations in their
// comments, and turning the replayed games into EPD positions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/settings.h"
#include "driver/tool_search.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "base/search_control.h"

namespace {

constexpr int PGN_CHUNK_SIZE = 256;
constexpr int COMMENT_SIZE = 1024;
constexpr int TAG_TEXT_SIZE = 256;
constexpr int FEN_TEXT_SIZE = 128;
constexpr int SCORE_CLAMP = 29999;
constexpr int NO_COMMENT_SCORE = -29999;
constexpr int MATE_COMMENT_SCORE = 9000;

int clamp_score(double v) {
    if (v > SCORE_CLAMP) return SCORE_CLAMP;
    if (v < -SCORE_CLAMP) return -SCORE_CLAMP;
    return int(v);
}

// "eval 27, depth 12": the number up to the first comma, from the mover's side.
int eval_comment_score(const char* text, int mover) {
    const char* end = strchr(text, ',');
    size_t length = end ? size_t(end - text) : strlen(text);
    if (length == 0) return NO_COMMENT_SCORE;
    char number[32];
    if (length >= sizeof number) length = sizeof number - 1;
    memcpy(number, text, length);
    number[length] = 0;
    int value = clamp_score(atof(number));
    return mover == BLACK ? -value : value;
}

// "+0.35/17 0.5s": the pawn value written before the '/'.
int slash_comment_score(const char* comment) {
    const char* slash = strchr(comment, '/');
    if (!slash) return NO_COMMENT_SCORE;
    const char* start = slash;
    while (start > comment && start[-1] != ' ') start--;
    size_t length = size_t(slash - start);
    if (length < 3) return NO_COMMENT_SCORE;
    char word[64];
    if (length >= sizeof word) length = sizeof word - 1;
    memcpy(word, start, length);
    word[length] = 0;
    if (strstr(word, "-M")) return -MATE_COMMENT_SCORE;
    if (strstr(word, "+M")) return MATE_COMMENT_SCORE;
    // Rounded, so that a value such as 0.29 reads as 29 and not 28.
    return clamp_score(std::lround(atof(word) * 100));
}

}  // namespace

int comment_score(const char* comment, int mover) {
    if (strstr(comment, "book")) return 0;
    const char* eval = strstr(comment, "eval ");
    if (eval) return eval_comment_score(eval + 5, mover);
    return slash_comment_score(comment);
}

namespace {

struct PgnGame {
    GameMove moves[MAX_GAME_MOVES];
    int move_count;
    char fen[FEN_TEXT_SIZE];
    int first_mover;  // side to move at the game's set-up
    int result_kind;
    bool skip;
};

struct PgnScanner {
    int mode;
    FILE* out;
    FILE* extra;
    PgnGame game;
    int games_read;
    int positions_written;
    // Move-text state, kept across lines: comments may span them.
    int comment_depth;
    char comment[COMMENT_SIZE];
    int comment_length;
    bool in_token;
    int token_length;
};

void clear_game(PgnGame& g) {
    g.move_count = 0;
    g.fen[0] = 0;
    g.first_mover = WHITE;
    g.result_kind = RESULT_OTHER;
    g.skip = false;
}

void finish_game(PgnScanner& s) {
    PgnGame& g = s.game;
    if (g.move_count == 0) return;
    s.positions_written +=
        write_game_positions(g.moves, g.move_count, g.fen, g.result_kind, s.mode, s.out, s.extra);
    g.move_count = 0;
    s.in_token = false;
}

// Text between the first pair of double quotes of a tag line.
void quoted_value(const char* line, char* out, size_t size) {
    out[0] = 0;
    const char* open = strchr(line, '"');
    if (!open) return;
    const char* close = strchr(open + 1, '"');
    size_t length = close ? size_t(close - open - 1) : strlen(open + 1);
    if (length >= size) length = size - 1;
    memcpy(out, open + 1, length);
    out[length] = 0;
}

bool has_prefix(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

int fen_side(const char* fen) {
    const char* blank = strchr(fen, ' ');
    while (blank && *blank == ' ') blank++;
    return blank && *blank == 'b' ? BLACK : WHITE;
}

void take_result(PgnScanner& s, const char* line) {
    char value[TAG_TEXT_SIZE];
    quoted_value(line, value, sizeof value);
    PgnGame& g = s.game;
    g.result_kind = strstr(value, "1-0") ? RESULT_WHITE_WON : strstr(value, "0-1") ? RESULT_BLACK_WON : RESULT_OTHER;
    if (g.skip) return;
    s.games_read++;
    if (s.games_read % 100 == 0) {
        printf("game %d\n", s.games_read);
        fflush(stdout);
    }
}

void handle_tag_line(PgnScanner& s, const char* line) {
    finish_game(s);
    PgnGame& g = s.game;
    if (s.mode == 1) {
        fprintf(s.out, "%s\n", line);
        if (has_prefix(line, "[Round ")) fprintf(s.out, "[Tag \"game_%d\"]\n", s.games_read);
    }
    if (has_prefix(line, "[Event ")) {
        clear_game(g);
    } else if (has_prefix(line, "[White ")) {
        g.fen[0] = 0;
        g.first_mover = WHITE;
        g.result_kind = RESULT_OTHER;
    } else if (has_prefix(line, "[Result ")) {
        take_result(s, line);
    } else if (has_prefix(line, "[FEN ")) {
        quoted_value(line, g.fen, sizeof g.fen);
        g.first_mover = fen_side(g.fen);
    }
    if (strstr(line, "unterminated") || strstr(line, "time forfeit") || strstr(line, "abandoned")) g.skip = true;
}

void close_comment(PgnScanner& s) {
    PgnGame& g = s.game;
    s.comment[s.comment_length] = 0;
    if (g.move_count > 0) {
        int mover = (g.first_mover + g.move_count - 1) & 1;
        g.moves[g.move_count - 1].score = int16_t(comment_score(s.comment, mover));
    }
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ends_token(char c) { return c == ' ' || c == 0 || c == '\n' || c == '\r' || c == '\t' || c == '{'; }

void start_token(PgnScanner& s) {
    PgnGame& g = s.game;
    s.comment_length = 0;
    s.token_length = 0;
    s.in_token = g.move_count < MAX_GAME_MOVES;
    if (!s.in_token) return;
    GameMove& m = g.moves[g.move_count++];
    m.text[0] = 0;
    m.score = NO_GAME_SCORE;
}

void add_token_char(PgnScanner& s, char c) {
    GameMove& m = s.game.moves[s.game.move_count - 1];
    if (s.token_length < GAME_MOVE_TEXT_SIZE - 1) {
        m.text[s.token_length++] = c;
        m.text[s.token_length] = 0;
    }
}

void handle_move_char(PgnScanner& s, char c) {
    if (s.in_token && !ends_token(c)) {
        add_token_char(s, c);
        return;
    }
    s.in_token = false;
    if (c == '{') {
        if (s.comment_depth++ == 0) s.comment_length = 0;
    } else if (c == '}') {
        if (s.comment_depth > 0 && --s.comment_depth == 0) close_comment(s);
    } else if (s.comment_depth > 0) {
        if (s.comment_length < COMMENT_SIZE - 1) s.comment[s.comment_length++] = (c == '\n' || c == '\r') ? ' ' : c;
    } else if (is_letter(c)) {
        start_token(s);
        if (s.in_token) add_token_char(s, c);
    }
}

void handle_move_text(PgnScanner& s, const char* chunk) {
    if (s.game.skip || s.game.move_count > MAX_GAME_MOVES - 1 || chunk[0] == 0) return;
    for (const char* p = chunk; *p; p++) handle_move_char(s, *p);
}

void drop_rest_of_line(FILE* in) {
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') { }
}

void skip_byte_order_mark(FILE* in) {
    int a = fgetc(in);
    if (a == 0xEF) {
        int b = fgetc(in), c = fgetc(in);
        if (b == 0xBB && c == 0xBF) return;
    }
    rewind(in);
}

void scan_file(PgnScanner& s, FILE* in) {
    char chunk[PGN_CHUNK_SIZE];
    bool line_start = true;
    while (fgets(chunk, sizeof chunk, in)) {
        bool line_end = strchr(chunk, '\n') != nullptr;
        if (line_start && chunk[0] == '[' && chunk[1] != '%') {
            if (!line_end) drop_rest_of_line(in);
            chunk[strcspn(chunk, "\r\n")] = 0;
            handle_tag_line(s, chunk);
            line_start = true;
            continue;
        }
        // Move text longer than a chunk carries on in the next one.
        handle_move_text(s, chunk);
        line_start = line_end;
    }
    finish_game(s);
}

}  // namespace

void scan_pgn(const char* pgn_file, const char* output_file, int mode) {
    if (!output_file || !output_file[0]) output_file = "tmp.epd";
    FILE* in = fopen(pgn_file, "r");
    FILE* out = fopen(output_file, "w");
    FILE* extra = fopen("tmpX.epd", "w");
    if (!in || !out || !extra) {
        if (in) fclose(in);
        if (out) fclose(out);
        if (extra) fclose(extra);
        return;
    }
    active_settings.Log = 0;

    static PgnScanner scanner;  // the game record is large; keep it off the stack
    memset(&scanner, 0, sizeof scanner);
    scanner.mode = mode;
    scanner.out = out;
    scanner.extra = extra;
    clear_game(scanner.game);

    skip_byte_order_mark(in);
    scan_file(scanner, in);

    fprintf(out, "\n");
    fclose(in);
    fclose(out);
    fclose(extra);
    printf("games= %d, positions= %d\n", scanner.games_read, scanner.positions_written);
    fflush(stdout);
}

// ---------------------------------------------------------------------------
// Replaying a game.

namespace {

struct Replay {
    const GameMove* moves;
    int count;
    int result_kind;
    int first_mover;
    FILE* out;
    FILE* extra;
    int written;
};

int mover_of(const Replay& r, int i) { return (r.first_mover + i) & 1; }

double result_for_side(int result_kind, int side) {
    if (result_kind == RESULT_OTHER) return 0.5;
    int winner = result_kind == RESULT_WHITE_WON ? WHITE : BLACK;
    return winner == side ? 1.0 : 0.0;
}

int score_at(const Replay& r, int i) { return r.moves[i].score; }

// The opponent's own evaluations rise clearly after move i: it was a mistake.
bool looks_like_mistake(const Replay& r, int i) {
    if (!(i > 11 && i < r.count - 10)) return false;
    int d = score_at(r, i - 1);
    if (d < -999 || d > 249 || score_at(r, i + 7) < -999) return false;
    int g = std::abs(d) / 10;
    return score_at(r, i + 1) - d > g + 30 && score_at(r, i + 3) - d > g + 30 && score_at(r, i + 7) - d > g + 50;
}

void append(char* text, size_t size, const char* format, const char* a, const char* b) {
    size_t used = strlen(text);
    if (used < size) snprintf(text + used, size - used, format, a, b);
}

void listing_line(Replay& r, const Position* pos, int i, bool& previous_mistake) {
    constexpr size_t NOTE_SIZE = 512;
    int mover = mover_of(r, i);
    char prefix[16];
    if (mover == WHITE) snprintf(prefix, sizeof prefix, "%3d. ", (i + r.first_mover) / 2 + 1);
    else snprintf(prefix, sizeof prefix, "     ");

    char note[NOTE_SIZE] = "";
    int score = score_at(r, i);
    if (score >= -9999) snprintf(note, sizeof note, "%6.2f", (mover == BLACK ? -score : score) * 0.01);

    char fen[128];
    position_to_fen(pos, fen, 1);
    if (previous_mistake) {
        append(note, sizeof note, " ! %s bm %s;", fen, r.moves[i].text);
        fprintf(r.extra, "%s bm %s;\n", fen, r.moves[i].text);
        r.written++;
    }
    previous_mistake = looks_like_mistake(r, i);
    if (previous_mistake) append(note, sizeof note, " ? %s am %s;", fen, r.moves[i].text);
    fprintf(r.out, "%s %-6s  {%s}\n", prefix, r.moves[i].text, note);
}

void result_position(Replay& r, const Position* pos, int i) {
    int score = score_at(r, i);
    if (!(i > 19 || score != 0) || i > 279 || pos->rule50 > 25) return;
    if (score < -19999 || score > 19999 || side_to_move_in_check(pos)) return;
    char fen[128];
    position_to_fen(pos, fen, 0);
    fprintf(r.out, "%s ce %d; gr %0.1f;\n", fen, score, result_for_side(r.result_kind, pos->side_to_move));
    r.written++;
}

void best_move_position(Replay& r, const Position* pos, int i) {
    if (i > 200 || side_to_move_in_check(pos)) return;
    char fen[128];
    position_to_fen(pos, fen, 1);
    fprintf(r.out, "%s bm %s; ce %d;\n", fen, r.moves[i].text, score_at(r, i));
    r.written++;
}

bool is_rook_pawn_ending(const Position* pos) {
    constexpr int ROOK_UNITS = 5;
    int pawns = popcount(pos->pieces[W_PAWN] | pos->pieces[B_PAWN]);
    return pos->phase_units[WHITE] == ROOK_UNITS && pos->phase_units[BLACK] == ROOK_UNITS && pawns == 1;
}

void rook_ending_position(Replay& r, const Position* pos, int i) {
    if (!is_rook_pawn_ending(pos)) return;
    char fen[128];
    position_to_fen(pos, fen, 1);
    fprintf(r.out, "%s bm %s; ce %d; tune %0.5f;\n", fen, r.moves[i].text, score_at(r, i),
            result_for_side(r.result_kind, pos->side_to_move));
    r.written++;
}

// The lines one replayed move gives in the chosen mode.
void write_move(Replay& r, Position* pos, int mode, int i, bool& previous_mistake) {
    switch (mode) {
    case 1: listing_line(r, pos, i, previous_mistake); break;
    case 2:
        if (i < r.count - 4) result_position(r, pos, i);
        break;
    case 3: best_move_position(r, pos, i); break;
    case 4: rook_ending_position(r, pos, i); break;
    default: break;
    }
}

bool mode_stops_after(int mode, int score) { return mode == 3 && (score > 500 || score < -500); }

}  // namespace

int write_game_positions(const GameMove* moves, int move_count, const char* fen, int result_kind,
                         int mode, FILE* out, FILE* extra) {
    search_control.hash_enabled = 0;
    search_control.noise = 9999;
    Position* pos = game_position();
    set_position(pos, fen && fen[0] ? fen : START_FEN);
    if (move_count > MAX_GAME_MOVES) move_count = MAX_GAME_MOVES;
    Replay r{moves, move_count, result_kind, pos->side_to_move, out, extra, 0};
    if (mode == 2 && move_count <= 4) return 0;
    if (!position_has_both_kings(pos)) return 0;  // a broken FEN tag: nothing to replay

    bool previous_mistake = false;
    for (int i = 0; i < move_count; i++) {
        if (mode == 2 && i >= move_count - 4) break;
        Move m = 0;
        if (parse_move(moves[i].text, &m) != 1) break;
        write_move(r, pos, mode, i, previous_mistake);
        make_move(pos, m);
        if (mode_stops_after(mode, moves[i].score)) break;
    }
    if (mode == 1) fprintf(out, "\n");
    return r.written;
}
