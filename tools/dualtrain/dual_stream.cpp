/*
 * Two record buffers trade places: the caller drains one while a helper thread fills the other.
 * stream_open lists the blocks and seeks to the start, stream_seek loads its window on the calling
 * thread, and stream_fill swaps in the next window when the current one runs out. No lock guards
 * the loader's fields, so the loader is joined before they, the block list or the seed change.
 */
#include "dual_stream.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "record_blocks.h"

namespace {

// Rounds up: 10 blocks in windows of 4 make 3 windows, the last with 2 blocks.
uint64_t windows_per_pass(const DualStream& s) {
    return (s.blocks.size() + s.window_blocks - 1) / s.window_blocks;
}

StreamPlace next_window(const DualStream& s, StreamPlace p) {
    p.offset = 0;
    if (++p.window >= windows_per_pass(s)) {
        p.window = 0;
        p.pass++;
    }
    return p;
}

// Reads the window s->loading_at names into s->loading (the loader thread's
// work; it touches only the loader's side of the stream).
void load_window(DualStream* s) {
    const StreamPlace p = s->loading_at;
    // Each pass shuffles from the identity order with its own seed, so a seek straight to pass 5
    // gets the order a run through passes 0 to 4 would reach.
    if (s->order_pass != p.pass) {
        s->order.resize(s->blocks.size());
        for (size_t i = 0; i < s->order.size(); ++i) s->order[i] = uint32_t(i);
        std::mt19937_64 rng(mix64(s->seed ^ mix64(p.pass)));
        std::shuffle(s->order.begin(), s->order.end(), rng);
        s->order_pass = p.pass;
    }
    const size_t from = size_t(p.window) * s->window_blocks;
    const size_t to = std::min(s->order.size(), from + s->window_blocks);
    std::vector<TrainRecord> block(STREAM_BLOCK);
    s->loading.clear();
    for (size_t k = from; k < to; ++k) {
        const StreamBlock& b = s->blocks[s->order[k]];
        const DataFile& f = s->data->files[b.file];
        const size_t got = data_read(*s->data, int(b.file), b.first, b.count, block.data());
        for (size_t i = 0; i < got; ++i)
            if (data_kept(f, b.first + int64_t(i))) s->loading.push_back(block[i]);
    }
    // Seeded by pass and window, so a window can be shuffled again alike without replaying earlier
    // ones.
    std::mt19937_64 rng(mix64(s->seed ^ mix64(p.pass * 0x100000000ull + p.window + 1)));
    std::shuffle(s->loading.begin(), s->loading.end(), rng);
}

void wait_loader(DualStream* s) {
    if (s->loader.joinable()) s->loader.join();
}

// The previous loader must be joined first: assigning to a joinable std::thread terminates the
// program.
void start_loader(DualStream* s, StreamPlace p) {
    s->loading_at = p;
    s->loader = std::thread(load_window, s);
}

// Makes the loaded window current and starts reading the one after it.
void advance(DualStream* s) {
    wait_loader(s);
    s->current.swap(s->loading);
    s->at = s->loading_at;
    s->at.offset = 0;
    start_loader(s, next_window(*s, s->at));
}

}  // namespace

DualStream::~DualStream() { wait_loader(this); }

void stream_open(DualStream* s, const DataSet* data, int64_t window_records, uint64_t seed) {
    wait_loader(s);
    s->data = data;
    s->seed = seed;
    s->blocks.clear();
    s->kept = 0;
    for (size_t file = 0; file < data->files.size(); ++file) {
        const DataFile& f = data->files[file];
        for (int64_t first = 0; first < f.records; first += STREAM_BLOCK) {
            const int64_t count = std::min<int64_t>(STREAM_BLOCK, f.records - first);
            // Blocks start on a word of the bit map, and bits past the file's end are 0.
            int64_t kept = 0;
            // The word count rounds up: first 4096 with count 100 reads words 64 and 65.
            for (int64_t w = first / 64; w < (first + count + 63) / 64; ++w) kept += __builtin_popcountll(f.keep[size_t(w)]);
            if (kept == 0) continue;
            s->blocks.push_back(StreamBlock{uint32_t(file), uint32_t(count), first});
            s->kept += kept;
        }
    }
    // Whole blocks, at least one, as this is a divisor: 10000 records give 2, 1000 give 1.
    s->window_blocks = size_t(std::max<int64_t>(1, window_records / STREAM_BLOCK));
    // Forces a new order, since pass 0 of other data or another seed may still be held.
    s->order_pass = UINT64_MAX;
    stream_seek(s, StreamPlace());
}

void stream_seek(DualStream* s, StreamPlace place) {
    wait_loader(s);
    s->current.clear();
    s->at = place;
    if (s->blocks.empty()) return;
    if (place.window >= windows_per_pass(*s)) place = StreamPlace{place.pass + 1, 0, 0};
    s->loading_at = place;
    load_window(s);
    s->current.swap(s->loading);
    s->at = place;
    // An offset equal to the window's size makes the next stream_fill advance.
    s->at.offset = std::min<uint64_t>(place.offset, s->current.size());
    start_loader(s, next_window(*s, s->at));
}

StreamPlace stream_tell(const DualStream& s) { return s.at; }

size_t stream_fill(DualStream* s, TrainRecord* out, size_t n) {
    // With no blocks the loop below would never end.
    if (s->kept == 0) return 0;
    size_t done = 0;
    while (done < n) {
        if (s->at.offset >= s->current.size()) {
            advance(s);
            continue;
        }
        const size_t take = std::min(n - done, s->current.size() - size_t(s->at.offset));
        std::memcpy(static_cast<void*>(out + done), s->current.data() + s->at.offset, take * sizeof(TrainRecord));
        s->at.offset += take;
        done += take;
    }
    return n;
}
