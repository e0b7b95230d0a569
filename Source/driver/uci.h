// The engine loop, input polling and the UCI commands (their output goes
// through the output channel of base/output.h).
#pragma once
#include <cstdio>
#include "base/output.h"

constexpr const char* ENGINE_NAME = "Orlo 5.50";
constexpr const char* ENGINE_AUTHOR = "Ivo Marnell";

void engine_loop();
void poll_input();
void uci_command(const char* line);
void prepare_search();
// Static exchange piece values (pawn .. king), set with every parameter build.
void set_exchange_values();
// Start values of the process-wide SearchControl.
void init_search_control();
// Stops a running search without reporting it.
void end_running_search();
