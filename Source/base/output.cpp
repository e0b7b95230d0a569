#include "base/output.h"

#include <cstdarg>

#include "base/platform.h"
#include "base/settings.h"

FILE* log_file = nullptr;

namespace {

constexpr const char* LOG_FILE_NAME = "orlo.log";
constexpr int OUTPUT_LINE_LENGTH = 8191;

void write_to_log(const char* text) {
    if (active_settings.Log && log_file != nullptr) {
        fputs(text, log_file);
        fputc('\n', log_file);
        fflush(log_file);
    }
}

}  // namespace

void send_line(const char* text) {
    output_lock.lock();
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    write_to_log(text);
    output_lock.unlock();
}

void send_linef(const char* format, ...) {
    char text[OUTPUT_LINE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    send_line(text);
}

void log_line(const char* text) {
    output_lock.lock();
    write_to_log(text);
    output_lock.unlock();
}

bool open_log_file() {
    if (log_file != nullptr) return true;
    FILE* probe = fopen(LOG_FILE_NAME, "r");
    bool exists = probe != nullptr;
    if (probe != nullptr) fclose(probe);
    if (exists && remove(LOG_FILE_NAME) != 0) log_file = nullptr;
    else log_file = fopen(LOG_FILE_NAME, "w");
    if (log_file == nullptr) {
        send_line("log file in use.");
        active_settings.Log = 0;
        return false;
    }
    return true;
}

void close_log_file() {
    if (log_file != nullptr) fclose(log_file);
    log_file = nullptr;
}
