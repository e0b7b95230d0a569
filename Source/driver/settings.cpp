#include "driver/settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "driver/uci.h"
#include "driver/uci_parse.h"
#include "eval/eval.h"
#include "eval/network.h"
#include "base/search_control.h"
#include "search/tt.h"
#include "search/tunable.h"
#include "tablebase/syzygy.h"

namespace {

constexpr int TT_ENTRIES_PER_MB = 65536;
constexpr int CONFIG_LINE_LENGTH = 254;
constexpr int MIN_CONFIG_LINE = 4;   // shorter lines (line feed included) hold no option
constexpr int MAX_CONFIG_NESTING = 16;

// Files being read right now, outermost first: a file that names one of them
// again would be read without end.
char config_chain[MAX_CONFIG_NESTING][PATH_LENGTH + 1];
int config_depth = 0;

bool engine_idle() { return search_control.search_state.load() == STATE_IDLE; }

int parse_int(const char* value) {
    long v = strtol(value, nullptr, 10);  // not a number: 0
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool parse_check(const char* value) { return strstr(value, "true") != nullptr; }

int allocated_hash_mb() { return int(tt_entry_count() / TT_ENTRIES_PER_MB); }

void reply_number(const char* name, int value) { send_linef("info string %s set to %d", name, value); }

void reply_text(const char* name, const char* value) { send_linef("info string %s set to '%s'", name, value); }

// A spin option: clamp, store, reply.
template <typename Field>
void set_spin(const char* name, const char* value, Field* field, int lo, int hi) {
    int v = clamp(parse_int(value), lo, hi);
    *field = Field(v);
    reply_number(name, v);
}

void set_check(const char* name, const char* value, int16_t* field) {
    *field = parse_check(value) ? 1 : 0;
    reply_number(name, *field);
}

void set_hash(const char* value) {
    int mb = clamp(parse_int(value), 0, MAX_HASH_MB);
    active_settings.Hash = mb;
    reply_number("Hash", mb);
    if (mb == allocated_hash_mb()) return;
    // A table that comes back after a size of 0 must be cleared and used again.
    if (allocated_hash_mb() == 0 && mb > 0) search_control.hash_enabled = 1;
    if (!tt_allocate()) exit(-1);
}

void set_threads(const char* value) {
    int n = clamp(parse_int(value), 1, MAX_THREADS);
    active_settings.Threads = int16_t(n);
    reply_number("Threads", n);
    if (n != search_control.threads_in_use) search_control.threads_in_use = int16_t(n);
}

void set_log(const char* value) {
    set_check("Log", value, &active_settings.Log);
    if (active_settings.Log && log_file == nullptr) open_log_file();
}

void clear_hash() {
    if (search_control.hash_enabled && tt_entry_count() > 0) tt_clear();
    send_line("info string Hash table cleared");
}

bool being_read(const char* file_name) {
    for (int i = 0; i < config_depth; i++)
        if (strcmp(config_chain[i], file_name) == 0) return true;
    return false;
}

}  // namespace

bool parse_config_line(char* line, char* name, char* value) {
    if (strlen(line) < size_t(MIN_CONFIG_LINE)) return false;
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "#")] = 0;
    char* eq = strchr(line, '=');
    if (eq == nullptr) return false;
    char* name_end = eq;
    while (name_end > line && name_end[-1] == ' ') name_end--;
    *name_end = 0;
    copy_text(name, line, OPTION_NAME_LENGTH);
    const char* v = eq + 1;
    while (*v == ' ') v++;
    copy_text(value, v, OPTION_VALUE_LENGTH);
    return true;
}

void copy_text(char* field, const char* text, int capacity) {
    size_t n = strnlen(text, size_t(capacity));
    memcpy(field, text, n);
    field[n] = 0;
}

