// The data side of the trainer: where one game ends and the next begins,
// whole games held out for validation that stay held out as the files grow,
// the validation file and its exclusion from training, the filters, the
// removal of duplicate positions, and the shuffled stream with its places.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "dual_data.h"
#include "dual_stream.h"
#include "dual_test_util.h"
#include "game_split.h"
#include "record_blocks.h"

namespace {

using dualtest::record_of;

TEST(GameSplit, ConsecutivePositionsOfOneGameAndTheStartOfAnother) {
    struct Case {
        const char* prev;
        const char* next;
        bool same_game;
        const char* why;
    };
    const Case cases[] = {
        {dualtest::START, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", true, "one pawn move"},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
         "rnbqkb1r/pppppppp/5n2/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 2", true, "two plies, counter +2"},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", dualtest::START, false, "ply goes back"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 4 21", false,
         "two plies but the same side to move... and the counter +1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 20", false,
         "the same ply"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 21", false,
         "the counter grew by more than the plies"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 1 23", true,
         "a reset within the six plies, one since"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 23", false,
         "neither grown by six nor reset within them"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 3 20", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 4 20", false,
         "a castling right regained"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 40", "4k3/8/8/8/8/8/8/RR2K3 b - - 1 40", false, "a rook appears"},
        {"4k3/6P1/8/8/8/8/8/4K3 w - - 0 40", "4k1Q1/8/8/8/8/8/8/4K3 b - - 0 40", true, "a promotion"},
        {"4k3/8/8/8/8/4P3/8/4K3 w - - 0 40", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 41", false,
         "a pawn back on its second rank"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 40", "4k3/4p3/8/8/8/8/8/4K3 w - - 0 41", false, "a pawn appears"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(continues_game(record_of(c.prev), record_of(c.next)), c.same_game) << c.why;
}

// Random games of legal moves back to back, as the generator writes them
// (some of them short, one starting at a later ply like an opening of moves):
// the split finds exactly their starts.
TEST(GameSplit, FindsTheGamesOfGeneratedData) {
    dualtest::GamePlayer player(21);
    std::vector<TrainRecord> all;
    std::vector<size_t> starts;
    const char* openings[] = {dualtest::START, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                              "4k3/pp4pp/8/8/8/8/PP4PP/4K3 w - - 0 1"};
    for (int g = 0; g < 40; ++g) {
        std::vector<TrainRecord> game = player.game(openings[g % 3], g % 5 == 0 ? 8 : 160);
        if (game.empty()) continue;
        if (g % 7 == 3)
            for (TrainRecord& r : game) r.game_ply = uint16_t(r.game_ply + 16);
        starts.push_back(all.size());
        all.insert(all.end(), game.begin(), game.end());
    }
    std::vector<size_t> found;
    for (const GameSpan& s : split_games(all.data(), all.size())) found.push_back(s.first);
    EXPECT_EQ(found, starts);
}

struct GameData {
    dualtest::DataDir dir;
    std::vector<std::vector<TrainRecord>> games[2];   // per file
    dualtest::GamePlayer player{99};
    int played = 0;
    // Games from the start position; the scores tell their first records apart.
    void add_games(int file, int n) {
        for (int g = 0; g < n; ++g, ++played) {
            std::vector<TrainRecord> game = player.game(dualtest::START, 100);
            for (size_t i = 0; i < game.size(); ++i) game[i].score = int16_t((int(i) * 37 + played * 101) % 4000 - 2000);
            dir.append(file, game);
            games[file].push_back(game);
        }
    }
};

// Records of the data set's files in order, with their keep bits.
std::vector<std::pair<TrainRecord, bool>> listing(const DataSet& d) {
    std::vector<std::pair<TrainRecord, bool>> out;
    for (size_t f = 0; f < d.files.size(); ++f) {
        std::vector<TrainRecord> r(size_t(d.files[f].records));
        data_read(d, int(f), 0, r.size(), r.data());
        for (size_t i = 0; i < r.size(); ++i) out.push_back({r[i], data_kept(d.files[f], int64_t(i))});
    }
    return out;
}

TEST(DualData, WholeGamesAreHeldOutTheSameWayAsTheFilesGrow) {
    GameData data;
    data.add_games(0, 30);
    data.add_games(1, 25);
    DataFilters filters;
    filters.holdout = 3;
    DataSet first;
    ASSERT_TRUE(data_open(data_files_in({data.dir.path}), &first));
    data_index(&first, filters, 2);
    EXPECT_EQ(first.counts.games, 55);
    EXPECT_GT(first.counts.held_out_games, 8);
    EXPECT_LT(first.counts.held_out_games, 30);
    // A game is kept or held out as a whole.
    const std::vector<std::pair<TrainRecord, bool>> before = listing(first);
    size_t at = 0;
    for (int f = 0; f < 2; ++f)
        for (const std::vector<TrainRecord>& game : data.games[f]) {
            const bool held = game_held_out(record_key(game[0]), 3);
            for (size_t i = 0; i < game.size(); ++i, ++at) {
                ASSERT_EQ(std::memcmp(&before[at].first, &game[i], sizeof(TrainRecord)), 0);
                EXPECT_EQ(before[at].second, !held);
            }
        }
    EXPECT_EQ(first.counts.kept + first.counts.held_out, first.counts.records);

    // More games later: the old records are decided as before.
    data.add_games(0, 10);
    data.add_games(1, 10);
    DataSet grown;
    ASSERT_TRUE(data_open(data_files_in({data.dir.path}), &grown));
    data_index(&grown, filters, 3);
    const std::vector<std::pair<TrainRecord, bool>> after = listing(grown);
    size_t old = 0, f0 = first.files[0].records;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool in_old_part = i < size_t(f0) || (i >= size_t(grown.files[0].records) &&
                                                     i < size_t(grown.files[0].records + first.files[1].records));
        if (!in_old_part) continue;
        EXPECT_EQ(after[i].second, before[old].second);
        ++old;
    }
    EXPECT_EQ(old, before.size());
}

TEST(DualData, ValidationFileHoldsWholeFinishedGamesThatNeverTrain) {
    GameData data;
    data.add_games(0, 40);
    data.add_games(1, 40);
    DataSet set;
    ASSERT_TRUE(data_open(data_files_in({data.dir.path}), &set));
    const std::vector<HeldGame> held = held_out_games(set, 4, 2);
    ASSERT_GT(held.size(), 5u);
    const std::string val = data.dir.file("val.bin");
    int64_t written = 0;
    size_t games = 0;
    ASSERT_TRUE(write_validation_file(set, held, 1000000, val, &written, &games));
    EXPECT_EQ(games, held.size());
    int64_t again_written;
    EXPECT_FALSE(write_validation_file(set, held, 1000000, val, &again_written, &games)) << "never replaced";

    std::vector<TrainRecord> records;
    ASSERT_TRUE(read_record_file(val, &records));
    EXPECT_EQ(int64_t(records.size()), written);
    // Each game in it is one of the data's held-out games, whole, and none is
    // the last game of a file (it may not have been finished).
    std::set<uint64_t> held_keys, last_keys;
    for (int f = 0; f < 2; ++f) {
        for (const auto& g : data.games[f])
            if (game_held_out(record_key(g[0]), 4)) held_keys.insert(record_key(g[0]));
        last_keys.insert(record_key(data.games[f].back()[0]));
    }
    const std::vector<GameSpan> spans = split_games(records.data(), records.size());
    for (const GameSpan& s : spans) {
        EXPECT_TRUE(held_keys.count(record_key(records[s.first]))) << "a held-out game";
        EXPECT_FALSE(last_keys.count(record_key(records[s.first]))) << "not a file's last game";
    }
    // Games come in the order of their keys, so a smaller sample is a prefix.
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LT(record_key(records[spans[i - 1].first]), record_key(records[spans[i].first]));

    // Training with no hash hold-out at all still never uses those records.
    FingerprintSet excluded;
    ASSERT_TRUE(load_excluded(records, &excluded));
    DataFilters filters;
    filters.holdout = 0;
    filters.excluded = &excluded;
    data_index(&set, filters, 2);
    EXPECT_EQ(set.counts.excluded, written);
    std::set<uint64_t> val_keys;
    for (const TrainRecord& r : records) val_keys.insert(record_key(r));
    for (const auto& [r, kept] : listing(set))
        if (kept) {
            EXPECT_FALSE(val_keys.count(record_key(r)));
        }
}

TEST(DualData, PlyScoreAndDuplicateFiltersLeaveOutWhatTheySay) {
    GameData data;
    data.add_games(0, 30);
    // The second file repeats the first one's games: every position in it is a duplicate.
    for (const auto& g : data.games[0]) data.dir.append(1, g);
    DataSet set;
    ASSERT_TRUE(data_open(data_files_in({data.dir.path}), &set));
    DataFilters filters;
    filters.min_ply = 10;
    filters.max_score = 1500;
    data_index(&set, filters, 2);
    const int64_t without_dedup = set.counts.kept;
    int64_t early = 0, extreme = 0;
    for (const auto& [r, kept] : listing(set)) {
        if (r.game_ply < 10) ++early;
        else if (std::abs(int(r.score)) > 1500) ++extreme;
        EXPECT_EQ(kept, r.game_ply >= 10 && std::abs(int(r.score)) <= 1500);
    }
    EXPECT_EQ(set.counts.early, early);
    EXPECT_EQ(set.counts.extreme, extreme);
    EXPECT_GT(early, 0);
    EXPECT_GT(extreme, 0);

    filters.dedup = true;
    data_index(&set, filters, 2);
    std::set<uint64_t> positions;
    int64_t kept_in_first = 0;
    const std::vector<std::pair<TrainRecord, bool>> all = listing(set);
    for (size_t i = 0; i < all.size(); ++i) {
        if (!all[i].second) continue;
        EXPECT_TRUE(positions.insert(record_position_key(all[i].first)).second) << "one record a position";
        if (i < size_t(set.files[0].records)) ++kept_in_first;
    }
    EXPECT_EQ(kept_in_first, set.counts.kept) << "the copies in the second file all go";
    EXPECT_EQ(set.counts.duplicates, without_dedup - set.counts.kept);
    EXPECT_GE(set.counts.duplicates, without_dedup / 2);
}

TEST(DualStream, EveryKeptRecordOncePerPassAndPlacesToComeBackTo) {
    GameData data;
    data.add_games(0, 40);
    data.add_games(1, 30);
    DataSet set;
    ASSERT_TRUE(data_open(data_files_in({data.dir.path}), &set));
    DataFilters filters;
    filters.holdout = 5;
    data_index(&set, filters, 2);
    std::multiset<uint64_t> kept;
    for (const auto& [r, k] : listing(set))
        if (k) kept.insert(record_key(r));
    ASSERT_GT(kept.size(), 500u);

    DualStream s;
    stream_open(&s, &set, 256, 7);   // windows of far fewer records than a pass
    EXPECT_EQ(s.kept, int64_t(kept.size()));
    std::vector<TrainRecord> pass(kept.size()), second(kept.size());
    ASSERT_EQ(stream_fill(&s, pass.data(), pass.size()), pass.size());
    std::multiset<uint64_t> seen;
    for (const TrainRecord& r : pass) seen.insert(record_key(r));
    EXPECT_EQ(seen, kept);
    // The next pass: the same records in another order.
    ASSERT_EQ(stream_fill(&s, second.data(), 100), 100u);
    const StreamPlace place = stream_tell(s);
    ASSERT_EQ(stream_fill(&s, second.data() + 100, second.size() - 100), second.size() - 100);
    seen.clear();
    for (const TrainRecord& r : second) seen.insert(record_key(r));
    EXPECT_EQ(seen, kept);
    EXPECT_NE(std::memcmp(pass.data(), second.data(), sizeof(TrainRecord) * pass.size()), 0);

    // A new stream sent to the place continues exactly as the first did.
    DualStream resumed;
    stream_open(&resumed, &set, 256, 7);
    stream_seek(&resumed, place);
    std::vector<TrainRecord> rest(second.size() - 100);
    ASSERT_EQ(stream_fill(&resumed, rest.data(), rest.size()), rest.size());
    EXPECT_EQ(std::memcmp(rest.data(), second.data() + 100, sizeof(TrainRecord) * rest.size()), 0);
    // Another seed, another order.
    DualStream other;
    stream_open(&other, &set, 256, 8);
    std::vector<TrainRecord> other_pass(pass.size());
    stream_fill(&other, other_pass.data(), other_pass.size());
    EXPECT_NE(std::memcmp(pass.data(), other_pass.data(), sizeof(TrainRecord) * pass.size()), 0);
}

}  // namespace
