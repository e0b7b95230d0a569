// The kept records of a data set as an endless stream of passes, each pass
// every kept record once in an order shuffled across all files without
// holding the data in memory: the blocks of 4096 consecutive records of all
// files are visited in an order shuffled per pass, read a window of many
// blocks at a time, and the kept records of each window are shuffled again.
// A helper thread reads the next window while the current one is used.
//
// The order depends only on the data, the window size and the seed, and a
// place in it (pass, window, offset) can be returned to, so a run resumed
// from a checkpoint continues where it stopped.
#pragma once
#include <cstdint>
#include <thread>
#include <vector>

#include "dual_data.h"

constexpr int STREAM_BLOCK = 4096;

struct StreamBlock {
    uint32_t file;
    uint32_t count;   // records of the block
    int64_t first;
};

struct StreamPlace {
    uint64_t pass = 0;
    uint64_t window = 0;   // within the pass
    uint64_t offset = 0;   // records of the window already handed out
};

struct DualStream {
    const DataSet* data = nullptr;
    std::vector<StreamBlock> blocks;   // blocks with at least one kept record
    int64_t kept = 0;
    size_t window_blocks = 1;
    uint64_t seed = 0;

    StreamPlace at;                    // current's window and the next record's offset
    std::vector<TrainRecord> current;
    // The loader's side: the window it reads next and the block order of its pass.
    StreamPlace loading_at;
    std::vector<TrainRecord> loading;
    uint64_t order_pass = UINT64_MAX;
    std::vector<uint32_t> order;
    std::thread loader;

    DualStream() = default;
    DualStream(const DualStream&) = delete;
    DualStream& operator=(const DualStream&) = delete;
    ~DualStream();
};

// The stream over the kept records of data (which must outlive it), at the
// start of pass 0.
void stream_open(DualStream* s, const DataSet* data, int64_t window_records, uint64_t seed);
// Moves to a place stream_tell gave (an offset beyond its window's end moves
// to the next window).
void stream_seek(DualStream* s, StreamPlace place);
StreamPlace stream_tell(const DualStream& s);
// Copies the next n records into out, across window and pass ends; returns
// n, or 0 when the data has no kept record.
size_t stream_fill(DualStream* s, TrainRecord* out, size_t n);
