// The PGN converter as a program: records appended to one file from several
// PGN files and runs, a cut record mended first, bad arguments refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

constexpr long RECORD_BYTES = 32;
// Records of tests/fixtures/fastchess_games.pgn.
constexpr long FIXTURE_RECORDS = 10;

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

ToolRun convert(const std::vector<std::string>& args, const std::string& cwd) {
    return run_tool(args, cwd, 60, ORLO_PGN2DATA);
}

TEST(Pgn2Data, AppendsRecordsAndMendsACutFile) {
    ScratchDir dir;
    const std::string out = dir.file("worker_pgn.bin");
    const std::string games = fixture("fastchess_games.pgn");
    ToolRun first = convert({"-o", out, games, games}, dir.path());
    ASSERT_EQ(first.status, 0);
    EXPECT_TRUE(contains_line(first.lines, "pgn2data: 8 games, 6 with records, 0 with an unreadable move, 20 records "
                                           "written to " + out));
    EXPECT_EQ(file_size(out), 2 * FIXTURE_RECORDS * RECORD_BYTES);
    // A write cut short leaves part of a record; the next run cuts it off.
    std::string bytes = read_text_file(out) + "xxxxx";
    write_text_file(out, bytes);
    ToolRun second = convert({"-o", out, games}, dir.path());
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(file_size(out), 3 * FIXTURE_RECORDS * RECORD_BYTES);
}

TEST(Pgn2Data, RefusesBadArguments) {
    ScratchDir dir;
    EXPECT_EQ(convert({fixture("fastchess_games.pgn")}, dir.path()).status, 2);   // no -o
    EXPECT_EQ(convert({"-o", dir.file("x.bin")}, dir.path()).status, 2);          // no input
    EXPECT_EQ(convert({"-o", dir.file("x.bin"), "-zz", "a.pgn"}, dir.path()).status, 2);
    ToolRun missing = convert({"-o", dir.file("x.bin"), dir.file("none.pgn")}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(file_size(dir.file("x.bin")), 0);
}

}  // namespace
