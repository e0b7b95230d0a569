// Every training record once per epoch, in an order shuffled across the whole
// data set without holding it in memory: the blocks of all files are visited
// in an order shuffled per epoch, read a window of many blocks at a time, and
// the records within each window are shuffled again. A helper thread reads the
// next window while the current one is used, so at most two windows are held.
//
// The order depends only on the blocks, the window size and the seed.
#pragma once
#include <cstdint>
#include <thread>
#include <vector>

#include "record_blocks.h"
#include "train_record.h"

struct RecordStream {
    const RecordSet* set = nullptr;
    std::vector<RecordBlock> blocks;
    int window_blocks = 1;

    uint64_t seed = 0;
    std::vector<uint32_t> order;      // this epoch's block order
    size_t next_block = 0;            // first block of order not yet loaded
    uint32_t next_window = 0;
    std::vector<TrainRecord> current;
    size_t at = 0;                    // next record of current to hand out
    std::vector<TrainRecord> loading;
    std::thread loader;
    int64_t missing = 0;              // records a block did not deliver (file cut meanwhile)
    int64_t loading_missing = 0;

    RecordStream() = default;
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    ~RecordStream();
};

// The stream over the given blocks of set (which must outlive it); a window
// holds window_blocks blocks (at least one).
void stream_init(RecordStream* s, const RecordSet* set, std::vector<RecordBlock> blocks, int window_blocks);
// Records per epoch.
int64_t stream_size(const RecordStream& s);
// Starts an epoch in the order the seed gives (a pass not read to its end is dropped).
void stream_start_epoch(RecordStream* s, uint64_t seed);
// Copies up to max of the epoch's next records into out; 0 at the end of the epoch.
size_t stream_next(RecordStream* s, TrainRecord* out, size_t max);
