// The two-perspective trainer as a program, on records the data generator
// makes: a validation file of whole games written once, a short run whose
// network file has the format's size and header and passes the check after
// writing, a run resumed from a checkpoint that ends with the same file, and
// bad arguments refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

ToolRun dualtrain(const ScratchDir& dir, std::vector<std::string> args) {
    return run_tool(args, dir.path(), 300, ORLO_DUALTRAIN);
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return count_prefix(lines, prefix) > 0;
}

TEST(Dualtrain, ValidationFileTrainingAndAResumedRun) {
    ScratchDir dir;
    ToolRun data = run_tool({"-o", dir.file("data"), "-nodes", "200", "-syzygy", "none", "-seed", "3", "-workers",
                             "2", "-positions", "2500", "-random-plies", "2-6"},
                            dir.path(), 300, ORLO_DATAGEN);
    ASSERT_EQ(data.status, 0);

    const std::vector<std::string> make_val = {"-make-val", dir.file("val.bin"), "-data", dir.file("data"),
                                               "-holdout", "4", "-val-positions", "300", "-threads", "2"};
    ToolRun val = dualtrain(dir, make_val);
    ASSERT_EQ(val.status, 0);
    EXPECT_TRUE(has_prefix(val.lines, "dualtrain: wrote ")) << "the count of positions and games";
    const long val_bytes = size_of(dir.file("val.bin"));
    EXPECT_GT(val_bytes, 0);
    EXPECT_LE(val_bytes, 300 * 32);
    EXPECT_EQ(dualtrain(dir, make_val).status, 1) << "an existing file is never replaced";
    EXPECT_EQ(size_of(dir.file("val.bin")), val_bytes);

    const std::vector<std::string> run = {"-data", dir.file("data"), "-val", dir.file("val.bin"), "-holdout", "4",
                                          "-hidden", "64", "-king-buckets", "4", "-output-buckets", "2",
                                          "-epochs", "3", "-epoch-positions", "900", "-batch", "128",
                                          "-threads", "2", "-min-ply", "4", "-dedup", "-seed", "5"};
    std::vector<std::string> first = run;
    first.insert(first.end(), {"-out", dir.file("a.nn"), "-save", dir.file("run")});
    ToolRun trained = dualtrain(dir, first);
    ASSERT_EQ(trained.status, 0);
    EXPECT_EQ(count_prefix(trained.lines, "epoch "), 4) << "epoch 0 (the start) and three more";
    EXPECT_EQ(count_prefix(trained.lines, "  self-check  float "), 8);
    EXPECT_TRUE(has_prefix(trained.lines, "dualtrain: self-check over 8 positions"));
    EXPECT_EQ(size_of(dir.file("a.nn")), 92 + 2 * (4 * 768 * 64 + 64 + 2 * 128) + 4 * 2 + 8);
    const std::string bytes = read_text_file(dir.file("a.nn"));
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, 541);
    EXPECT_EQ(uint8_t(bytes[4]), 4);
    EXPECT_EQ(uint8_t(bytes[8]), 64);
    for (int e = 1; e <= 3; ++e) {
        const std::string name = "run/epoch_00" + std::to_string(e);
        EXPECT_GT(size_of(dir.file((name + ".ckpt").c_str())), 0);
        EXPECT_EQ(size_of(dir.file((name + ".nn").c_str())), size_of(dir.file("a.nn")));
    }

    std::vector<std::string> again = run;
    again.insert(again.end(), {"-out", dir.file("b.nn"), "-resume", dir.file("run/epoch_001.ckpt")});
    ToolRun resumed = dualtrain(dir, again);
    ASSERT_EQ(resumed.status, 0);
    EXPECT_EQ(count_prefix(resumed.lines, "epoch "), 3) << "epoch 1 (where it starts), 2 and 3";
    EXPECT_EQ(read_text_file(dir.file("b.nn")), bytes) << "a resumed run ends where the whole run did";
}

TEST(Dualtrain, RefusesBadArguments) {
    ScratchDir dir;
    EXPECT_EQ(dualtrain(dir, {"-hidden", "64"}).status, 2);                                // no -data
    EXPECT_EQ(dualtrain(dir, {"-data", dir.path(), "-nonsense", "1"}).status, 2);
    EXPECT_EQ(dualtrain(dir, {"-data", dir.path(), "-score-weight", "2"}).status, 2);
    EXPECT_EQ(dualtrain(dir, {"-data", dir.path(), "-grow", "-hidden", "1024"}).status, 2);  // nothing to grow
    EXPECT_EQ(dualtrain(dir, {"-data", dir.file("none")}).status, 1);                      // no records
    ToolRun data = run_tool({"-o", dir.file("data"), "-nodes", "200", "-syzygy", "none", "-workers", "1",
                             "-positions", "200"},
                            dir.path(), 300, ORLO_DATAGEN);
    ASSERT_EQ(data.status, 0);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"-hidden", "100"}, {"-king-buckets", "0,1"}, {"-output-buckets", "17"},
          {"-resume", dir.file("none.ckpt")}, {"-val", dir.file("none.bin")},
          // the built-in network has 768 neurons and two king buckets: it cannot shrink
          {"-init", ORLO_SOURCE_DIR "/Source/eval/default.nn", "-grow", "-hidden", "512", "-king-buckets", "2"},
          {"-init", ORLO_SOURCE_DIR "/Source/eval/default.nn", "-grow", "-hidden", "768", "-king-buckets", "1"}}) {
        std::vector<std::string> args = {"-data", dir.file("data"), "-out", dir.file("x.nn"), "-threads", "1"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(dualtrain(dir, args).status, 1) << bad[0];
        EXPECT_EQ(size_of(dir.file("x.nn")), -1) << bad[0];
    }
}

}  // namespace
