#include "search/trace.h"

#include <cstdio>

#include "board/moves.h"
#include "board/thread_data.h"

int trace_level = 0;
uint64_t trace_key = 0;

namespace {

constexpr const char* TRACE_FILE_NAME = "trace.txt";
constexpr int TRACE_INDENT_PER_PLY = 9;

FILE* trace_file = nullptr;
int previous_ply = 0;
int previous_depth = 0;

FILE* open_trace_file() {
    if (trace_file == nullptr) trace_file = fopen(TRACE_FILE_NAME, "w");
    return trace_file;
}

}  // namespace

bool set_trace_level(int level) {
    trace_level = 0;
    move_observer = nullptr;
    if (level > 0 && open_trace_file() == nullptr) return false;
    trace_level = level;
    move_observer = level != 0 ? write_trace : nullptr;
    return true;
}

void write_trace(const Position* pos, Move move) {
    if (trace_level == 0) return;
    const ThreadData* td = pos->thread;
    // Only the main search thread: lines of several threads would interleave
    // into nonsense, and the game's own moves are no part of a search.
    if (td == nullptr || td->thread_index != 0) return;
    int ply = td->ply;
    if (ply > trace_level) return;
    FILE* f = open_trace_file();
    if (f == nullptr) {
        trace_level = 0;
        return;
    }
    // A new iteration, or a new search whose depth starts again from 1.
    if (td->thread_depth != previous_depth) fprintf(f, "\n\nSEARCH DEPTH= %d\n", td->thread_depth);
    if (ply <= previous_ply) {
        fputc('\n', f);
        for (int i = 1; i < ply; i++) fprintf(f, "%*s", TRACE_INDENT_PER_PLY, "");
    }
    char text[16];
    move_to_text(pos, pos->side_to_move, move, text);
    fprintf(f, "(%2d)%s ", td->stack[ply].depth, text);
    fflush(f);
    previous_ply = ply;
    previous_depth = td->thread_depth;
}
