#include "record_stream.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// Reads the blocks order[from, to) into out and shuffles their records with a
// generator of their own, so that the result does not depend on timing.
void load_window(const RecordStream* s, size_t from, size_t to, uint64_t window_seed, std::vector<TrainRecord>* out,
                 int64_t* missing) {
    size_t total = 0;
    for (size_t i = from; i < to; ++i) total += s->blocks[s->order[i]].count;
    out->resize(total);
    size_t filled = 0;
    *missing = 0;
    for (size_t i = from; i < to; ++i) {
        const RecordBlock& b = s->blocks[s->order[i]];
        const size_t got = record_set_read(*s->set, b, out->data() + filled);
        filled += got;
        *missing += int64_t(b.count) - int64_t(got);
    }
    out->resize(filled);
    std::mt19937_64 rng(window_seed);
    std::shuffle(out->begin(), out->end(), rng);
}

void wait_loader(RecordStream* s) {
    if (s->loader.joinable()) s->loader.join();
}

// Starts reading the next window into s->loading, when blocks are left.
void start_loader(RecordStream* s) {
    if (s->next_block >= s->order.size()) return;
    const size_t from = s->next_block, to = std::min(s->order.size(), from + size_t(s->window_blocks));
    const uint64_t window_seed = mix64(s->seed ^ mix64(s->next_window));
    s->next_block = to;
    s->next_window++;
    s->loader = std::thread(load_window, s, from, to, window_seed, &s->loading, &s->loading_missing);
}

// Moves the loaded window into place and starts on the next one; false at
// the end of the epoch.
bool advance_window(RecordStream* s) {
    if (!s->loader.joinable()) return false;
    wait_loader(s);
    s->current.swap(s->loading);
    s->at = 0;
    s->missing += s->loading_missing;
    start_loader(s);
    return true;
}

}  // namespace

RecordStream::~RecordStream() { wait_loader(this); }

void stream_init(RecordStream* s, const RecordSet* set, std::vector<RecordBlock> blocks, int window_blocks) {
    wait_loader(s);
    s->set = set;
    s->blocks = std::move(blocks);
    s->window_blocks = std::max(1, window_blocks);
    s->order.clear();
    s->current.clear();
    s->at = 0;
}

int64_t stream_size(const RecordStream& s) {
    int64_t total = 0;
    for (const RecordBlock& b : s.blocks) total += b.count;
    return total;
}

void stream_start_epoch(RecordStream* s, uint64_t seed) {
    wait_loader(s);
    s->seed = mix64(seed);
    s->order.resize(s->blocks.size());
    for (size_t i = 0; i < s->order.size(); ++i) s->order[i] = uint32_t(i);
    std::mt19937_64 rng(s->seed);
    std::shuffle(s->order.begin(), s->order.end(), rng);
    s->next_block = 0;
    s->next_window = 0;
    s->current.clear();
    s->at = 0;
    start_loader(s);
}

size_t stream_next(RecordStream* s, TrainRecord* out, size_t max) {
    size_t n = 0;
    while (n < max) {
        if (s->at == s->current.size() && !advance_window(s)) break;
        const size_t take = std::min(max - n, s->current.size() - s->at);
        std::memcpy(static_cast<void*>(out + n), s->current.data() + s->at, take * sizeof(TrainRecord));
        s->at += take;
        n += take;
    }
    return n;
}
