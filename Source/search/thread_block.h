// Obtaining and releasing per-thread blocks: the search is the floor that
// knows every part of a block, the network buffers among them.
#pragma once
#include "board/thread_data.h"

// Allocates a zero-filled block with its internal pointers set (pos.thread,
// ply 1); nullptr when memory cannot be had. Release with free_thread_data,
// which also frees the network buffers.
ThreadData* alloc_thread_data();
void free_thread_data(ThreadData* td);
