// EPD test suites: the line reader and the analysis run mode, which searches
// every position and scores the answers against bm, am and c0.
#include "driver/epd.h"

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
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace {

constexpr int EPD_LINE_SIZE = 512;
constexpr int POSITION_FIELD_COUNT = 4;

void copy_field(char* dst, const char* begin, size_t length) {
    if (length > size_t(EPD_FIELD_SIZE - 1)) length = EPD_FIELD_SIZE - 1;
    memcpy(dst, begin, length);
    dst[length] = 0;
}

char* operand_slot(EpdFields& f, const char* opcode, size_t length) {
    if (length != 2) return nullptr;
    static const char* const names[] = {"bm", "am", "ce", "sc", "gr", "id", "c0"};
    char* slots[] = {f.bm, f.am, f.ce, f.sc, f.gr, f.id, f.c0};
    for (int i = 0; i < 7; i++)
        if (strncmp(opcode, names[i], 2) == 0) return slots[i];
    return nullptr;
}

bool is_line_end(char c) { return c == 0 || c == '\n' || c == '\r'; }

// Operand text between begin and end with every blank dropped.
void copy_without_blanks(char* dst, const char* begin, const char* end) {
    int n = 0;
    for (const char* p = begin; p < end && n < EPD_FIELD_SIZE - 1; p++)
        if (*p != ' ') dst[n++] = *p;
    dst[n] = 0;
}

}  // namespace

double win_probability(int score) { return 1.0 / (1.0 + std::exp(-0.006 * score)); }

EpdFields read_epd_line(const char* line) {
    EpdFields f;
    memset(&f, 0, sizeof f);

    // The first four fields, up to the fourth blank.
    const char* p = line;
    int blanks = 0;
    while (!is_line_end(*p)) {
        if (*p == ' ' && ++blanks == POSITION_FIELD_COUNT) break;
        p++;
    }
    copy_field(f.position, line, size_t(p - line));

    // Optional move counters.
    while (*p == ' ' || (*p >= '0' && *p <= '9')) p++;

    // Operations, each ended by ';'.
    while (!is_line_end(*p)) {
        const char* opcode = p;
        while (!is_line_end(*p) && *p != ' ' && *p != ';') p++;
        size_t opcode_length = size_t(p - opcode);
        const char* operand = p;
        while (!is_line_end(*p) && *p != ';') p++;
        if (*p != ';') break;  // an operation without its ';' is dropped
        char* slot = operand_slot(f, opcode, opcode_length);
        if (slot) copy_without_blanks(slot, operand, p);
        p++;
        while (*p == ' ') p++;
    }
    return f;
}

