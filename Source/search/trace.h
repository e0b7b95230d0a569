// Debug aids of the search: the trace file of every move made near the root
// while the trace level is non-zero, and the trace tag that makes the node
// search print its path whenever it reaches the tagged position.
#pragma once
#include <cstdint>
#include "board/position.h"

extern int trace_level;       // console `trace`: 0 off, else the deepest ply written
extern uint64_t trace_key;    // console `tag`: key of the position to trace, 0 = none

// Sets the trace level; make_move reports its moves to the trace (through its
// move observer) while it is non-zero. A level above 0 opens "trace.txt"
// first. False when the file cannot be created: the level then stays 0
// (tracing off).
bool set_trace_level(int level);
// Appends one move to the trace file (tracing goes off should it not be open).
// Called through make_move's move observer and by the null move, before the
// move is made.
void write_trace(const Position* pos, Move move);
