// The root Makefile as distributed testing workers run it:
// make -j EXE=name CXX=compiler EVALFILE=network, then ./name bench.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/console_tools_support.h"

namespace {

#ifdef ORLO_MAKE_BUILD_TEST

std::string bench_nodes(const std::string& binary, const std::string& cwd) {
    EngineProcess p({"bench 4"}, cwd, binary);
    if (!p.started()) return "";
    p.close_input();
    const std::vector<std::string> lines = p.read_all(120);
    p.wait_exit(60);
    std::smatch m;
    static const std::regex last("^([0-9]+) nodes [0-9]+ nps$");
    return !lines.empty() && std::regex_match(lines.back(), m, last) ? std::string(m[1]) : "";
}

int run_make(const std::string& args, const std::string& log) {
    const std::string command = "make -C '" ORLO_SOURCE_DIR "' -j2 " + args + " >'" + log + "' 2>&1";
    return std::system(command.c_str());
}

// A random network made by the engine itself stands for a trained one: the
// bench's node count shows which network an engine searches with.
TEST(MakeBuild, ExeCxxAndEvalfileAsAWorkerRunsThem) {
    ScratchDir dir;
    {
        EngineProcess maker({"setoption name NN_File value new", "quit"}, dir.path());
        ASSERT_TRUE(maker.started());
        maker.close_input();
        maker.read_all(60);
        maker.wait_exit(30);
    }
    ASSERT_TRUE(file_exists(dir.file("nn.bin")));
    const std::string build = "BUILD_DIR='" + dir.file("build") + "' CXX='" ORLO_CXX "'";
    const std::string with_network = dir.file("orlo-net");
    ASSERT_EQ(run_make(build + " EXE='" + with_network + "' EVALFILE='" + dir.file("nn.bin") + "'", dir.file("make1.log")),
              0)
        << read_text_file(dir.file("make1.log"));
    const std::string plain = dir.file("orlo-plain");
    ASSERT_EQ(run_make(build + " EXE='" + plain + "'", dir.file("make2.log")), 0) << read_text_file(dir.file("make2.log"));

    const std::string reference = bench_nodes(ORLO_BINARY, dir.path());
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(bench_nodes(plain, dir.path()), reference) << "without EVALFILE the built-in network";
    const std::string other = bench_nodes(with_network, dir.path());
    EXPECT_FALSE(other.empty());
    EXPECT_NE(other, reference) << "EVALFILE builds that network in";

    ASSERT_EQ(run_make(build + " EXE='" + plain + "' clean", dir.file("make3.log")), 0);
    EXPECT_FALSE(file_exists(plain));
    EXPECT_FALSE(file_exists(dir.file("build")));
}

#endif

}  // namespace
