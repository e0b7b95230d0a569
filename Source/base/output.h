// The one output channel: every line reaches standard output whole and
// flushed under the output lock, with a copy in the log file when logging is on.
#pragma once
#include <cstdio>

// Writes one line to standard output (under the output lock, flushed) and to
// the log file when logging is on.
void send_line(const char* text);
void send_linef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes one line to the log file only (when logging is on and it is open).
void log_line(const char* text);
// Opens "orlo.log" when Log is on; false when it is in use (Log is then off).
bool open_log_file();
void close_log_file();
extern FILE* log_file;