namespace {

struct EpdTotals {
    int positions = 0;
    int correct = 0;
    double nodes = 0;
    double seconds = 0;
    double depth_sum = 0;
    double branching_sum = 0;
    int points_earned = 0;
    int points_possible = 0;
};

bool is_separator(char c, const char* separators) { return c != 0 && strchr(separators, c) != nullptr; }

// Calls visit for each non-empty part of text between separator characters.
template <typename Visit>
void for_each_part(const char* text, const char* separators, Visit visit) {
    char part[EPD_FIELD_SIZE];
    const char* p = text;
    while (*p) {
        while (is_separator(*p, separators)) p++;
        int n = 0;
        while (*p && !is_separator(*p, separators)) {
            if (n < EPD_FIELD_SIZE - 1) part[n++] = *p;
            p++;
        }
        part[n] = 0;
        if (n > 0) visit(part);
    }
}

bool reads_as(const char* text, Move best) {
    Move m = 0;
    return best != 0 && parse_move(text, &m) == 1 && m == best;
}

// One correct answer at most per position, however many alternatives match.
bool answer_is_correct(const EpdFields& f, Move best) {
    if (f.bm[0]) {
        bool found = false;
        for_each_part(f.bm, " ,;\"\n", [&](const char* part) { found = found || reads_as(part, best); });
        return found;
    }
    if (f.am[0]) {
        Move m = 0;
        return parse_move(f.am, &m) == 1 && m != best;
    }
    return false;
}

void add_c0_points(const EpdFields& f, Move best, EpdTotals& totals) {
    if (!strchr(f.c0, '=')) return;
    const char* text = f.c0;
    while (*text == ' ' || *text == '"') text++;
    int maximum = 0;
    for_each_part(text, ", \"\n", [&](const char* part) {
        char move_text[EPD_FIELD_SIZE];
        const char* eq = strchr(part, '=');
        if (!eq) return;
        int points = atoi(eq + 1);
        if (points > maximum) maximum = points;
        size_t length = size_t(eq - part);
        memcpy(move_text, part, length);
        move_text[length] = 0;
        if (reads_as(move_text, best)) totals.points_earned += points;
    });
    totals.points_possible += maximum;
}

void strip_line_end(char* line) { line[strcspn(line, "\r\n")] = 0; }

void write_result_line(FILE* out, const EpdFields& f, const char* line, Move best, int score) {
    if (f.gr[0]) {
        fprintf(out, "%s sc %d;\n", line, score);
    } else {
        fprintf(out, "%s bm %s%s; ce %d;\n", f.position, square_names[move_from(best)],
                square_names[move_to(best)], score);
    }
}

void report_position(const EpdTotals& totals, const char* line) {
    send_linef("pos= %d", totals.positions);
    send_line(line);
    print_board(game_position());
}

void report_search(Move best) {
    auto& sc = search_control;
    report_info(0, 1, sc.result_depth, sc.result_score, sc.result_pv);
    char text[16];
    move_to_text(game_position(), game_position()->side_to_move, best, text);
    double nodes = double(sc.totals.nodes);
    send_linef("move= %s, time= %0.3f, score= %d, nodes= %0.0f, %0.0fK nps\n", text, sc.elapsed,
               sc.result_score, nodes, nodes / (sc.elapsed + 0.001) / 1000);
}

// Searches one suite line; false when a quit arrived during the search.
bool analyse_line(const char* line, FILE* out, EpdTotals& totals) {
    auto& sc = search_control;
    EpdFields f = read_epd_line(line);
    Position* pos = game_position();
    set_position(pos, f.position);
    if (!position_has_both_kings(pos)) return true;  // nothing a search can answer
    totals.positions++;
    bool verbose = sc.noise != 9999;
    if (verbose) report_position(totals, line);
    if (sc.hash_enabled && tt_entry_count() > 0) tt_clear();

    prepare_search();
    start_tool_search();
    wait_for_tool_search(sc.depth_limit > 2, true);
    bool quit = sc.quit_requested.load() != 0;
    sc.search_state = STATE_IDLE;
    update_elapsed();

    Move best = sc.result_pv[1];
    if (answer_is_correct(f, best)) totals.correct++;
    add_c0_points(f, best, totals);
    if (verbose) report_search(best);
    if (best != 0) write_result_line(out, f, line, best, sc.result_score);

    totals.nodes += double(sc.totals.nodes);
    totals.seconds += sc.elapsed;
    totals.depth_sum += sc.result_depth;
    totals.branching_sum += effective_branching_factor();
    return !quit;
}

bool skipped_line(const char* line) {
    return line[0] == ' ' || line[0] == '#' || line[0] == ';' || strlen(line) < 10;
}

void write_summary(const EpdTotals& t) {
    double n = t.positions > 0 ? t.positions : 1;
    bool any = t.positions > 0;
    send_linef("%d / %d correct best moves", t.correct, t.positions);
    send_linef("total nodes= %0.0f", t.nodes);
    send_linef("total time= %0.2f seconds", t.seconds);
    send_linef("avg depth= %0.1f", any ? t.depth_sum / n : 0.0);
    send_linef("avg nodes= %0.1f", any ? t.nodes / n : 0.0);
    send_linef("node_rate= %0.0f", t.nodes / (0.001 + t.seconds));
    send_linef("avg bf= %0.2f", any ? t.branching_sum / n : 0.0);
    send_linef("score= %d / %d", t.points_earned, t.points_possible);
    send_line("");
}

}  // namespace

void run_epd_analysis(const char* input_file, const char* output_file) {
    if (!output_file || !output_file[0]) output_file = "analysis.epd";
    FILE* in = fopen(input_file, "r");
    FILE* out = in ? fopen(output_file, "w") : nullptr;
    if (!in || !out) {
        if (in) fclose(in);
        return;
    }
    send_linef("Analyzing %s...", input_file);
    if (search_control.depth_limit <= 3) search_control.hash_enabled = 0;

    EpdTotals totals;
    char line[EPD_LINE_SIZE];
    while (fgets(line, sizeof line, in)) {
        bool complete = strchr(line, '\n') != nullptr;
        strip_line_end(line);
        if (!complete) {  // drop the rest of an over-long line
            int c;
            while ((c = fgetc(in)) != EOF && c != '\n') { }
        }
        if (skipped_line(line)) continue;
        if (!analyse_line(line, out, totals)) break;
    }
    write_summary(totals);
    fclose(in);
    fclose(out);
}
