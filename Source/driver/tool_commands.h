// Commands that UCI and console mode both take, as testing frameworks send
// them: "bench [depth]" and "genfens N seed S book <file|None>".
#pragma once

// Runs the line when it is one of them (a running search is stopped first);
// false when it is some other command.
bool run_tool_command(const char* line);
