#include "driver/tool_commands.h"

#include <cstring>

#include "driver/genfens.h"
#include "driver/tools.h"
#include "driver/uci.h"

namespace {

// The line's first word is `name`; *args is what follows it.
bool command_is(const char* line, const char* name, const char** args) {
    while (*line == ' ') line++;
    const size_t n = strlen(name);
    if (strncmp(line, name, n) != 0 || (line[n] != 0 && line[n] != ' ')) return false;
    *args = line + n;
    while (**args == ' ') (*args)++;
    return true;
}

}  // namespace

bool run_tool_command(const char* line) {
    const char* args = nullptr;
    if (command_is(line, "bench", &args)) {
        end_running_search();
        bench_command(args);
    } else if (command_is(line, "genfens", &args)) {
        end_running_search();
        genfens_command(args);
    } else {
        return false;
    }
    return true;
}
