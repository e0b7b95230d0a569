// Building the evaluation parameter table: layout, built-in values,
// "params.txt" and the personality scales.
#include "eval/params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "eval/param_table.h"
#include "base/search_control.h"

ParamTable param_table;

namespace {

constexpr int PARAMS_LINE_MAX = 253;
constexpr int HALF_LIMIT = 32767;  // each packed half is a signed 16-bit value
constexpr const char* PARAMS_FILE = "params.txt";

int32_t pack(int mg, int eg) { return int32_t(mg + 65536 * eg); }

// Round half away from zero, in float, as the packed halves always were.
int round_half(float x) {
    return int(x + (x >= 0.0f ? 0.49999997f : -0.49999997f));
}

// Personality groups: each pattern scales every entry whose name contains it.
// Because matching is by substring, "_outpost" patterns also hit the
// "_outpost_atk" entries, which are then scaled a second time by their own.
struct ScaleGroup {
    const char* patterns[6];
};

constexpr ScaleGroup SCALE_GROUPS[PERSONALITY_GROUPS] = {
    {{"mtl_pawn"}},
    {{"mtl_knight"}},
    {{"mtl_bishop"}},
    {{"mtl_rook"}},
    {{"mtl_queen"}},
    {{"knight_mobility", "knight_outpost", "knight_outpost_atk", "PST_N1", "PST_N2"}},
    {{"bishop_mobility", "bishop_mob2", "bishop_outpost", "bishop_outpost_atk", "PST_B1", "PST_B2"}},
    {{"rook_mobility", "rook_mob2", "PST_R1", "PST_R2"}},
    {{"queen_mobility", "PST_Q1", "PST_Q2"}},
    {{"PST_P1", "PST_P2", "PST_CP", "PST_DP"}},
    {{"ppawn_base", "ppawn_mobile", "ppawn_free", "candidate_passer"}},
    {{"king_danger", "enemy_checks"}},
    {{"hung_pawn", "attacked_pawn", "hung_minor", "attacked_minor", "hung_major", "pinned_piece"}},
};

void scale_entry(EvalParam& p, int mg_percent, int eg_percent) {
    p.mg = float(double(p.mg) * mg_percent * 0.01);
    p.eg = float(double(p.eg) * eg_percent * 0.01);
    p.packed = pack(round_half(p.mg), round_half(p.eg));
}

// A decimal integer with optional leading blanks and sign; reading stops at
// the first non-digit. False when the token holds no digit at all.
bool read_number(const char* token, int* out) {
    const char* s = token;
    while (*s == ' ' || *s == '\t') ++s;
    int sign = 1;
    if (*s == '-' || *s == '+') {
        if (*s == '-') sign = -1;
        ++s;
    }
    if (*s < '0' || *s > '9') return false;
    long value = 0;
    while (*s >= '0' && *s <= '9' && value <= HALF_LIMIT + 1L) value = value * 10 + (*s++ - '0');
    value *= sign;
    if (value > HALF_LIMIT || value < -HALF_LIMIT) return false;
    *out = int(value);
    return true;
}

// Splits at '(', ')', ',', '"' and line ends; empty pieces are dropped.
int split_tokens(char* line, char** tokens, int max_tokens) {
    int n = 0;
    char* save = nullptr;
    for (char* t = strtok_r(line, "(),\"\r\n", &save); t && n < max_tokens;
         t = strtok_r(nullptr, "(),\"\r\n", &save))
        tokens[n++] = t;
    return n;
}

// Cuts blanks off both ends of a name in place.
char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    char* end = s + strlen(s);
    while (end > s && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
    return s;
}

bool blank_line(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

// Reads one "params.txt" line: bare "name, mg, eg" or fset("name", mg, eg).
// Returns false (and stores nothing) for a line that does not have that form.
bool parse_params_line(char* line, char** name, int* mg, int* eg) {
    char* tokens[8];
    const int n = split_tokens(line, tokens, 8);
    int at = 0;
    if (n > 0 && strstr(tokens[0], "fset")) at = 1;
    if (n < at + 3) return false;
    *name = trim(tokens[at]);
    if (!**name || strlen(*name) >= PARAM_NAME_SIZE || strchr(*name, ' ')) return false;
    return read_number(tokens[at + 1], mg) && read_number(tokens[at + 2], eg);
}

void refuse_line(int number, const char* text) {
    printf("%sparams.txt line %d refused: %s\n",
           search_control.uci_mode ? "info string " : "", number, text);
}

}  // namespace

void define_params() {
    memset(&param_table, 0, sizeof(param_table));
    int at = 0;
    for (int r = 0; r < param_run_count; ++r) {
        const ParamRun& run = param_runs[r];
        if (run.binding) param_table.terms.*run.binding = &param_table.entry[at];
        for (int k = 0; k < run.length; ++k, ++at)
            snprintf(param_table.entry[at].name, PARAM_NAME_SIZE, "%s", run.name);
    }
    param_table.count = at;
    param_table.position = 0;
}

int register_param(const char* name, int mg, int eg) {
    if (strcmp(name, "mtl_pawn") == 0) param_table.position = 0;
    const int at = param_table.position;
    if (at < 0 || at >= param_table.count) return 0;
    EvalParam& p = param_table.entry[at];
    if (strcmp(name, p.name) != 0) printf("error %s  %s\n", name, p.name);
    p.packed = pack(mg, eg);
    p.mg = float(mg);
    p.eg = float(eg);
    param_table.position = at + 1;
    return 1;
}

void load_tuned_defaults() {
    for (int r = 0; r < param_run_count; ++r) {
        const ParamRun& run = param_runs[r];
        for (int k = 0; k < run.length; ++k) register_param(run.name, run.mg[k], run.eg[k]);
    }
}

void load_params_from(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[PARAMS_LINE_MAX + 2];
    int number = 0;
    while (fgets(line, sizeof line, f)) {
        ++number;
        const size_t len = strlen(line);
        if (len && line[len - 1] != '\n') {
            // Longer than a line may be: keep the first part, drop the rest.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') { }
        }
        line[strcspn(line, "\r\n")] = 0;
        if (blank_line(line)) continue;

        char copy[sizeof line];
        memcpy(copy, line, sizeof line);
        char* name;
        int mg, eg;
        if (!parse_params_line(copy, &name, &mg, &eg)) {
            refuse_line(number, line);
            continue;
        }
        // Past the end (a file that does not start at mtl_pawn, or one longer
        // than the table) there is no entry to set.
        const bool resets = strcmp(name, "mtl_pawn") == 0;
        if (!resets && param_table.position >= param_table.count) {
            refuse_line(number, line);
            continue;
        }
        register_param(name, mg, eg);
    }
    fclose(f);
}

void load_params_file() { load_params_from(PARAMS_FILE); }

void apply_scales() {
    for (int g = 0; g < PERSONALITY_GROUPS; ++g) {
        const int mg_percent = active_settings.personality[g][0];
        const int eg_percent = active_settings.personality[g][1];
        for (const char* pattern : SCALE_GROUPS[g].patterns) {
            if (!pattern) break;
            for (int i = 0; i < param_table.count; ++i)
                if (strstr(param_table.entry[i].name, pattern))
                    scale_entry(param_table.entry[i], mg_percent, eg_percent);
        }
    }
}

void build_eval_params() {
    define_params();
    load_tuned_defaults();
    load_params_file();
    apply_scales();
}

int find_param(const char* name) {
    for (int i = 0; i < param_table.count; ++i)
        if (strcmp(param_table.entry[i].name, name) == 0) return i;
    return -1;
}
