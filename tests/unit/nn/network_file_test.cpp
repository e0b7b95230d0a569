// Network files: the storing rule, reading back what was written, the
// sources of load_network and the refusal of unusable files.

#include <cctype>
#include <cmath>

#include "nn_test_util.h"

using namespace nntest;

namespace {

// Checks the network file format from both sides: networks are built, written, sometimes altered
// byte by byte, then read back directly or through load_and_capture, whose returned text tells
// acceptance from refusal. The loaded network is global state, so the fixture starts each test
// from the ninth network and puts the embedded one back afterwards. The old family's network has
// to be in use because many tests read current_network's weights, which are null while a dual-view
// network is loaded.
class NetworkFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_once();
        load_and_capture(ninth_network_path());
    }
    void TearDown() override { load_and_capture("embedded"); }
    TempDir dir;
};

TEST(NetworkStoreRule, RoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        float w;
        int16_t stored;
    } cases[] = {
        {0.0f, 0},        {1.0f, 5000},      {-1.0f, -5000},  {0.00029f, 1},   {-0.00029f, -1},
        {0.00031f, 2},    {-0.00031f, -2},   {2.0f, 10000},   {6.5534f, 32767}, {100.0f, 32767},
        {-100.0f, -32768}, {0.0001f, 0},     {-0.0001f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(network_store_weight(c.w), c.stored) << "w = " << c.w;
}

TEST_F(NetworkFileTest, NewNetworkReadsBackWithinQuantisation) {
    Network fresh;
    ASSERT_TRUE(network_create_random(&fresh, 4242));
    EXPECT_EQ(fresh.version, 540);
    EXPECT_EQ(fresh.hidden1, 768);
    // 1824 inputs * 768 neurons + 768 * 5 output weights + 5 biases + 8 tail values = 1404685.
    EXPECT_EQ(fresh.weight_count, 1404685);
    const std::string path = dir.file("nn.bin");
    ASSERT_TRUE(network_write_file(path.c_str(), &fresh));
    // The header takes 18 bytes, and each weight follows as a 16-bit integer.
    EXPECT_EQ(read_bytes(path).size(), size_t(18 + 2 * 1404685));

    // Drawn on a 0.0001 grid in [-1, 0.9999] but kept on the file's grid, so
    // the file reads back as exactly the network in memory.
    Network back;
    // The readers return 0 for success, unlike the create and write functions, which return true.
    ASSERT_EQ(network_read_file(path.c_str(), &back), 0);
    ASSERT_EQ(back.weight_count, fresh.weight_count);
    for (int i = 0; i < fresh.weight_count; ++i) ASSERT_EQ(fresh.weights[i], back.weights[i]) << i;
    for (int i = 0; i < NN_TAIL_COUNT; ++i) EXPECT_EQ(back.tail[i], 2.0f);
    // The tail is left out because its values of 2.0 lie outside the range checked here.
    for (int i = 0; i + NN_TAIL_COUNT < fresh.weight_count; i += 9973) {
        EXPECT_GE(fresh.weights[i], -1.0f);
        EXPECT_LE(fresh.weights[i], 1.0f);
    }
    network_free(&fresh);
    network_free(&back);
}

// The "new" source writes to a relative path, so the test moves into its temporary directory first
// and returns only after nn.bin has been read back.
TEST_F(NetworkFileTest, NewSourceWritesNnBinInWorkingDirectory) {
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string out = load_and_capture("new");
    EXPECT_EQ(out, "info string created new NN\n");
    EXPECT_EQ(current_network->version, 540);
    EXPECT_EQ(current_network->hidden1, 768);
    Network back;
    ASSERT_EQ(network_read_file("nn.bin", &back), 0);
    // The tolerance is half a stored step, 0.0001, plus a little for float rounding.
    for (int i = 0; i < back.weight_count; i += 101)
        ASSERT_NEAR(back.weights[i], current_network->weights[i], 0.0001f + 1e-6f) << i;
    EXPECT_EQ(back.tail[7], 2.0f);
    network_free(&back);
    ASSERT_EQ(chdir(old_cwd), 0);
}

// The built-in network is of the dual-view family, so its shape is read from current_dual_network,
// not from current_network.
TEST_F(NetworkFileTest, EmbeddedNetworkHasTheBuiltInShape) {
    EXPECT_EQ(load_and_capture("embedded"), "info string using embedded network\n");
    const DualHeader& h = current_dual_network->header;
    EXPECT_GT(h.version, 540);
    EXPECT_EQ(h.input_buckets, 2);
    EXPECT_EQ(h.hidden, 768);
    EXPECT_EQ(h.output_buckets, 8);
    EXPECT_EQ(h.qb, 256);
    EXPECT_NE(current_dual_network->ft_weight, nullptr);
    // The embedded bytes must be exactly as long as the header implies, with nothing missing and
    // nothing left over.
    EXPECT_EQ(orlo_embedded_network_end - orlo_embedded_network, dual_file_size(h));
}

// The ninth network, built in before the tenth: the old family's shape.
TEST_F(NetworkFileTest, NinthNetworkKeepsItsShape) {
    const Network* net = current_network;
    EXPECT_EQ(net->version, 537);
    EXPECT_EQ(net->reserved, 1);
    EXPECT_EQ(net->piece_inputs, 1792);
    EXPECT_EQ(net->extra_inputs, 32);
    EXPECT_EQ(net->inputs, 1824);
    EXPECT_EQ(net->hidden1, 640);
    EXPECT_EQ(net->hidden2, 0);
    EXPECT_EQ(net->outputs, 5);
    // The sum of the parts: 1824 * 640 + 640 * 5 + 5 biases + 8 tail values = 1170573.
    EXPECT_EQ(net->weight_count, 1170573);
    EXPECT_EQ(net->w1_count, 1167360);
    EXPECT_EQ(net->w2_count, 3200);
    EXPECT_EQ(net->w3_count, 0);
    EXPECT_EQ(net->bias_count, 5);
    // All parts lie back to back in one block, in the order w1, w2, w3, output biases, tail.
    // Without a second hidden layer w3 is empty, so out_bias starts at the same address.
    EXPECT_EQ(net->w2, net->w1 + 1167360);
    EXPECT_EQ(net->w3, net->w2 + 3200);
    EXPECT_EQ(net->out_bias, net->w3);
    EXPECT_EQ(net->tail, net->out_bias + 5);
}

// The reader must derive the number of weights from the layer sizes. A wrong count in the header
// and surplus bytes at the end are both tolerated, whereas a file that is too short is refused.
TEST_F(NetworkFileTest, StoredWeightCountIsNotTrusted) {
    Network net;
    ASSERT_TRUE(make_network(&net, header(537, 1792, 32, 8, 0, 3)));
    // Multiples of 0.01 are whole numbers of stored units (0.01 is 50), so the file loses nothing
    // and the tight tolerance below holds.
    for (int i = 0; i < net.weight_count; ++i) net.weights[i] = float((i % 50) - 25) * 0.01f;
    const std::string path = dir.file("count.nn");
    ASSERT_TRUE(network_write_file(path.c_str(), &net));
    std::vector<uint8_t> bytes = read_bytes(path);
    // Claim far fewer weights, and leave stray bytes after the real ones.
    bytes[14] = 7;
    // The count occupies bytes 14 to 17, low byte first, so the header now claims 7 weights.
    bytes[15] = bytes[16] = bytes[17] = 0;
    bytes.push_back(0x55);
    bytes.push_back(0x55);
    write_bytes(path, bytes);

    EXPECT_EQ(load_and_capture(path), "info string loaded " + path + "\n");
    ASSERT_EQ(current_network->weight_count, net.weight_count);
    for (int i = 0; i < net.weight_count; ++i) ASSERT_NEAR(current_network->weights[i], net.weights[i], 1e-6f) << i;
    network_free(&net);
}

TEST_F(NetworkFileTest, SecondLayerOfOneToThreeNeuronsCountsAsNone) {
    for (int h2 : {1, 2, 3}) {
        Network net;
        network_set_sizes(&net, header(537, 1792, 32, 16, h2, 5));
        EXPECT_EQ(net.hidden2, 0);
        // With the second layer dropped, w2 joins the first hidden layer straight to the outputs:
        // 16 * 5 = 80.
        EXPECT_EQ(net.w2_count, 16 * 5);
        EXPECT_EQ(net.w3_count, 0);
        EXPECT_EQ(net.weight_count, 1824 * 16 + 80 + 5 + 8);
    }
    Network net;
    network_set_sizes(&net, header(537, 1792, 32, 16, 4, 5));
    EXPECT_EQ(net.hidden2, 4);
    // Four neurons are the smallest real second layer: w2 becomes 16 * 4 = 64 and w3 becomes 4 * 5
    // = 20.
    EXPECT_EQ(net.w2_count, 64);
    EXPECT_EQ(net.w3_count, 20);
}

// Every unusable file is refused with one line and the network in use stays.
TEST_F(NetworkFileTest, UnusableFilesAreRefusedAndTheOldNetworkStays) {
    Network good;
    ASSERT_TRUE(make_network(&good, header(537, 1792, 32, 8, 0, 5)));
    const std::string good_path = dir.file("good.nn");
    ASSERT_TRUE(network_write_file(good_path.c_str(), &good));
    const std::vector<uint8_t> good_bytes = read_bytes(good_path);
    network_free(&good);

    // Returns a copy of the good file with one 16-bit header field replaced, low byte first. Field
    // 2 is the piece inputs, 3 the extra inputs, 4 and 5 the two hidden sizes, 6 the outputs.
    auto with_header = [&](int field, int value) {
        std::vector<uint8_t> b = good_bytes;
        b[2 * field] = uint8_t(value & 0xFF);
        b[2 * field + 1] = uint8_t((value >> 8) & 0xFF);
        return b;
    };
    // The order matters: the overflow case is completed after the table through its index 10, so a
    // case inserted before it must shift that index.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", std::vector<uint8_t>(good_bytes.begin(), good_bytes.begin() + 10)},
        {"weights cut short", std::vector<uint8_t>(good_bytes.begin(), good_bytes.end() - 2)},
        {"no piece inputs", with_header(2, 0)},
        {"too few piece inputs for the features", with_header(2, 500)},
        {"no hidden neurons", with_header(4, 0)},
        {"two outputs", with_header(6, 2)},
        {"no outputs", with_header(6, 0)},
        {"more inputs than the buffers hold", with_header(3, 49)},
        {"material counts without their inputs", with_header(3, 20)},
        {"sizes overflowing 32 bits", with_header(4, 65535)},
    };
    // hidden1 = hidden2 = 65535: the second layer alone needs more than 2^31 weights.
    cases[10].bytes[10] = 0xFF;
    // Bytes 10 and 11 are field 5, hidden2. It is needed because hidden1 = 65535 alone asks for
    // only 1824 * 65535 = 119,535,840 first-layer weights, which still fits 32 bits.
    cases[10].bytes[11] = 0xFF;

    // An unchanged pointer would not reveal weights overwritten in place, so the size and one
    // weight value are remembered as well.
    const float* weights_before = current_network->weights;
    const int hidden_before = current_network->hidden1;
    const float probe_before = current_network->w2[3];
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.nn");
        write_bytes(path, c.bytes);
        EXPECT_EQ(load_and_capture(path), "info string invalid network " + path + "\n") << c.what;
        EXPECT_EQ(current_network->weights, weights_before) << c.what;
        EXPECT_EQ(current_network->hidden1, hidden_before) << c.what;
        EXPECT_EQ(current_network->w2[3], probe_before) << c.what;
        // The in-memory reader used for the built-in network refuses the same.
        Network parsed;
        EXPECT_EQ(network_from_bytes(c.bytes.data(), c.bytes.size(), &parsed), -1) << c.what;
        // A refused parse leaves no weights behind, so there is nothing to free here.
        EXPECT_EQ(parsed.weights, nullptr) << c.what;
    }
    // The unaltered bytes parse, which shows that the refusals above come from the changes made to
    // them.
    Network parsed;
    ASSERT_EQ(network_from_bytes(good_bytes.data(), good_bytes.size(), &parsed), 0);
    network_free(&parsed);
    // The untouched file is fine.
    EXPECT_EQ(load_and_capture(good_path), "info string loaded " + good_path + "\n");
}

