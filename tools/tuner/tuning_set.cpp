// Reading the tuner's training positions.
#include "tuning_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "board/moves.h"
#include "board/thread_data.h"
#include "driver/epd.h"
#include "search/thread_block.h"
#include "train_record.h"

namespace {

constexpr int LINE_SIZE = 1024;
constexpr int CAPTURE_LIST_SIZE = 256;

bool skipped_line(const char* line) {
    return line[0] == 0 || line[0] == ' ' || line[0] == '#' || line[0] == ';' || line[0] == '\n' ||
           line[0] == '\r';
}

// An integer operand; false when the text does not start with one.
bool read_int(const char* text, int* out) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text) return false;
    *out = int(v);
    return true;
}

bool read_real(const char* text, float* out) {
    char* end = nullptr;
    const double v = strtod(text, &end);
    if (end == text) return false;
    *out = float(v);
    return true;
}

// The tune-data writer's score-only form: four position fields, optional
// counters, then "N;" with no opcode.
bool bare_score(const char* line, int* out) {
    const char* p = line;
    int blanks = 0;
    while (*p && *p != '\n' && *p != '\r') {
        if (*p == ' ' && ++blanks == 4) break;
        ++p;
    }
    if (blanks < 4) return false;
    // The last number before the first ';' is the score (counters may come first).
    const char* semicolon = strchr(p, ';');
    if (!semicolon) return false;
    const char* start = semicolon;
    while (start > p && start[-1] == ' ') --start;
    const char* end = start;
    while (start > p && ((start[-1] >= '0' && start[-1] <= '9') || start[-1] == '-')) --start;
    if (start == end) return false;
    for (const char* q = p; q < start; ++q)
        if (*q != ' ' && (*q < '0' || *q > '9')) return false;  // an opcode: not the bare form
    return read_int(start, out);
}

}  // namespace

bool side_in_check(const Position* pos) {
    const int side = pos->side_to_move;
    return square_attacked(pos, pos->king_sq[side], side ^ 1) != 0;
}

bool has_winning_capture(const Position* pos) {
    MoveEntry list[CAPTURE_LIST_SIZE];
    const int side = pos->side_to_move;
    const MoveEntry* end = gen_captures(pos, side, list, 64);
    for (const MoveEntry* m = list; m < end; ++m) {
        const int to = m->move & 63, from = (m->move >> 8) & 63;
        if (!m->captured) continue;  // en passant: an even pawn trade at worst
        if (see(pos, side, from, to) > 0 && is_legal(pos, side, m->move)) return true;
    }
    return false;
}

bool parse_tuning_line(const char* line, ThreadData* scratch, TuningSample* out) {
    if (skipped_line(line)) return false;
    const EpdFields f = read_epd_line(line);
    if (!f.position[0]) return false;

    out->result = NO_RESULT;
    out->score = NO_SCORE;
    float r;
    if (f.gr[0] && read_real(f.gr, &r) && r >= 0.0f && r <= 1.0f) out->result = r;
    int s;
    if ((f.sc[0] && read_int(f.sc, &s)) || (f.ce[0] && read_int(f.ce, &s)) || bare_score(line, &s)) {
        if (s > -32000 && s < 32000) out->score = int16_t(s);
    }
    if (out->result == NO_RESULT && out->score == NO_SCORE) return false;

    set_position(&scratch->pos, f.position);
    out->pos = scratch->pos;
    out->pos.thread = nullptr;
    return out->pos.king_sq[WHITE] < 64 && out->pos.king_sq[BLACK] < 64;
}

namespace {

// The filters every source applies; true when the sample is kept.
bool keep_sample(const ReadOptions& options, ThreadData* scratch, TuningSample* sample, ReadCounts* counts) {
    if (sample->score != NO_SCORE && (sample->score > options.score_limit || sample->score < -options.score_limit))
        sample->score = NO_SCORE;
    if (sample->result == NO_RESULT && sample->score == NO_SCORE) {
        ++counts->no_target;
        return false;
    }
    if (side_in_check(&scratch->pos)) {
        ++counts->in_check;
        return false;
    }
    if (options.quiet_only && has_winning_capture(&scratch->pos)) {
        ++counts->not_quiet;
        return false;
    }
    return true;
}

bool full(const ReadOptions& options, const ReadCounts* counts) {
    return options.max_positions > 0 && counts->kept >= options.max_positions;
}

bool ends_with(const char* s, const char* tail) {
    const size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void read_records(const std::vector<TrainRecord>& records, const ReadOptions& options, ThreadData* scratch,
                  std::vector<TuningSample>* out, ReadCounts* counts) {
    char fen[128];
    TuningSample sample;
    for (const TrainRecord& r : records) {
        if (full(options, counts)) return;
        ++counts->lines;
        if (!record_to_fen(r, fen)) {
            ++counts->unreadable;
            continue;
        }
        set_position(&scratch->pos, fen);
        sample.pos = scratch->pos;
        sample.pos.thread = nullptr;
        sample.result = r.result == RESULT_WIN ? 1.0f : r.result == RESULT_DRAW ? 0.5f : 0.0f;
        sample.score = r.score;
        if (!keep_sample(options, scratch, &sample, counts)) continue;
        out->push_back(sample);
        ++counts->kept;
    }
}

}  // namespace

bool read_record_source(const char* path, const ReadOptions& options, std::vector<TuningSample>* out,
                        ReadCounts* counts) {
    std::vector<std::string> files;
    if (is_directory(path)) files = record_files_in(path);
    else files.push_back(path);
    if (files.empty()) return false;
    ThreadData* scratch = alloc_thread_data();
    if (!scratch) return false;
    bool any = false;
    std::vector<TrainRecord> records;
    for (const std::string& file : files) {
        records.clear();
        if (!read_record_file(file, &records)) continue;
        any = true;
        read_records(records, options, scratch, out, counts);
    }
    free_thread_data(scratch);
    return any;
}

bool read_training_source(const char* path, const ReadOptions& options, std::vector<TuningSample>* out,
                          ReadCounts* counts) {
    if (is_directory(path) || ends_with(path, ".bin")) return read_record_source(path, options, out, counts);
    return read_tuning_file(path, options, out, counts);
}

bool read_tuning_file(const char* path, const ReadOptions& options, std::vector<TuningSample>* out,
                      ReadCounts* counts) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    ThreadData* scratch = alloc_thread_data();
    if (!scratch) {
        fclose(f);
        return false;
    }
    char line[LINE_SIZE];
    TuningSample sample;
    while (fgets(line, sizeof line, f)) {
        if (full(options, counts)) break;
        ++counts->lines;
        if (skipped_line(line)) continue;
        if (!parse_tuning_line(line, scratch, &sample)) {
            ++counts->unreadable;
            continue;
        }
        if (!keep_sample(options, scratch, &sample, counts)) continue;
        out->push_back(sample);
        ++counts->kept;
    }
    free_thread_data(scratch);
    fclose(f);
    return true;
}
