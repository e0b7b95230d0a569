// Dual-view network files: the layout written and read back, the sources of
// load_network telling the families apart, and the refusal of every file
// that breaks the format, with one line naming the fault while the network
// in use stays.
#include "dual_test_util.h"

using namespace nntest;

namespace {

// Writes the little-endian value at the offset.
void put(std::vector<uint8_t>& b, size_t at, int64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t((uint64_t(value) >> (8 * i)) & 0xFF);
}

// Makes the stored checksum match the bytes again.
void reseal(std::vector<uint8_t>& b) {
    const size_t body = b.size() - 8;
    put(b, body, int64_t(dual_checksum(b.data(), body)), 8);
}

class DualFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_once();
        load_and_capture("embedded");
        header = dual_default_header(2, 32, 2);
        DualNetwork net;
        ASSERT_TRUE(dual_create_random(&net, header, 17, 300));
        good_path = dir.file("good.nn");
        ASSERT_TRUE(dual_write_file(good_path.c_str(), &net));
        dual_free(&net);
        good = read_bytes(good_path);
    }
    void TearDown() override { load_and_capture("embedded"); }

    // Offsets of the payload parts in the good file.
    size_t ft_weight_at(size_t row, size_t neuron) const { return 92 + 2 * (row * 32 + neuron); }
    size_t ft_bias_at(size_t neuron) const { return 92 + 2 * (2 * 768 * 32 + neuron); }
    size_t out_weight_at(size_t i) const { return 92 + 2 * (2 * 768 * 32 + 32 + i); }

    DualHeader header;
    TempDir dir;
    std::string good_path;
    std::vector<uint8_t> good;
};

TEST_F(DualFileTest, WrittenFileHasTheLayoutAndReadsBack) {
    // 92 + 2 (B 768 H + H + O 2 H) + 4 O + 8
    EXPECT_EQ(good.size(), size_t(92 + 2 * (2 * 768 * 32 + 32 + 2 * 2 * 32) + 4 * 2 + 8));
    EXPECT_EQ(int64_t(good.size()), dual_file_size(header));
    EXPECT_EQ(good[0] | (good[1] << 8), 541);
    EXPECT_EQ(good[4], 2);    // input buckets
    EXPECT_EQ(good[8], 32);   // hidden
    EXPECT_EQ(good[12], 2);   // output buckets
    EXPECT_EQ(good[16], 255);
    EXPECT_EQ(good[20], 64);
    EXPECT_EQ(good[24] | (good[25] << 8), 400);
    uint64_t stored = 0;
    for (int i = 7; i >= 0; --i) stored = (stored << 8) | good[good.size() - 8 + size_t(i)];
    EXPECT_EQ(stored, dual_checksum(good.data(), good.size() - 8));
    // FNV-1a 64 of "a", as published.
    const uint8_t a = 'a';
    EXPECT_EQ(dual_checksum(&a, 1), 0xaf63dc4c8601ec8cULL);

    DualNetwork fresh, back;
    ASSERT_TRUE(dual_create_random(&fresh, header, 17, 300));
    char problem[160];
    ASSERT_EQ(dual_read_file(good_path.c_str(), &back, problem, sizeof(problem)), 0);
    EXPECT_EQ(std::memcmp(&fresh.header, &back.header, sizeof(DualHeader)), 0);
    EXPECT_EQ(std::memcmp(fresh.ft_weight, back.ft_weight, sizeof(int16_t) * 2 * 768 * 32), 0);
    EXPECT_EQ(std::memcmp(fresh.ft_bias, back.ft_bias, sizeof(int16_t) * 32), 0);
    EXPECT_EQ(std::memcmp(fresh.out_weight, back.out_weight, sizeof(int16_t) * 2 * 64), 0);
    EXPECT_EQ(std::memcmp(fresh.out_bias, back.out_bias, sizeof(int32_t) * 2), 0);
    // The king buckets of files a-d mirror those of e-h.
    for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(back.header.king_bucket[sq], back.header.king_bucket[sq ^ 7]) << sq;
    dual_free(&fresh);
    dual_free(&back);
}

