// The process-wide registry of per-thread blocks: the game's block and the
// search threads' table.
#include "board/thread_data.h"

ThreadData* game_thread = nullptr;
ThreadData* thread_data[MAX_THREADS];
