// Line assembly for the non-blocking reader of standard input. The bytes that
// arrive are cut into lines at line feeds and NULs; complete lines wait in the
// pending buffer, each ended by '@', so an '@' typed inside a line separates
// two commands as well.
#pragma once

constexpr int INPUT_LINE_LENGTH = 4992;  // longer lines are cut
constexpr int INPUT_READ_SIZE = 4999;

struct InputBuffer {
    char raw[INPUT_READ_SIZE];         // bytes read but not yet taken apart
    int raw_length, raw_pos;
    char partial[INPUT_LINE_LENGTH];   // the line still missing its line feed
    int partial_length;
    char pending[INPUT_LINE_LENGTH + 1];
    int pending_length;
};

void input_reset(InputBuffer* in);
// Takes bytes from `raw` into lines while the pending buffer has room for
// them; what does not fit stays in `raw` for the next call, so nothing sent
// is lost however fast it comes.
void input_split(InputBuffer* in);
// Ends the partial line as if a line feed had come (at the end of input).
void input_flush_partial(InputBuffer* in);
// Removes the first complete line into `line` (INPUT_LINE_LENGTH + 1 bytes);
// false when none is waiting.
bool input_take_line(InputBuffer* in, char* line);

// Adds a line that is taken before anything from standard input (the
// command words of the command line). Queued lines are taken one at a time,
// each once no search runs any more and no earlier one is still at work, so
// "bench quit" finishes the benchmark before it quits.
void queue_input_line(const char* line);

// True once standard input has reached its end (or cannot be read) and every
// line that came before it, queued lines included, has been taken.
bool input_at_end();
