#include "dual_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "game_split.h"
#include "record_blocks.h"

namespace {

constexpr size_t SCAN_CHUNK = 65536;           // records read at a time (2 MB)
constexpr double DEDUP_LOAD = 0.7;             // the fingerprint table's fill when it is large enough
constexpr size_t DEDUP_LOOKAHEAD = 16;         // table slots fetched ahead of their look-up

// Runs body(file index) for every file, on up to threads threads.
template <typename F> void for_each_file(size_t files, int threads, F&& body) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files;) body(i);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min<int>(threads, int(files)); ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
}

// Calls visit(index, record, new_game, game_key) for every record of the
// file in order, game_key being the key of the game's first record.
template <typename F> void scan_file(const DataSet& d, int file, F&& visit) {
    const DataFile& f = d.files[size_t(file)];
    std::vector<TrainRecord> buffer(SCAN_CHUNK);
    TrainRecord prev{};
    uint64_t game_key = 0;
    for (int64_t at = 0; at < f.records; at += int64_t(SCAN_CHUNK)) {
        const size_t want = size_t(std::min<int64_t>(int64_t(SCAN_CHUNK), f.records - at));
        const size_t got = data_read(d, file, at, want, buffer.data());
        for (size_t k = 0; k < got; ++k) {
            const TrainRecord& r = buffer[k];
            const int64_t i = at + int64_t(k);
            const bool new_game = i == 0 || !continues_game(prev, r);
            if (new_game) game_key = record_key(r);
            visit(i, r, new_game, game_key);
            prev = r;
        }
        if (got < want) break;
    }
}

void add_counts(DataCounts* to, const DataCounts& c) {
    to->records += c.records;
    to->games += c.games;
    to->kept += c.kept;
    to->malformed += c.malformed;
    to->held_out += c.held_out;
    to->held_out_games += c.held_out_games;
    to->excluded += c.excluded;
    to->early += c.early;
    to->extreme += c.extreme;
}

void index_file(DataSet* d, int file, const DataFilters& flt, DataCounts* c) {
    DataFile& f = d->files[size_t(file)];
    f.keep.assign(size_t((f.records + 63) / 64), 0);
    bool held = false;
    scan_file(*d, file, [&](int64_t i, const TrainRecord& r, bool new_game, uint64_t game_key) {
        c->records++;
        if (new_game) {
            c->games++;
            held = game_held_out(game_key, flt.holdout);
            if (held) c->held_out_games++;
        }
        if (!record_well_formed(r)) c->malformed++;
        else if (held) c->held_out++;
        else if (flt.excluded && fingerprint_seen(*flt.excluded, record_key(r))) c->excluded++;
        else if (int(r.game_ply) < flt.min_ply) c->early++;
        else if (flt.max_score > 0 && std::abs(int(r.score)) > flt.max_score) c->extreme++;
        else {
            f.keep[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
            c->kept++;
        }
    });
}

int dedup_table_bits(int64_t kept, int64_t max_mb) {
    int bits = 16;
    while (bits < 32 && double(int64_t(1) << bits) * DEDUP_LOAD < double(kept)) ++bits;
    while (bits > 16 && (int64_t(1) << bits) * 4 > max_mb * (int64_t(1) << 20)) --bits;
    return bits;
}

// Leaves out every kept record whose position an earlier kept record (in
// file order, files in the order given) showed, so the choice does not
// depend on the thread count.
void drop_duplicates(DataSet* d, const DataFilters& flt) {
    FingerprintSet seen;
    fingerprint_set_init(&seen, dedup_table_bits(d->counts.kept, flt.dedup_mb));
    std::vector<TrainRecord> buffer(SCAN_CHUNK);
    std::vector<uint64_t> keys(SCAN_CHUNK);
    for (size_t file = 0; file < d->files.size(); ++file) {
        DataFile& f = d->files[file];
        for (int64_t at = 0; at < f.records; at += int64_t(SCAN_CHUNK)) {
            const size_t want = size_t(std::min<int64_t>(int64_t(SCAN_CHUNK), f.records - at));
            const size_t got = data_read(*d, int(file), at, want, buffer.data());
            for (size_t k = 0; k < got; ++k) keys[k] = record_position_key(buffer[k]);
            for (size_t k = 0; k < got; ++k) {
                if (k + DEDUP_LOOKAHEAD < got && seen.shift < 64)
                    __builtin_prefetch(&seen.slots[size_t(keys[k + DEDUP_LOOKAHEAD] >> seen.shift)]);
                const int64_t i = at + int64_t(k);
                if (!data_kept(f, i)) continue;
                if (!fingerprint_add(&seen, keys[k])) {
                    f.keep[size_t(i >> 6)] &= ~(uint64_t(1) << (i & 63));
                    d->counts.kept--;
                    d->counts.duplicates++;
                }
            }
            if (got < want) break;
        }
    }
    d->counts.dedup_table_full = fingerprint_set_full(seen);
}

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

}  // namespace

