// The self-play data generator through its real binary: a shared target over
// every file of the output directory (so runs resume with any worker count),
// the -net choice of network, the plies left unrecorded at the start of each
// game and the positions recorded once. Searches are a few hundred nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

constexpr long RECORD_BYTES = 32;

long file_bytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

long records_in(const ScratchDir& dir, int workers) {
    long total = 0;
    char name[32];
    for (int i = 0; i < workers; ++i) {
        std::snprintf(name, sizeof name, "out/worker_%02d.bin", i);
        total += file_bytes(dir.file(name)) / RECORD_BYTES;
    }
    return total;
}

ToolRun run_datagen(const ScratchDir& dir, std::vector<std::string> args) {
    std::vector<std::string> all = {"-o", dir.file("out"), "-nodes", "200", "-syzygy", "none", "-seed", "7"};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(all, dir.path(), 300, ORLO_DATAGEN);
}

TEST(Datagen, ResumedRunSharesOneTargetOverEveryFile) {
    ScratchDir dir;
    ToolRun first = run_datagen(dir, {"-workers", "3", "-positions", "300"});
    ASSERT_EQ(first.status, 0);
    const long made = records_in(dir, 3);
    ASSERT_GE(made, 300);
    // One worker now: the files of workers 1 and 2 still count, so the target
    // is already met and nothing is added.
    const long worker0 = file_bytes(dir.file("out/worker_00.bin"));
    ToolRun again = run_datagen(dir, {"-workers", "1", "-positions", "300"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(file_bytes(dir.file("out/worker_00.bin")), worker0);
    EXPECT_TRUE(contains_line(again.lines, "datagen: 1 workers, 200 nodes per move, hand-crafted evaluation, "
                                           "target 300 positions, " + std::to_string(made) +
                                           " present, seed 7, output " + dir.file("out")));
    // A higher target is reached by the one worker alone, appended after its records.
    ToolRun more = run_datagen(dir, {"-workers", "1", "-positions", std::to_string(made + 100)});
    ASSERT_EQ(more.status, 0);
    EXPECT_GE(records_in(dir, 3), made + 100);
    EXPECT_GT(file_bytes(dir.file("out/worker_00.bin")), worker0);
}

TEST(Datagen, NetworkFileIsCheckedBeforeAnyGame) {
    ScratchDir dir;
    write_text_file(dir.file("bad.nn"), "not a network");
    ToolRun bad = run_datagen(dir, {"-workers", "1", "-positions", "50", "-net", dir.file("bad.nn")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(file_exists(dir.file("out")));

    const std::string net = std::string(ORLO_SOURCE_DIR) + "/Source/eval/default.nn";
    ToolRun good = run_datagen(dir, {"-workers", "1", "-positions", "50", "-net", net});
    ASSERT_EQ(good.status, 0);
    EXPECT_TRUE(contains_line(good.lines, "datagen: 1 workers, 200 nodes per move, " + net +
                                              " evaluation, target 50 positions, 0 present, seed 7, output " +
                                              dir.file("out")));
    EXPECT_GE(records_in(dir, 1), 50);
}

// The fields of a 32-byte record that the checks below read.
struct RecordView {
    uint8_t bytes[RECORD_BYTES];
    int ply() const { return bytes[30] | bytes[31] << 8; }
    // Board, side to move and castling rights: the position itself.
    std::string position() const {
        return std::string(reinterpret_cast<const char*>(bytes), 24) + char(bytes[27]) + char(bytes[29]);
    }
};

std::vector<RecordView> read_records(const std::string& path) {
    std::vector<RecordView> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    RecordView r;
    while (std::fread(r.bytes, 1, RECORD_BYTES, f) == size_t(RECORD_BYTES)) out.push_back(r);
    std::fclose(f);
    return out;
}

// With no random plies, games from FEN openings begin at ply 0: skipping the
// first searched plies shows as no record before that ply. Each worker keeps
// one record of a position.
TEST(Datagen, FirstPliesOfAGameAndRepeatedPositionsAreNotRecorded) {
    for (const char* skip : {"5", ""}) {
        ScratchDir dir;
        std::vector<std::string> args = {"-workers", "1", "-positions", "300", "-random-plies", "0-0"};
        if (*skip) args.insert(args.end(), {"-skip-plies", skip});
        ToolRun run = run_datagen(dir, args);
        ASSERT_EQ(run.status, 0);
        const int expected = *skip ? 5 : 8;   // 8 when not told
        EXPECT_TRUE(contains_line(run.lines, "datagen: random plies 0-0, the first " + std::to_string(expected) +
                                                 " searched plies of a game not recorded, a worker records a "
                                                 "position once among about 4194304 it recorded last"));
        const std::vector<RecordView> records = read_records(dir.file("out/worker_00.bin"));
        ASSERT_GE(records.size(), 300u);
        std::set<std::string> seen;
        int youngest = 1 << 20;
        for (const RecordView& r : records) {
            youngest = std::min(youngest, r.ply());
            EXPECT_TRUE(seen.insert(r.position()).second) << "a position recorded twice";
        }
        EXPECT_GE(youngest, expected);
    }
}

TEST(Datagen, RandomPlyCountsOtherThanNOrARangeAreRefused) {
    ScratchDir dir;
    for (const char* bad : {"5-3", "x", "2-", "-4", "100"}) {
        ToolRun run = run_datagen(dir, {"-workers", "1", "-positions", "10", "-random-plies", bad});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_FALSE(file_exists(dir.file("out"))) << bad;
    }
}

}  // namespace
