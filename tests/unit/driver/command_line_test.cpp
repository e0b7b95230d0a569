#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/settings.h"
#include "driver/startup.h"
#include "driver/uci.h"
#include "base/search_control.h"

namespace {

struct Parsed {
    int status;
    CommandLine cl;
};

Parsed parse(std::vector<std::string> args) {
    init_search_control();
    set_default_settings(&active_settings);
    args.insert(args.begin(), "orlo");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p{};
    p.status = read_command_line(int(args.size()), argv.data(), &p.cl);
    return p;
}

TEST(CommandLine, ClampsCountsAndSizes) {
    struct Case {
        std::vector<std::string> args;
        int threads, hash, depth;
    } cases[] = {
        {{}, 1, 64, 66},
        {{"-threads", "0"}, 1, 64, 66},
        {{"-threads", "500"}, 160, 64, 66},
        {{"-hash", "-5"}, 1, 0, 66},
        {{"-hash", "100000"}, 1, 32768, 66},
        {{"-d", "100"}, 1, 64, 66},
        {{"-d", "-3"}, 1, 64, 0},
        {{"-d", "10", "-threads", "4", "-hash", "256"}, 4, 256, 10},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " " + c.args[1]);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(active_settings.Threads, c.threads);
        EXPECT_EQ(active_settings.Hash, c.hash);
        EXPECT_EQ(search_control.depth_limit, c.depth);
    }
}

TEST(CommandLine, LastModeSelectingOptionWins) {
    Parsed p = parse({"-bench", "-anepd", "suite.epd", "-o", "out.epd"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.cl.mode, MODE_EPD_ANALYSIS);
    EXPECT_STREQ(p.cl.input_file, "suite.epd");
    EXPECT_STREQ(p.cl.output_file, "out.epd");
    EXPECT_EQ(search_control.noise, 9999.0f);

    p = parse({"-scan_pgn3", "a.pgn", "-pbench"});
    EXPECT_EQ(p.cl.mode, MODE_BENCH);
    EXPECT_EQ(p.cl.bench_on_calling_thread, 1);
    EXPECT_STREQ(p.cl.pgn_file, "a.pgn");

    // Any other "-scan_pgn" word takes its file but chooses no mode.
    p = parse({"-scan_pgn9", "b.pgn"});
    EXPECT_EQ(p.cl.mode, MODE_ENGINE);
    EXPECT_STREQ(p.cl.pgn_file, "b.pgn");

    p = parse({"-mktune2", "t.epd"});
    EXPECT_EQ(p.cl.mode, MODE_TUNE_DATA2);
    EXPECT_STREQ(p.cl.input_file, "t.epd");
}

TEST(CommandLine, ValueMissingAtTheEndEndsWithStatusOne) {
    for (const char* option : {"-hash", "-threads", "-cfg", "-d", "-n", "-t", "-o", "-anepd", "-nps", "-mkbook",
                               "-scan_pgn1", "-mktune1", "-noise", "-book", "-tbpath"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(parse({"-c", option}).status, 1);
    }
    EXPECT_EQ(parse({"-mktraindata", "file"}).status, 1);
}

TEST(CommandLine, TunerArgumentsAreChecked) {
    std::string present = std::string(ORLO_SOURCE_DIR) + "/CMakeLists.txt";
    struct Case {
        std::vector<std::string> args;
        int status;
        RunMode mode;
    } cases[] = {
        {{"-tune"}, 1, MODE_ENGINE},
        {{"-tune", present, "0.001"}, 1, MODE_ENGINE},
        {{"-tune", "/no/such/file", "0.001", "5"}, 1, MODE_ENGINE},
        {{"-tune2", present, "0.009", "5"}, 1, MODE_ENGINE},
        {{"-tune3", present, "0.001", "0"}, 1, MODE_ENGINE},
        {{"-tune4", present, "0.008", "1"}, 0, MODE_UNAVAILABLE},
        {{"-mktraindata", "x", "3"}, 0, MODE_UNAVAILABLE},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(p.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(p.cl.mode, c.mode);
        }
    }
    // The optional flag is taken as the tuner's, so the -c behind it still counts.
    search_control.uci_mode = 1;
    Parsed p = parse({"-tune", present, "0.001", "5", "1", "-c"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.cl.mode, MODE_UNAVAILABLE);
    EXPECT_EQ(search_control.uci_mode, 0);
}

TEST(CommandLine, LimitsAndSwitches) {
    parse({"-n", "50000", "-use_hce", "-quiet", "-log"});
    EXPECT_EQ(search_control.node_limit, 50000u);
    EXPECT_EQ(search_control.level_mode, 1);
    EXPECT_EQ(search_control.move_time, 1000.0f);
    EXPECT_EQ(search_control.use_nn_eval, 0);
    EXPECT_EQ(search_control.noise, 9999.0f);
    EXPECT_EQ(active_settings.Log, 1);  // -log after -quiet switches it on again

    parse({"-nps", "100000"});
    EXPECT_EQ(active_settings.UCI_LimitStrength, 1);
    EXPECT_EQ(active_settings.UCI_Elo, 2854);  // 150 ln 100000 + 1128
    EXPECT_EQ(search_control.target_nps, 100000.0f);

    std::string long_path(300, 'x');
    parse({"-cfg", long_path, "-tbx"});
    EXPECT_EQ(std::string(active_settings.ConfigFilePath), std::string(143, 'x'));
    EXPECT_STREQ(active_settings.SyzygyPath, "C:\\Chess\\Syzygy;C:\\Chess\\Syzygy\\6-Piece");
}

TEST(CommandLine, FixedRunsGetSmallTables) {
    struct Case {
        int hash, depth;
        uint64_t nodes;
        int expected;
    } cases[] = {
        {64, 66, 0, 64},      {256, 66, 0, 256},   {64, 7, 0, 1},         {64, 10, 0, 8},
        {64, 12, 0, 32},      {64, 13, 0, 64},     {256, 66, 50000, 2},   {64, 66, 32000, 1},
        {64, 66, 1024000, 32}, {64, 66, 1024001, 64}, {64, 5, 200000, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash_for_fixed_run(c.hash, c.depth, c.nodes), c.expected) << c.depth << " " << c.nodes;
}

}  // namespace
