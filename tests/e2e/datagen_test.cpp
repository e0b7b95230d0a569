// The self-play data generator through its real binary: a shared target over
// every file of the output directory (so runs resume with any worker count),
// and the -net choice of network. Searches are a few hundred nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
