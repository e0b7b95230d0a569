// Reading the training data a block at a time: every record once per epoch
// in a shuffled order fixed by the seed, files read at their size when opened
// while a generator appends, held-out blocks that stay held out as the data
// grows, and the learning-rate schedule over a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lr_schedule.h"
#include "record_blocks.h"
#include "record_stream.h"
#include "train_record.h"

namespace {

// Records told apart by an id in the occupancy word (the stream never looks inside).
TrainRecord record_with_id(uint64_t id) {
    TrainRecord r;
    std::memset(&r, 0, sizeof r);
    r.occupancy = id;
    r.score = int16_t(id * 7);
    return r;
}

// A directory of data files that removes itself.
struct DataDir {
    std::string path;
    DataDir() {
        char tmpl[] = "/tmp/orlo_stream_XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~DataDir() {
        for (const std::string& f : record_files_in(path)) std::remove(f.c_str());
        std::remove((path + "/val.bin").c_str());
        rmdir(path.c_str());
    }
    std::string file(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "/worker_%02d.bin", n);
        return path + name;
    }
    // Appends records first_id .. first_id + count - 1 to file n.
    void append(int n, uint64_t first_id, int count) const {
        std::vector<TrainRecord> records;
        for (int i = 0; i < count; ++i) records.push_back(record_with_id(first_id + uint64_t(i)));
        const int fd = open(file(n).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(append_records(fd, records.data(), records.size()));
        close(fd);
    }
    void append_half_record(int n) const {
        const TrainRecord r = record_with_id(999999);
        const int fd = open(file(n).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, &r, RECORD_BYTES / 2), RECORD_BYTES / 2);
        close(fd);
    }
};

std::vector<uint64_t> read_epoch(RecordStream* s, uint64_t seed, size_t step) {
    stream_start_epoch(s, seed);
    std::vector<uint64_t> ids;
    std::vector<TrainRecord> buffer(step);
    size_t n;
    while ((n = stream_next(s, buffer.data(), step)) > 0)
        for (size_t i = 0; i < n; ++i) ids.push_back(buffer[i].occupancy);
    return ids;
}