void set_default_settings(EngineSettings* s) {
    memset(s, 0, sizeof *s);
    s->eval_params_dirty = 0;
    s->Hash = 64;
    s->Threads = 1;
    s->MoveOverhead = 50;
    s->Ponder = 1;
    s->MultiPV = 1;
    s->UCI_LimitStrength = 0;
    s->UCI_Elo = 0;
    s->Log = 0;
    s->OwnBook = 0;
    s->OwnBook_Variety = 25;
    s->OwnBook_Depth = 24;
    s->OwnBook2_Depth = 0;
    s->eval_variety = 0;
    copy_text(s->NN_File, "embedded", NN_FILE_LENGTH);
    s->syzygy_probe_depth = 0;
    s->SyzygyProbeDepth6 = 1;
    s->Contempt = 0;
    s->contempt2 = 15;
    s->Selectivity = 100;
    s->SEP_depth = 8;
    s->SEP_step = 75;
    s->NMP_depth = 3;
    s->FP_depth = 8;
    s->FP_step = 100;
    s->LMP_depth = 8;
    s->LMP_step = 3;
    s->LMR_depth = 3;
    for (auto& pair : s->personality) pair[0] = pair[1] = 100;
}

void set_option(const char* name, const char* value) {
    EngineSettings& a = active_settings;
    bool idle = engine_idle();
    if (strcmp(name, "ConfigFilePath") == 0) {
        if (!idle) return;
        copy_text(a.ConfigFilePath, value, PATH_LENGTH);
        reply_text(name, a.ConfigFilePath);
        load_config_file();
    } else if (strcmp(name, "Hash") == 0) {
        if (idle) set_hash(value);
    } else if (strcmp(name, "Threads") == 0) {
        if (idle) set_threads(value);
    } else if (strcmp(name, "MoveOverhead") == 0) {
        set_spin(name, value, &a.MoveOverhead, 0, 5000);
    } else if (strcmp(name, "Ponder") == 0) {
        set_check(name, value, &a.Ponder);
    } else if (strcmp(name, "Contempt") == 0) {
        set_spin(name, value, &a.Contempt, -150, 150);
    } else if (strcmp(name, "Selectivity") == 0) {
        set_spin(name, value, &a.Selectivity, 0, 200);
    } else if (strcmp(name, "MultiPV") == 0) {
        set_spin(name, value, &a.MultiPV, 1, 255);
    } else if (strcmp(name, "NN_File") == 0) {
        // The network is replaced wholesale; a running search still reads it.
        if (!idle) return;
        copy_text(a.NN_File, value, NN_FILE_LENGTH);
        reply_text(name, a.NN_File);
        load_network();
    } else if (strcmp(name, "Use_NN_eval") == 0) {
        uint8_t use_nn = parse_check(value) ? 1 : 0;
        if (use_nn != search_control.use_nn_eval) {
            // Cached scores of the other evaluator must never answer; a running
            // search owns its caches, so they are emptied before the next one.
            if (idle) clear_eval_caches();
            else search_control.eval_caches_stale = 1;
        }
        search_control.use_nn_eval = use_nn;
        reply_number(name, search_control.use_nn_eval);
    } else if (strcmp(name, "OwnBook") == 0) {
        set_check(name, value, &a.OwnBook);
    } else if (strcmp(name, "OwnBook_File") == 0) {
        copy_text(a.OwnBook_File, value, PATH_LENGTH);
        reply_text(name, a.OwnBook_File);
    } else if (strcmp(name, "OwnBook2_File") == 0) {
        copy_text(a.OwnBook2_File, value, PATH_LENGTH);
        reply_text(name, a.OwnBook2_File);
    } else if (strcmp(name, "OwnBook_Variety") == 0) {
        set_spin(name, value, &a.OwnBook_Variety, 0, 100);
    } else if (strcmp(name, "OwnBook_Depth") == 0) {
        set_spin(name, value, &a.OwnBook_Depth, 0, 60);
    } else if (strcmp(name, "OwnBook2_Depth") == 0) {
        set_spin(name, value, &a.OwnBook2_Depth, 0, 60);
    } else if (strcmp(name, "Log") == 0) {
        set_log(value);
    } else if (strcmp(name, "Clear_Hash") == 0) {
        if (idle) clear_hash();
    } else if (strcmp(name, "SyzygyPath") == 0) {
        // The tables are unmapped and mapped anew: never under a running search.
        if (!idle) return;
        copy_text(a.SyzygyPath, value, PATH_LENGTH);
        reply_text(name, a.SyzygyPath);
        syzygy_init(a.SyzygyPath);
    } else if (strcmp(name, "SyzygyProbeDepth6") == 0) {
        set_spin(name, value, &a.SyzygyProbeDepth6, -5, 100);
    } else if (strcmp(name, "UCI_LimitStrength") == 0) {
        set_check(name, value, &a.UCI_LimitStrength);
    } else if (strcmp(name, "UCI_Elo") == 0) {
        set_spin(name, value, &a.UCI_Elo, 1500, 3300);
    } else if (strcmp(name, "UCI_ShowWDL") == 0) {
        set_check(name, value, &a.UCI_ShowWDL);
    } else if (strcmp(name, "UCI_Chess960") == 0) {
        search_control.chess960 = parse_check(value) ? 1 : 0;
        reply_number(name, search_control.chess960);
    }
#ifdef ORLO_TUNE
    else if (set_tunable(name, parse_int(value))) {
        reply_number(name, parse_int(value));
    }
#endif
}

