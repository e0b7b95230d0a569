// The training data of a run: the files, read up to their size when opened
// (a generator may still be appending; later growth is not seen, nor a
// trailing piece of a record), and for every record whether training uses it.
//
// A record is left out when it is malformed, belongs to a game held out for
// validation (game_split.h), is one of the validation file's records, lies in
// the first min_ply plies of its game, has a score beyond max_score, or
// (with dedup) shows a position an earlier record of the data already showed.
//
// Memory: one bit per record for the choice (62.5 MB for 500 million); with
// dedup, while the index is built, a table of 4-byte fingerprints of about
// 1.4 to 2.9 slots per kept record (2 GB for 300 million), at most dedup_mb.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fingerprint_set.h"
#include "train_record.h"

struct DataFile {
    std::string path;
    int fd = -1;
    int64_t records = 0;             // whole records when opened
    std::vector<uint64_t> keep;      // bit i: record i trains
};

struct DataFilters {
    int holdout = 0;                 // one game in holdout is held out (0: none)
    int min_ply = 0;                 // records before this ply of their game are left out
    int max_score = 0;               // |score| above it is left out (0: no limit)
    bool dedup = false;
    int64_t dedup_mb = 4096;         // the fingerprint table's largest size
    const FingerprintSet* excluded = nullptr;   // record_key of records never to train on
};

struct DataCounts {
    int64_t records = 0, games = 0, kept = 0;
    int64_t malformed = 0, held_out = 0, held_out_games = 0, excluded = 0, early = 0, extreme = 0,
            duplicates = 0;
    bool dedup_table_full = false;
};

struct DataSet {
    std::vector<DataFile> files;
    DataCounts counts;

    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    ~DataSet();
};

// The worker_*.bin files of the directories; a directory without any is
// reported on stderr.
std::vector<std::string> data_files_in(const std::vector<std::string>& dirs);
// Opens the files (one that cannot be opened is reported and left out);
// false when none holds a record.
bool data_open(const std::vector<std::string>& paths, DataSet* out);
// Decides for every record whether it trains, on threads threads.
void data_index(DataSet* d, const DataFilters& f, int threads);
// Reads records [first, first + count) of file; returns the number read,
// fewer only when the file was cut short meanwhile.
size_t data_read(const DataSet& d, int file, int64_t first, size_t count, TrainRecord* out);
inline bool data_kept(const DataFile& f, int64_t i) { return (f.keep[size_t(i >> 6)] >> (i & 63)) & 1; }

// A held-out game as -make-val collects them.
struct HeldGame {
    uint64_t key;   // record_key of its first record
    int file;
    int64_t first;
    int64_t count;
};
// The games held out with holdout, except the last game of each file (the
// generator may have been writing it when the file was opened).
std::vector<HeldGame> held_out_games(const DataSet& d, int holdout, int threads);
// Writes whole held-out games in the order of their keys until max_records
// would be passed, to a new file; false (and nothing left behind) when the
// file exists already or cannot be written. Sets *written to the records written.
bool write_validation_file(const DataSet& d, std::vector<HeldGame> games, int64_t max_records,
                           const std::string& path, int64_t* written, size_t* games_written);
// The record_key of every record of a validation file, for data_index to
// leave out; false when the file cannot be read or is empty.
bool load_excluded(const std::vector<TrainRecord>& records, FingerprintSet* out);