// Loading switches the family in use, both ways; "new" still makes a
// single-view network and writes nn.bin.
TEST_F(DualFileTest, LoadingSwitchesTheFamilyInUse) {
    EXPECT_EQ(load_and_capture(good_path), "info string loaded " + good_path + "\n");
    EXPECT_TRUE(network_loaded());
    EXPECT_NE(current_dual_network->ft_weight, nullptr);
    EXPECT_EQ(current_network->weights, nullptr);
    EXPECT_EQ(current_dual_network->header.hidden, 32);

    const std::string ninth = ninth_network_path();
    EXPECT_EQ(load_and_capture(ninth), "info string loaded " + ninth + "\n");
    EXPECT_EQ(current_dual_network->ft_weight, nullptr);
    EXPECT_EQ(current_network->version, 537);

    // The built-in network is of this family.
    EXPECT_EQ(load_and_capture("embedded"), "info string using embedded network\n");
    EXPECT_NE(current_dual_network->ft_weight, nullptr);
    EXPECT_EQ(current_network->weights, nullptr);

    load_and_capture(good_path);
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(load_and_capture("new"), "info string created new NN\n");
    EXPECT_EQ(current_dual_network->ft_weight, nullptr);
    EXPECT_EQ(current_network->version, 540);
    EXPECT_EQ(read_bytes(dir.file("nn.bin")).size(), size_t(18 + 2 * 1404685));
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(DualFileTest, BrokenFilesAreRefusedWithTheReasonAndTheNetworkInUseStays) {
    auto with = [&](size_t at, int64_t value, int bytes, bool sealed) {
        std::vector<uint8_t> b = good;
        put(b, at, value, bytes);
        if (sealed) reseal(b);
        return b;
    };
    std::vector<uint8_t> cut_header(good.begin(), good.begin() + 60);
    std::vector<uint8_t> cut_payload(good.begin(), good.end() - 1);
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    std::vector<uint8_t> flipped = good;
    flipped[5000] ^= 0x10;
    std::vector<uint8_t> bad_sum = good;
    bad_sum[bad_sum.size() - 3] ^= 1;
    // A bias that with 32 of its neuron's largest weight passes 32767: the
    // weights are within 300, so a bias of 32767 - 32 * 300 + 1 and a weight
    // of 300 at that neuron do it.
    std::vector<uint8_t> bias_over = with(ft_bias_at(5), 32767 - 32 * 300 + 1, 2, false);
    put(bias_over, ft_weight_at(77, 5), 300, 2);
    reseal(bias_over);
    std::vector<uint8_t> bias_at_limit = with(ft_bias_at(5), 32767 - 32 * 300, 2, false);
    put(bias_at_limit, ft_weight_at(77, 5), 300, 2);
    reseal(bias_at_limit);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;   // a piece of the message
    } cases[] = {
        {"header cut short", cut_header, "shorter than the 92-byte header"},
        {"payload cut short", cut_payload, "header calls for"},
        {"a byte too many", extra, "header calls for"},
        {"version 542", with(0, 542, 2, true), "version 542"},
        {"reserved field set", with(2, 1, 2, true), "reserved"},
        {"no input buckets", with(4, 0, 4, true), "input buckets 0"},
        {"33 input buckets", with(4, 33, 4, true), "input buckets 33"},
        {"hidden 48", with(8, 48, 4, true), "hidden size 48"},
        {"hidden 4096", with(8, 4096, 4, true), "hidden size 4096"},
        {"no output buckets", with(12, 0, 4, true), "output buckets 0"},
        {"17 output buckets", with(12, 17, 4, true), "output buckets 17"},
        {"QA 0", with(16, 0, 4, true), "QA 0"},
        {"QB 40000", with(20, 40000, 4, true), "QB 40000"},
        {"scale 0", with(24, 0, 4, true), "scale 0"},
        {"scale 10001", with(24, 10001, 4, true), "scale 10001"},
        {"king bucket out of range", with(28 + 13, 2, 1, true), "king bucket 2 of square 13"},
        {"payload byte changed", flipped, "checksum"},
        {"checksum changed", bad_sum, "checksum"},
        {"16-bit sums not exact", bias_over, "neuron 5"},
        {"output weight times QA past 16 bits", with(out_weight_at(9), 129, 2, true), "output weight 9"},
        {"negative output weight times QA past 16 bits", with(out_weight_at(70), -129, 2, true), "output weight 70"},
    };
    for (const char* in_use : {"dual", "single"}) {
        if (std::strcmp(in_use, "dual") == 0) {
            ASSERT_EQ(load_and_capture(good_path), "info string loaded " + good_path + "\n");
        } else {
            ASSERT_EQ(load_and_capture(ninth_network_path()), "info string loaded " + ninth_network_path() + "\n");
        }
        const int16_t* dual_before = current_dual_network->ft_weight;
        const float* single_before = current_network->weights;
        const uint32_t generation_before = current_dual_network->generation;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + in_use + " network in use");
            const std::string path = dir.file("bad.nn");
            write_bytes(path, c.bytes);
            const std::string out = load_and_capture(path);
            EXPECT_EQ(out.rfind("info string invalid network " + path + ": ", 0), 0u) << out;
            EXPECT_NE(out.find(c.reason), std::string::npos) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_EQ(current_dual_network->ft_weight, dual_before);
            EXPECT_EQ(current_network->weights, single_before);
            EXPECT_EQ(current_dual_network->generation, generation_before);
            // The reader of the built-in network refuses the same.
            DualNetwork parsed;
            char problem[160];
            EXPECT_EQ(dual_from_bytes(c.bytes.data(), c.bytes.size(), &parsed, problem, sizeof(problem)), -1);
            EXPECT_EQ(parsed.ft_weight, nullptr);
        }
    }
    // Right at the bound is fine.
    const std::string path = dir.file("limit.nn");
    write_bytes(path, bias_at_limit);
    EXPECT_EQ(load_and_capture(path), "info string loaded " + path + "\n");
}

// Files that are not there and files too short to tell their family keep
// the messages of the single-view family.
TEST_F(DualFileTest, UnreadableAndTinyFilesKeepTheirMessages) {
    ASSERT_EQ(load_and_capture(good_path), "info string loaded " + good_path + "\n");
    const int16_t* before = current_dual_network->ft_weight;
    EXPECT_EQ(load_and_capture(dir.file("missing.nn")), "info string can't open " + dir.file("missing.nn") + "\n");
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x1d}}) {
        const std::string path = dir.file("tiny.nn");
        write_bytes(path, bytes);
        EXPECT_EQ(load_and_capture(path), "info string invalid network " + path + "\n");
    }
    EXPECT_EQ(current_dual_network->ft_weight, before);
}

}  // namespace