TEST_F(NetworkFileTest, OldVersionWithSmallExtraInputsIsUsable) {
    // Below version 536 the material input is a single difference input and
    // a network without extra inputs has none.
    EXPECT_TRUE(network_header_usable(header(535, 1792, 0, 8, 0, 3)));
    EXPECT_TRUE(network_header_usable(header(535, 1792, 32, 8, 0, 3)));
    // From version 536 on, 31 extra inputs are the fewest accepted; the last two checks fix the
    // upper limit at 48.
    EXPECT_FALSE(network_header_usable(header(536, 1792, 30, 8, 0, 3)));
    EXPECT_TRUE(network_header_usable(header(536, 1792, 31, 8, 0, 3)));
    EXPECT_TRUE(network_header_usable(header(537, 1792, 48, 8, 0, 3)));
    EXPECT_FALSE(network_header_usable(header(537, 1792, 49, 8, 0, 3)));
}

TEST_F(NetworkFileTest, LoadingTheSameFileTwiceGivesIdenticalWeights) {
    Network net;
    ASSERT_TRUE(network_create_random(&net, 99));
    const std::string path = dir.file("twice.nn");
    ASSERT_TRUE(network_write_file(path.c_str(), &net));
    network_free(&net);
    load_and_capture(path);
    // The weights are copied out because the second load replaces the network they belong to.
    std::vector<float> first(current_network->weights, current_network->weights + current_network->weight_count);
    load_and_capture(path);
    // The sizes must match before memcmp, which reads first.size() floats from the loaded network.
    ASSERT_EQ(size_t(current_network->weight_count), first.size());
    EXPECT_EQ(std::memcmp(first.data(), current_network->weights, first.size() * sizeof(float)), 0);
}

// A name that only resembles a source, or a file that is not there, is a
// file that cannot be opened: the message, and the network in use stays.
TEST_F(NetworkFileTest, UnopenableFileKeepsTheNetworkInUse) {
    const float* weights_before = current_network->weights;
    const float probe_before = current_network->w2[3];
    // Source names match exactly: a capital letter, a trailing space or a suffix turns the name
    // into a file path. The message must repeat the name unchanged, trailing space included.
    for (const std::string& name : {std::string("Embedded"), std::string("embedded "), std::string("embedded.nn"),
                                    dir.file("missing.nn"), std::string("/no/such/dir/net.nn")}) {
        EXPECT_EQ(load_and_capture(name), "info string can't open " + name + "\n") << name;
        EXPECT_EQ(current_network->weights, weights_before) << name;
        EXPECT_EQ(current_network->w2[3], probe_before) << name;
    }
}

}  // namespace