void load_config_file() {
    char file_name[PATH_LENGTH + 1];
    copy_text(file_name, active_settings.ConfigFilePath, PATH_LENGTH);
    if (config_depth >= MAX_CONFIG_NESTING || being_read(file_name)) return;
    // Only a plain file: a device never ends and a pipe would block the engine.
    struct stat info;
    if (stat(file_name, &info) != 0 || !S_ISREG(info.st_mode)) return;
    FILE* f = fopen(file_name, "r");
    if (f == nullptr) return;
    send_linef("info string loading parameters from %s", file_name);
    copy_text(config_chain[config_depth++], file_name, PATH_LENGTH);

    char line[CONFIG_LINE_LENGTH + 1];
    char name[OPTION_NAME_LENGTH + 1];
    char value[OPTION_VALUE_LENGTH + 1];
    while (fgets(line, sizeof line, f) != nullptr) {
        // The tail of an over-long line is dropped, not read as a line of its own.
        if (strchr(line, '\n') == nullptr) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') { }
        }
        if (parse_config_line(line, name, value)) set_option(name, value);
    }
    fclose(f);
    config_depth--;
    active_settings.eval_params_dirty = 1;
    default_settings = active_settings;
}

namespace {

void send_spin(const char* name, int def, int lo, int hi) {
    send_linef("option name %s type spin default %d min %d max %d", name, def, lo, hi);
}

void send_check(const char* name, int on) {
    send_linef("option name %s type check default %s", name, on ? "true" : "false");
}

}  // namespace

void send_option_lines() {
    EngineSettings& d = default_settings;
    int max_elo = int(search_control.max_elo);
    if (d.UCI_Elo == 0) d.UCI_Elo = int16_t(max_elo);
    send_linef("option name ConfigFilePath type string default %s", d.ConfigFilePath);
    send_spin("Hash", d.Hash, 0, MAX_HASH_MB);
    send_spin("Threads", d.Threads, 1, MAX_THREADS);
    send_line("option name Clear_Hash type button");
    send_linef("option name NN_File type string default %s", active_settings.NN_File);
    send_check("Use_NN_eval", search_control.use_nn_eval);
    send_check("OwnBook", d.OwnBook);
    send_linef("option name OwnBook_File type string default %s", d.OwnBook_File);
    send_spin("OwnBook_Depth", d.OwnBook_Depth, 0, 60);
    send_linef("option name OwnBook2_File type string default %s", d.OwnBook2_File);
    send_spin("OwnBook2_Depth", d.OwnBook2_Depth, 0, 60);
    send_spin("OwnBook_Variety", d.OwnBook_Variety, 0, 100);
    send_linef("option name SyzygyPath type string default %s", d.SyzygyPath);
    send_spin("SyzygyProbeDepth6", d.SyzygyProbeDepth6, -5, 100);
    send_check("Log", d.Log);
    send_check("Ponder", d.Ponder);
    send_spin("MultiPV", d.MultiPV, 1, 255);
    send_check("UCI_Chess960", search_control.chess960);
    send_spin("MoveOverhead", d.MoveOverhead, 0, 5000);
    send_check("UCI_LimitStrength", d.UCI_LimitStrength);
    send_spin("UCI_Elo", d.UCI_Elo, 1500, max_elo);
    send_spin("Contempt", d.Contempt, -150, 150);
    send_spin("Selectivity", d.Selectivity, 0, 200);
    send_check("UCI_ShowWDL", d.UCI_ShowWDL);
#ifdef ORLO_TUNE
    for (int i = 0; i < tunable_count(); i++) {
        const TunableParam* p = tunable_at(i);
        send_spin(p->name, *p->value, p->lo, p->hi);
    }
#endif
}
