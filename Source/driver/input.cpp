#include "driver/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "driver/console.h"
#include "driver/settings.h"
#include "driver/tool_commands.h"
#include "driver/uci.h"
#include "base/search_control.h"

void input_reset(InputBuffer* in) {
    in->raw_length = in->raw_pos = 0;
    in->partial_length = 0;
    in->pending_length = 0;
}

namespace {

// Moves the partial line, with its '@', behind the pending lines; false when
// it does not fit yet.
bool end_partial_line(InputBuffer* in) {
    if (in->partial_length == 0) return true;
    if (in->pending_length + in->partial_length + 1 > INPUT_LINE_LENGTH + 1) return false;
    memcpy(in->pending + in->pending_length, in->partial, size_t(in->partial_length));
    in->pending_length += in->partial_length;
    in->pending[in->pending_length++] = '@';
    in->partial_length = 0;
    return true;
}

}  // namespace

void input_split(InputBuffer* in) {
    while (in->raw_pos < in->raw_length) {
        char c = in->raw[in->raw_pos];
        if (c == '\n' || c == 0) {
            if (!end_partial_line(in)) return;
        } else if (in->partial_length < INPUT_LINE_LENGTH) {
            in->partial[in->partial_length++] = c;
        }
        in->raw_pos++;
    }
    in->raw_length = in->raw_pos = 0;
}

void input_flush_partial(InputBuffer* in) { end_partial_line(in); }

bool input_take_line(InputBuffer* in, char* line) {
    char* sep = static_cast<char*>(memchr(in->pending, '@', size_t(in->pending_length)));
    if (sep == nullptr) return false;
    int n = int(sep - in->pending);
    memcpy(line, in->pending, size_t(n));
    line[n] = 0;
    int rest = in->pending_length - n - 1;
    memmove(in->pending, sep + 1, size_t(rest));
    in->pending_length = rest;
    return true;
}

namespace {

InputBuffer input;
bool input_set_up = false;
bool input_ended = false;
std::deque<std::string> queued_lines;
// Set while a queued line is at work: a tool it runs may poll the input, and
// must then see standard input only.
bool queued_line_running = false;

void set_up_input() {
    // A terminal in its normal line mode hands over whole lines, so the same
    // non-blocking read serves a terminal and a pipe alike.
    input_reset(&input);
    input_set_up = true;
}

bool bytes_waiting() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r <= 0) return false;
    if (p.revents & POLLNVAL) {
        input_ended = true;
        return false;
    }
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void read_waiting_bytes() {
    ssize_t n = read(STDIN_FILENO, input.raw, sizeof input.raw);
    if (n > 0) {
        input.raw_length = int(n);
        input.raw_pos = 0;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended = true;
    }
}

void handle_line(char* line) {
    line[strcspn(line, "\r\n")] = 0;
    if (run_tool_command(line)) return;
    if (search_control.uci_mode == 1 || strcmp(line, "uci") == 0)
        uci_command(line);
    else
        console_command(line);
}

bool take_queued_line(char* line) {
    if (queued_lines.empty() || queued_line_running || search_control.search_state.load() != STATE_IDLE) return false;
    copy_text(line, queued_lines.front().c_str(), INPUT_LINE_LENGTH);
    queued_lines.pop_front();
    return true;
}

}  // namespace

void queue_input_line(const char* line) { queued_lines.emplace_back(line); }

void poll_input() {
    char queued[INPUT_LINE_LENGTH + 1];
    if (take_queued_line(queued)) {
        queued_line_running = true;
        handle_line(queued);
        queued_line_running = false;
        return;
    }
    if (!input_set_up) set_up_input();
    // Bytes left over from the last read go first; read again only when all
    // of them have found room.
    if (input.raw_pos >= input.raw_length && !input_ended && bytes_waiting()) read_waiting_bytes();
    input_split(&input);
    if (input_ended && input.raw_pos >= input.raw_length) input_flush_partial(&input);

    char line[INPUT_LINE_LENGTH + 1];
    if (input_take_line(&input, line)) handle_line(line);
}

bool input_at_end() {
    return queued_lines.empty() && input_ended && input.raw_pos >= input.raw_length && input.partial_length == 0 &&
           input.pending_length == 0;
}
