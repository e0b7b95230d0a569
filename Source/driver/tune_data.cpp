// Tuning data: every position of an EPD file searched with the hand-crafted
// evaluation and written back with the search score, in mode 1 at the end
// of the principal variation.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/epd.h"
#include "driver/settings.h"
#include "driver/tool_search.h"
#include "driver/tools.h"
#include "driver/uci.h"
#include "base/search_control.h"
#include "search/timeman.h"
#include "tablebase/syzygy.h"

namespace {

constexpr int TUNE_LINE_SIZE = 254;
constexpr int NO_CE = -9999;
constexpr int POLL_INTERVAL = 256;
constexpr int PROGRESS_INTERVAL = 4096;
constexpr const char* TABLEBASE_PATHS = "C:\\Chess\\Syzygy;C:\\Chess\\Syzygy\\6-Piece";

// Root tablebase results (WDL).
constexpr int TB_LOSS = 0, TB_DRAW = 2, TB_WIN = 4;

struct TuneLine {
    EpdFields fields;
    bool has_ce;
    bool has_gr;
    int ce;
    double r;
};

// A labelled result that the recorded evaluation contradicts is noise.
bool ce_disagrees_with_result(double r, double p) {
    if (r == 1.0) return p < 0.3;
    if (r == 0.0) return p > 0.7;
    if (r == 0.5) return p < 0.15 || p > 0.85;
    return false;
}

bool score_disagrees_with_result(double r, double p) {
    if (r < 0.5) return p > 0.85;
    return p < 0.15 || (r == 0.5 && p > 0.85);
}

int adjust_by_tablebase(int score) {
    switch (search_control.root_tb_result) {
    case TB_WIN: return score < 9800 ? 9800 : score;
    case TB_LOSS: return score > -9800 ? -9800 : score;
    case TB_DRAW: return 0;
    default: return score;
    }
}

void search_position(int count) {
    auto& sc = search_control;
    prepare_search();
    start_tool_search();
    wait_for_tool_search(sc.depth_limit > 2, false);
    if (count % POLL_INTERVAL == 0) {
        time_check();
        poll_input();
    }
    sc.search_state = STATE_IDLE;
}

// Plays the principal variation on the game position and returns how many
// of its moves were made, for the FEN at its end.
int play_principal_variation(Position* pos) {
    int made = 0;
    for (int i = 1; i < MAX_PLY && search_control.result_pv[i] != 0; i++) {
        Move m = search_control.result_pv[i];
        if (!move_is_playable(pos, m)) break;
        make_move(pos, m);
        made++;
    }
    return made;
}

void write_mode1(FILE* out, Position* pos, const TuneLine& t, int score) {
    int made = play_principal_variation(pos);
    char fen[128];
    position_to_fen(pos, fen, 0);
    for (int i = 0; i < made; i++) unmake_move(pos);
    int ce = t.ce;
    double r = t.r;
    if (made & 1) {
        ce = -ce;
        score = -score;
        r = 1 - r;
    }
    if (t.has_gr) fprintf(out, "%s ce %d; sc %d; gr %0.1f;\n", fen, ce, score, r);
    else if (t.has_ce) fprintf(out, "%s ce %d;\n", fen, ce);
    else fprintf(out, "%s %d;\n", fen, score);
}

void write_mode2(FILE* out, const TuneLine& t, int score) {
    if (t.has_gr) fprintf(out, "%s ce %d; sc %d; gr %0.1f;\n", t.fields.position, t.ce, score, t.r);
    else fprintf(out, "%s sc %d;\n", t.fields.position, score);
}

TuneLine read_tune_line(const char* line) {
    TuneLine t;
    t.fields = read_epd_line(line);
    t.has_ce = t.fields.ce[0] != 0;
    t.has_gr = t.fields.gr[0] != 0;
    t.ce = t.has_ce ? atoi(t.fields.ce) : NO_CE;
    t.r = atof(t.fields.gr);
    return t;
}

bool skipped_line(const char* line) { return line[0] == ' ' || line[0] == '#' || line[0] == ';'; }

void prepare_tool_settings(int mode) {
    search_control.noise = 99999;
    search_control.use_nn_eval = 0;
    if (search_control.depth_limit < 3) search_control.hash_enabled = 0;
    if (mode == 2) {
        snprintf(active_settings.SyzygyPath, sizeof active_settings.SyzygyPath, "%s", TABLEBASE_PATHS);
        syzygy_init(active_settings.SyzygyPath);
    }
}

}  // namespace

void make_tune_data(const char* input_file, const char* output_file, int mode) {
    if (!output_file || !output_file[0]) output_file = "tune_new.epd";
    if (strcmp(input_file, output_file) == 0) return;
    FILE* in = fopen(input_file, "r");
    FILE* out = in ? fopen(output_file, "w") : nullptr;
    if (!in || !out) {
        if (in) fclose(in);
        return;
    }
    send_linef("Creating file %s", output_file);
    prepare_tool_settings(mode);

    auto& sc = search_control;
    Position* pos = game_position();
    int count = 0, written = 0;
    char line[TUNE_LINE_SIZE];
    while (fgets(line, sizeof line, in)) {
        if (!strchr(line, '\n')) {  // drop the rest of an over-long line
            int c;
            while ((c = fgetc(in)) != EOF && c != '\n') { }
        }
        line[strcspn(line, "\r\n")] = 0;
        if (skipped_line(line)) continue;
        TuneLine t = read_tune_line(line);
        if (t.has_ce && t.has_gr && ce_disagrees_with_result(t.r, win_probability(t.ce))) continue;
        set_position(pos, t.fields.position);
        if (!position_has_both_kings(pos) || side_to_move_in_check(pos)) continue;
        count++;

        search_position(count);
        int score = adjust_by_tablebase(sc.result_score);
        if (t.has_gr && score_disagrees_with_result(t.r, win_probability(score))) {
            if (sc.quit_requested) break;
            continue;
        }

        if (mode == 2) write_mode2(out, t, score);
        else write_mode1(out, pos, t, score);
        if (written++ % PROGRESS_INTERVAL == 0) {
            printf(" n= %d\n", count);
            fflush(stdout);
        }
        if (sc.quit_requested) break;
    }
    fclose(in);
    fclose(out);
}
