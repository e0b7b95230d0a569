#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/settings.h"
#include "base/search_control.h"

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        set_default_settings(&active_settings);
        default_settings = active_settings;
        search_control.search_state.store(STATE_IDLE);
        search_control.threads_in_use = 1;
        char dir_template[] = "/tmp/orlo_settings_XXXXXX";
        dir_ = mkdtemp(dir_template);
    }
    void TearDown() override {
        search_control.search_state.store(STATE_IDLE);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!system(cmd.c_str());
    }
    std::string write_file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
    std::string dir_;
};

TEST_F(Settings, NumbersAreClampedToTheirRanges) {
    struct Case {
        const char* name;
        const char* value;
        const int16_t* field;
        int expected;
    } cases[] = {
        {"Threads", "0", &active_settings.Threads, 1},
        {"Threads", "999", &active_settings.Threads, 160},
        {"MoveOverhead", "-7", &active_settings.MoveOverhead, 0},
        {"MoveOverhead", "99999999999", &active_settings.MoveOverhead, 5000},
        {"UCI_Elo", "4000", &active_settings.UCI_Elo, 3300},
        {"UCI_Elo", "12", &active_settings.UCI_Elo, 1500},
        {"SyzygyProbeDepth6", "-9", &active_settings.SyzygyProbeDepth6, -5},
        {"Contempt", "20", &active_settings.Contempt, 20},
        {"Contempt", "abc", &active_settings.Contempt, 0},
        {"MultiPV", "0", &active_settings.MultiPV, 1},
        {"Selectivity", "300", &active_settings.Selectivity, 200},
        {"OwnBook_Depth", "61", &active_settings.OwnBook_Depth, 60},
        {"OwnBook_Variety", "-1", &active_settings.OwnBook_Variety, 0},
        {"Ponder", "false", &active_settings.Ponder, 0},
        {"Ponder", "true", &active_settings.Ponder, 1},
        {"Ponder", "", &active_settings.Ponder, 0},
        {"OwnBook", "it is true", &active_settings.OwnBook, 1},
    };
    for (const auto& c : cases) {
        set_option(c.name, c.value);
        EXPECT_EQ(*c.field, c.expected) << c.name << " " << c.value;
    }
    EXPECT_EQ(search_control.threads_in_use, 160);
}

TEST_F(Settings, NamesAreExactAndUnknownOnesChangeNothing) {
    EngineSettings before = active_settings;
    set_option("threads", "4");
    set_option("Threads ", "4");
    set_option("", "");
    set_option("NoSuchOption", "1");
    EXPECT_EQ(memcmp(&before, &active_settings, sizeof before), 0);
}

TEST_F(Settings, ResourceOptionsWaitForTheSearchToEnd) {
    search_control.search_state.store(STATE_SEARCHING);
    set_option("Threads", "4");
    set_option("ConfigFilePath", "/tmp/x.cfg");
    EXPECT_EQ(active_settings.Threads, 1);
    EXPECT_STREQ(active_settings.ConfigFilePath, "");
    set_option("Contempt", "-30");  // read when used, so it applies at once
    EXPECT_EQ(active_settings.Contempt, -30);
}

TEST_F(Settings, TextValuesAreCutToTheirFields) {
    std::string long_name(400, 'b');
    set_option("OwnBook_File", long_name.c_str());
    EXPECT_EQ(std::string(active_settings.OwnBook_File), std::string(PATH_LENGTH, 'b'));
    set_option("OwnBook2_File", "book two.bin");
    EXPECT_STREQ(active_settings.OwnBook2_File, "book two.bin");
}

TEST_F(Settings, ConfigFileSetsOptionsAndBecomesTheDefault) {
    std::string path = write_file("a.cfg",
                                  "# engine settings\n"
                                  "Threads = 4   # four cores\n"
                                  " Contempt = 30\n"
                                  "MultiPV=3\n"
                                  "\n"
                                  "OwnBook_File = my book.bin\n");
    set_option("ConfigFilePath", path.c_str());
    EXPECT_EQ(active_settings.Threads, 4);
    EXPECT_EQ(active_settings.Contempt, 0);  // a blank before the name: no such option
    EXPECT_EQ(active_settings.MultiPV, 3);
    EXPECT_STREQ(active_settings.OwnBook_File, "my book.bin");
    EXPECT_EQ(default_settings.MultiPV, 3);
    EXPECT_EQ(active_settings.eval_params_dirty, 1);
}

TEST_F(Settings, ConfigFilesThatNameEachOtherAreReadOnce) {
    std::string a = dir_ + "/a.cfg", b = dir_ + "/b.cfg";
    write_file("a.cfg", "Threads = 2\nConfigFilePath = " + b + "\nConfigFilePath = " + a + "\nMultiPV = 2\n");
    write_file("b.cfg", "ConfigFilePath = " + a + "\nContempt = 7\n");
    set_option("ConfigFilePath", a.c_str());
    EXPECT_EQ(active_settings.Threads, 2);
    EXPECT_EQ(active_settings.Contempt, 7);  // a file named by another one is read
    EXPECT_EQ(active_settings.MultiPV, 2);   // and reading goes on after it
}

TEST_F(Settings, MissingConfigFileIsIgnored) {
    set_option("ConfigFilePath", "/no/such/dir/orlo.cfg");
    EXPECT_STREQ(active_settings.ConfigFilePath, "/no/such/dir/orlo.cfg");
    EXPECT_EQ(active_settings.eval_params_dirty, 0);
}

}  // namespace