DataSet::~DataSet() {
    for (DataFile& f : files)
        if (f.fd >= 0) close(f.fd);
}

std::vector<std::string> data_files_in(const std::vector<std::string>& dirs) {
    std::vector<std::string> files;
    for (const std::string& dir : dirs) {
        const std::vector<std::string> found = record_files_in(dir);
        if (found.empty()) std::fprintf(stderr, "dualtrain: no worker_*.bin files in %s\n", dir.c_str());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

bool data_open(const std::vector<std::string>& paths, DataSet* out) {
    for (const std::string& path : paths) {
        DataFile f;
        f.path = path;
        f.fd = open(path.c_str(), O_RDONLY);
        struct stat st;
        if (f.fd < 0 || fstat(f.fd, &st) != 0) {
            std::fprintf(stderr, "dualtrain: cannot open %s\n", path.c_str());
            if (f.fd >= 0) close(f.fd);
            continue;
        }
        f.records = int64_t(st.st_size) / RECORD_BYTES;
        out->counts.records += f.records;
        out->files.push_back(std::move(f));
    }
    return out->counts.records > 0;
}

size_t data_read(const DataSet& d, int file, int64_t first, size_t count, TrainRecord* out) {
    size_t got = 0;
    read_exact(d.files[size_t(file)].fd, out, count * RECORD_BYTES, first * RECORD_BYTES, &got);
    return got / RECORD_BYTES;
}

void data_index(DataSet* d, const DataFilters& f, int threads) {
    std::vector<DataCounts> per_file(d->files.size());
    for_each_file(d->files.size(), threads, [&](size_t i) { index_file(d, int(i), f, &per_file[i]); });
    d->counts = DataCounts();
    for (const DataCounts& c : per_file) add_counts(&d->counts, c);
    if (f.dedup) drop_duplicates(d, f);
}

std::vector<HeldGame> held_out_games(const DataSet& d, int holdout, int threads) {
    std::vector<std::vector<HeldGame>> per_file(d.files.size());
    for_each_file(d.files.size(), threads, [&](size_t file) {
        std::vector<HeldGame>& games = per_file[file];
        bool held = false;
        scan_file(d, int(file), [&](int64_t i, const TrainRecord&, bool new_game, uint64_t key) {
            if (new_game) {
                held = game_held_out(key, holdout);
                if (held) games.push_back(HeldGame{key, int(file), i, 0});
            }
            if (held) games.back().count++;
        });
        // The file's last game may be unfinished: it never goes to the file.
        if (held && !games.empty()) games.pop_back();
    });
    std::vector<HeldGame> all;
    for (const std::vector<HeldGame>& g : per_file) all.insert(all.end(), g.begin(), g.end());
    return all;
}

bool write_validation_file(const DataSet& d, std::vector<HeldGame> games, int64_t max_records,
                           const std::string& path, int64_t* written, size_t* games_written) {
    std::sort(games.begin(), games.end(), [](const HeldGame& a, const HeldGame& b) { return a.key < b.key; });
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    std::vector<TrainRecord> buffer;
    bool ok = true;
    *written = 0;
    *games_written = 0;
    for (const HeldGame& g : games) {
        if (*written + g.count > max_records) break;
        buffer.resize(size_t(g.count));
        ok = data_read(d, g.file, g.first, size_t(g.count), buffer.data()) == size_t(g.count) &&
             append_records(fd, buffer.data(), buffer.size());
        if (!ok) break;
        *written += g.count;
        ++*games_written;
    }
    ok = close(fd) == 0 && ok && *written > 0;
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool load_excluded(const std::vector<TrainRecord>& records, FingerprintSet* out) {
    if (records.empty()) return false;
    int bits = 10;
    while (bits < 32 && (size_t(1) << bits) < records.size() * 2) ++bits;
    fingerprint_set_init(out, bits);
    for (const TrainRecord& r : records) fingerprint_add(out, record_key(r));
    return true;
}
