// The training data as blocks of consecutive records, for reading a data set
// far larger than memory a block at a time.
//
// Each file is cut into blocks of a fixed number of records from its start
// (the last one shorter), at the size the file has when it is opened: a file
// that a generator is still appending to is read up to its last whole record
// at that moment, and later growth is not seen.
//
// A block is held out of training when the hash of its first record says so.
// The decision belongs to the block's contents, not to its place: it stays the
// same while files grow (records are only appended) and whatever the files,
// directories or their order are called, so a validation file cut from the
// held-out blocks once never overlaps the training part of a later run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "train_record.h"

// A 64-bit mixing step (splitmix64's finaliser): block hashes and the
// shuffle seeds of the stream are built from it.
inline uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr int RECORD_BLOCK = 4096;   // 128 KB: one read, and mostly a few whole games

struct RecordBlock {
    uint32_t file;     // index into RecordSet::paths
    uint32_t count;    // records in the block
    int64_t first;     // index of its first record in the file
    uint64_t key;      // hash of its first record
};

struct RecordSet {
    std::vector<std::string> paths;
    std::vector<int> fds;
    std::vector<RecordBlock> blocks;   // every block of every file, in file order
    int block_records = RECORD_BLOCK;

    RecordSet() = default;
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;
    ~RecordSet();
};

// Opens the files and lists their blocks; a file that cannot be opened or
// read is reported on stderr and left out. False when no record was found.
bool record_set_open(const std::vector<std::string>& files, int block_records, RecordSet* out);
// Reads a block into out (room for block.count records); returns the number
// of records read, fewer only when the file was cut short meanwhile.
size_t record_set_read(const RecordSet& set, const RecordBlock& block, TrainRecord* out);
// The hash a block's first record gives the block.
uint64_t record_key(const TrainRecord& r);
// True when the block is one of those kept out of training: the blocks whose
// key lies in the lowest 1 / every of its range (every <= 0: none), so that the
// blocks held out with a larger every are among those of a smaller one.
bool block_held_out(const RecordBlock& block, int every);
// The blocks of the set that training uses, and the held-out ones.
void split_blocks(const RecordSet& set, int every, std::vector<RecordBlock>* train, std::vector<RecordBlock>* held);
// A fixed sample of the held-out blocks: whole blocks only, taken in the
// order of their keys (spread over all files) until max_records is reached.
std::vector<RecordBlock> validation_blocks(const std::vector<RecordBlock>& held, int block_records,
                                           int64_t max_records);
// Drops the blocks whose key is that of a block of a validation file (its
// records in whole blocks, as write_blocks_file leaves them), whatever the
// held-out share the file was cut with; returns the number dropped.
size_t drop_validation_blocks(std::vector<RecordBlock>* blocks, const std::vector<TrainRecord>& validation,
                              int block_records);
// Writes the records of the blocks to a new file; false (and nothing left
// behind) when it exists already or cannot be written.
bool write_blocks_file(const RecordSet& set, const std::vector<RecordBlock>& blocks, const std::string& path);
