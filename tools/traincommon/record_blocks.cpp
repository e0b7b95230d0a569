/*
 * Indexes record files as blocks and reads, divides and copies those blocks on demand.
 * record_set_open keeps each file's descriptor open, and every RecordBlock refers to it by index,
 * so blocks are usable only with the set that listed them and while it lives. The key computed at
 * listing time drives the held-out split, the validation sample and the removal of overlapping
 * blocks, none of which reads the files again.
 */
#include "record_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// End of file counts as success with a short *got, so callers must check the count; false means a
// read error. pread leaves the descriptor's own offset untouched.
bool read_exact(int fd, void* out, size_t bytes, int64_t offset, size_t* got) {
    char* p = static_cast<char*>(out);
    *got = 0;
    while (*got < bytes) {
        const ssize_t n = pread(fd, p + *got, bytes - *got, off_t(offset) + off_t(*got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        *got += size_t(n);
    }
    return true;
}

// Lists the blocks of one open file; false when it cannot be examined.
bool list_file_blocks(int fd, uint32_t file, int block_records, std::vector<RecordBlock>* out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // The division drops a partial record at the end. With 10000 records and blocks of 4096, the
    // counts are 4096, 4096 and 1808.
    const int64_t records = int64_t(st.st_size) / RECORD_BYTES;
    for (int64_t first = 0; first < records; first += block_records) {
        TrainRecord head;
        size_t got = 0;
        if (!read_exact(fd, &head, RECORD_BYTES, first * RECORD_BYTES, &got) || got != RECORD_BYTES) return false;
        RecordBlock b;
        b.file = file;
        b.first = first;
        b.count = uint32_t(std::min<int64_t>(block_records, records - first));
        b.key = record_key(head);
        out->push_back(b);
    }
    return true;
}

}  // namespace

uint64_t record_key(const TrainRecord& r) {
    uint64_t words[4];
    std::memcpy(words, &r, sizeof words);
    uint64_t h = 0;
    // Each word is mixed into the running hash, so the order of the words matters as well as their
    // values.
    for (uint64_t w : words) h = mix64(h ^ w);
    return h;
}

RecordSet::~RecordSet() {
    for (int fd : fds) close(fd);
}

bool record_set_open(const std::vector<std::string>& files, int block_records, RecordSet* out) {
    out->block_records = std::max(1, block_records);
    for (const std::string& path : files) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "trainer: cannot open %s\n", path.c_str());
            continue;
        }
        // Blocks are gathered apart and added only once the whole file is listed. A failed file
        // thus leaves nothing behind, and paths and fds stay in step with the file index.
        std::vector<RecordBlock> blocks;
        if (!list_file_blocks(fd, uint32_t(out->paths.size()), out->block_records, &blocks)) {
            std::fprintf(stderr, "trainer: cannot read %s\n", path.c_str());
            close(fd);
            continue;
        }
        out->paths.push_back(path);
        out->fds.push_back(fd);
        out->blocks.insert(out->blocks.end(), blocks.begin(), blocks.end());
    }
    return !out->blocks.empty();
}

size_t record_set_read(const RecordSet& set, const RecordBlock& block, TrainRecord* out) {
    size_t got = 0;
    read_exact(set.fds[block.file], out, size_t(block.count) * RECORD_BYTES, block.first * RECORD_BYTES, &got);
    return got / RECORD_BYTES;
}

bool block_held_out(const RecordBlock& block, int every) {
    // With every = 4, keys below a quarter of the 64-bit range are held out.
    return every > 0 && block.key < UINT64_MAX / uint64_t(every);
}

void split_blocks(const RecordSet& set, int every, std::vector<RecordBlock>* train, std::vector<RecordBlock>* held) {
    for (const RecordBlock& b : set.blocks) (block_held_out(b, every) ? held : train)->push_back(b);
}

std::vector<RecordBlock> validation_blocks(const std::vector<RecordBlock>& held, int block_records,
                                           int64_t max_records) {
    std::vector<RecordBlock> whole;
    for (const RecordBlock& b : held)
        if (int(b.count) == block_records) whole.push_back(b);
    // Sorting by key makes the sample independent of file order, barring equal keys.
    std::sort(whole.begin(), whole.end(), [](const RecordBlock& a, const RecordBlock& b) { return a.key < b.key; });
    std::vector<RecordBlock> chosen;
    int64_t total = 0;
    for (const RecordBlock& b : whole) {
        // Stopping at the first block that does not fit keeps the choice a prefix of the key
        // order: with blocks of 4096 and a maximum of 10000, two are taken.
        if (total + b.count > max_records) break;
        chosen.push_back(b);
        total += b.count;
    }
    return chosen;
}

size_t drop_validation_blocks(std::vector<RecordBlock>* blocks, const std::vector<TrainRecord>& validation,
                              int block_records) {
    std::unordered_set<uint64_t> keys;
    // Steps to the first record of each block, the one its key was hashed from; block_records must
    // therefore match the size the file was written with.
    for (size_t i = 0; i < validation.size(); i += size_t(std::max(1, block_records)))
        keys.insert(record_key(validation[i]));
    const size_t before = blocks->size();
    blocks->erase(std::remove_if(blocks->begin(), blocks->end(),
                                 [&](const RecordBlock& b) { return keys.count(b.key) != 0; }),
                  blocks->end());
    return before - blocks->size();
}

bool write_blocks_file(const RecordSet& set, const std::vector<RecordBlock>& blocks, const std::string& path) {
    // O_EXCL refuses an existing file, so the removal below can only hit a file created here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    std::vector<TrainRecord> buffer(size_t(set.block_records));
    bool ok = true;
    for (const RecordBlock& b : blocks) {
        const size_t n = record_set_read(set, b, buffer.data());
        ok = n == b.count && append_records(fd, buffer.data(), n);
        if (!ok) break;
    }
    // close comes first in the condition so that it runs even after a failed copy.
    ok = close(fd) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}