std::vector<uint64_t> sorted(std::vector<uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<uint64_t> ids_from(uint64_t first, uint64_t count) {
    std::vector<uint64_t> v;
    for (uint64_t i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

constexpr int SMALL_BLOCK = 7;

// Files of unequal length, one shorter than a block and one empty; windows of
// three blocks and reads that cut across windows.
TEST(RecordStream, EveryRecordOncePerEpochInAShuffledOrderFixedBySeed) {
    DataDir dir;
    dir.append(0, 1000, 50);
    dir.append(1, 2000, 23);
    dir.append(2, 3000, 4);
    dir.append(3, 4000, 0);
    RecordSet set;
    ASSERT_TRUE(record_set_open(record_files_in(dir.path), SMALL_BLOCK, &set));
    EXPECT_EQ(set.blocks.size(), 8u + 4u + 1u);
    std::vector<uint64_t> all = ids_from(1000, 50);
    for (uint64_t id : ids_from(2000, 23)) all.push_back(id);
    for (uint64_t id : ids_from(3000, 4)) all.push_back(id);

    RecordStream s;
    stream_init(&s, &set, set.blocks, 3);
    EXPECT_EQ(stream_size(s), 77);
    const std::vector<uint64_t> first = read_epoch(&s, 5, 5);
    EXPECT_EQ(sorted(first), all);
    EXPECT_NE(first, all) << "the order is shuffled";
    // The first window mixes blocks of more than one file.
    std::set<uint64_t> files_seen;
    for (size_t i = 0; i < 3 * SMALL_BLOCK && i < first.size(); ++i) files_seen.insert(first[i] / 1000);
    EXPECT_GE(files_seen.size(), 2u);

    const std::vector<uint64_t> second = read_epoch(&s, 6, 64);
    EXPECT_EQ(sorted(second), all);
    EXPECT_NE(second, first) << "another seed, another order";
    EXPECT_EQ(read_epoch(&s, 5, 11), first) << "the same seed, the same order, whatever the read sizes";

    RecordStream again;   // a second stream (a later run) agrees
    stream_init(&again, &set, set.blocks, 3);
    EXPECT_EQ(read_epoch(&again, 5, 1000), first);

    // An epoch abandoned half way leaves the next one whole.
    stream_start_epoch(&s, 9);
    std::vector<TrainRecord> some(10);
    EXPECT_EQ(stream_next(&s, some.data(), some.size()), 10u);
    EXPECT_EQ(sorted(read_epoch(&s, 9, 13)), all);
}

// A generator appends while training runs: only what was there when the
// files were opened is read, and never a partial record.
TEST(RecordStream, FilesAreReadAtTheirSizeWhenOpened) {
    DataDir dir;
    dir.append(0, 1000, 30);
    dir.append(1, 2000, 9);
    dir.append_half_record(1);
    RecordSet set;
    ASSERT_TRUE(record_set_open(record_files_in(dir.path), SMALL_BLOCK, &set));
    dir.append(0, 1030, 12);
    dir.append(2, 3000, 5);   // a new file
    RecordStream s;
    stream_init(&s, &set, set.blocks, 2);
    std::vector<uint64_t> expected = ids_from(1000, 30);
    for (uint64_t id : ids_from(2000, 9)) expected.push_back(id);
    EXPECT_EQ(sorted(read_epoch(&s, 1, 8)), expected);
    EXPECT_EQ(s.missing, 0);

    // A file cut back after it was opened delivers what is left, counted as missing.
    ASSERT_EQ(truncate(dir.file(0).c_str(), 20 * RECORD_BYTES), 0);
    std::vector<uint64_t> left = ids_from(1000, 20);
    for (uint64_t id : ids_from(2000, 9)) left.push_back(id);
    EXPECT_EQ(sorted(read_epoch(&s, 2, 8)), left);
    EXPECT_EQ(s.missing, 10);
}

struct Split {
    std::vector<RecordBlock> train, held;
};

Split split_of(const RecordSet& set, int every) {
    Split s;
    split_blocks(set, every, &s.train, &s.held);
    return s;
}

std::set<uint64_t> keys_of(const std::vector<RecordBlock>& blocks) {
    std::set<uint64_t> keys;
    for (const RecordBlock& b : blocks) keys.insert(b.key);
    return keys;
}

// The held-out blocks depend on their contents alone: the same ones after the
// files have grown and when the files are listed in another order; the
// validation file cut from them never meets a later run's training records.
TEST(RecordBlocks, HeldOutBlocksStayHeldOutAsTheDataGrows) {
    constexpr int EVERY = 4;
    DataDir dir;
    dir.append(0, 10000, 200);
    dir.append(1, 20000, 150);
    RecordSet before;
    ASSERT_TRUE(record_set_open(record_files_in(dir.path), SMALL_BLOCK, &before));
    const Split a = split_of(before, EVERY);
    ASSERT_GE(a.held.size(), 3u) << "a sample large enough to mean something";
    EXPECT_GE(a.train.size(), a.held.size());
    EXPECT_EQ(a.train.size() + a.held.size(), before.blocks.size());

    const std::vector<RecordBlock> val = validation_blocks(a.held, SMALL_BLOCK, 3 * SMALL_BLOCK + 3);
    EXPECT_EQ(val.size(), 3u) << "whole blocks up to the limit";
    for (size_t i = 0; i < val.size(); ++i) {
        EXPECT_EQ(int(val[i].count), SMALL_BLOCK);
        EXPECT_TRUE(block_held_out(val[i], EVERY));
        if (i) {
            EXPECT_LT(val[i - 1].key, val[i].key);
        }
    }
    const std::string val_path = dir.path + "/val.bin";
    ASSERT_TRUE(write_blocks_file(before, val, val_path));
    EXPECT_FALSE(write_blocks_file(before, val, val_path)) << "an existing validation file is never replaced";
    std::vector<TrainRecord> val_records;
    ASSERT_TRUE(read_record_file(val_path, &val_records));
    ASSERT_EQ(val_records.size(), 3u * SMALL_BLOCK);

    dir.append(0, 10200, 60);
    dir.append(2, 30000, 80);
    std::vector<std::string> files = record_files_in(dir.path);
    std::reverse(files.begin(), files.end());
    RecordSet after;
    ASSERT_TRUE(record_set_open(files, SMALL_BLOCK, &after));
    const Split b = split_of(after, EVERY);
    const std::set<uint64_t> held_after = keys_of(b.held);
    for (uint64_t key : keys_of(a.held)) EXPECT_EQ(held_after.count(key), 1u);
    for (uint64_t key : keys_of(a.train)) EXPECT_EQ(held_after.count(key), 0u);

    RecordStream s;
    stream_init(&s, &after, b.train, 4);
    std::set<uint64_t> trained;
    for (uint64_t id : read_epoch(&s, 3, 100)) trained.insert(id);
    for (const TrainRecord& r : val_records) EXPECT_EQ(trained.count(r.occupancy), 0u) << r.occupancy;
    int64_t held_records = 0;
    for (const RecordBlock& blk : b.held) held_records += blk.count;
    EXPECT_EQ(int64_t(trained.size()) + held_records, 200 + 150 + 60 + 80);

    EXPECT_TRUE(split_of(after, 0).held.empty()) << "-holdout 0 trains on everything";
    // A smaller share holds out a part of the same blocks.
    for (uint64_t key : keys_of(split_of(after, 2 * EVERY).held)) EXPECT_EQ(held_after.count(key), 1u);
    // Training on everything else still leaves out the validation file's blocks.
    std::vector<RecordBlock> everything = after.blocks;
    EXPECT_EQ(drop_validation_blocks(&everything, val_records, SMALL_BLOCK), val.size());
    const std::set<uint64_t> left = keys_of(everything);
    for (const RecordBlock& v : val) EXPECT_EQ(left.count(v.key), 0u);
    EXPECT_EQ(everything.size(), after.blocks.size() - val.size());
}

TEST(LrSchedule, StepCosineAndWarmUp) {
    LrSchedule step;
    step.peak = 0.01;
    step.decay = 0.5;
    step.epoch_positions = 1000;
    step.total_positions = 4000;
    LrSchedule cosine = step;
    cosine.shape = LrShape::COSINE;
    cosine.floor = 0.001;
    LrSchedule warm = step;
    warm.warmup = 100;
    struct Case {
        const LrSchedule* s;
        double done, rate;
    } cases[] = {
        {&step, 0, 0.01},      {&step, 999, 0.01},   {&step, 1000, 0.005},  {&step, 3500, 0.00125},
        {&cosine, 0, 0.01},    {&cosine, 2000, 0.0055}, {&cosine, 4000, 0.001}, {&cosine, 9000, 0.001},
        {&warm, 0, 0.0001},    {&warm, 49, 0.005},   {&warm, 100, 0.01},
    };
    for (const Case& c : cases) EXPECT_NEAR(learning_rate(*c.s, c.done), c.rate, 1e-6 * c.rate) << c.done;
    EXPECT_LT(learning_rate(cosine, 1000), learning_rate(cosine, 999)) << "cosine falls steadily";
}

}  // namespace
