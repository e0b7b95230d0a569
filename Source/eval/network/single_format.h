// The single-view network family (versions up to 540): the record, reading
// and writing its files, the random network of the "new" source.
//
// On disk (little-endian, packed): seven i16 header fields (version, reserved,
// piece_inputs, extra_inputs, hidden1, hidden2, outputs), the i32 weight
// count, then the weights as i16, each standing for value * 0.0002.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr double NN_WEIGHT_SCALE = 0.0002;     // one stored unit
constexpr int NN_HEADER_BYTES = 18;
constexpr int NN_TAIL_COUNT = 8;
constexpr int NN_MIN_OUTPUTS = 3;              // inference reads heads 0, 1 and 2
constexpr int NN_MIN_HIDDEN2 = 4;              // a smaller second layer counts as none

constexpr int16_t NN_VERSION_BUILTIN = 537;
constexpr int16_t NN_VERSION_NEW = 540;
constexpr int NN_PIECE_INPUTS = 1792;
constexpr int NN_EXTRA_INPUTS = 32;
constexpr int NN_HIDDEN1_BUILTIN = 640;
constexpr int NN_HIDDEN1_NEW = 768;
constexpr int NN_OUTPUTS = 5;
// First-layer rows in memory are padded to whole cache lines of 16-bit values.
constexpr int NN_ROW_UNITS_ALIGN = 32;
// Stored weights whose magnitudes add up to no more than this have an exact
// 16-bit sum, however the partial sums wrapped.
constexpr int32_t NN_NARROW_REACH_LIMIT = 32767;

// The seven header fields as they stand in the file (sizes as unsigned
// 16-bit values) and the stored weight count, which readers do not trust.
struct NetworkHeader {
    int16_t version;
    int16_t reserved;
    int32_t piece_inputs;
    int32_t extra_inputs;
    int32_t hidden1;
    int32_t hidden2;
    int32_t outputs;
    int32_t stored_weight_count;
};

struct Network {
    int16_t reserved;
    int16_t version;
    int32_t piece_inputs;
    int32_t extra_inputs;
    int32_t inputs;
    int32_t outputs;
    int32_t hidden1;
    int32_t hidden2;
    int32_t weight_count;   // computed from the sizes, never the stored value
    int32_t w1_count;
    int32_t w2_count;
    int32_t w3_count;
    int32_t bias_count;
    float* weights;         // weight_count floats, owned by the record
    float* w1;              // first layer, input-major rows of hidden1
    float* w2;              // output heads (or the second layer) in rows of hidden1
    float* w3;              // output heads over the second layer
    float* out_bias;
    float* tail;            // [1] first-layer bias, [2] second-layer bias
    // What inference reads. The first layer and its bias in stored units (the
    // file's 16-bit values), so that the first layer is summed exactly in
    // integers; rows are w1_stride values apart, hidden1 rounded up to whole
    // cache lines, the padding zero. The output heads over the first layer
    // are padded the same way (zero weights for the padding neurons).
    int16_t* w1_units;
    float* heads_padded;    // outputs rows of w1_stride, only without a second layer
    int32_t w1_stride;
    int32_t bias_units;
    // Per first-layer row the largest weight magnitude in stored units: rows
    // whose reaches add up to no more than NN_NARROW_REACH_LIMIT are summed in
    // 16 bits before they meet the 32-bit sums.
    int32_t* row_reach;
    // Any this many rows fit that limit together (the largest reach of all
    // rows times the count does), so their reaches need no adding up.
    int32_t narrow_rows;
    // Set anew each time the network is finished: saved first layers are
    // reused only under the generation that computed them, also when a new
    // network takes the place of the old one in the same record.
    uint32_t generation;
};

// Building blocks, shared with the tools and the tests.
// True when the sizes are usable: positive, products within 32 bits, at least
// three outputs and no more inputs than the per-thread buffers hold.
bool network_header_usable(const NetworkHeader& h);
// Fills the size fields of a record from a usable header; weights untouched.
void network_set_sizes(Network* net, const NetworkHeader& h);
// Allocates the weight block and the inference copies for the sizes already
// set; false when memory is short.
bool network_allocate(Network* net);
// Brings the first layer and its bias to the stored grid and fills the
// inference copies from the float weights. Every network is finished so
// before it is used; a network edited in memory must be finished again.
void network_finish(Network* net);
void network_free(Network* net);
inline bool network_uses_hidden2(const Network* net) { return net->hidden2 >= NN_MIN_HIDDEN2; }
// The 16-bit value stored for a float: nearest integer of w * 5000, halves away
// from zero, limited to the 16-bit range.
int16_t network_store_weight(float w);
// Parses a network held in memory in the file format. 0 on success, -1 when
// the header is not usable or the data ends early, -2 when memory is short.
int network_from_bytes(const uint8_t* data, size_t size, Network* out);
// Reads a network file. 0 on success, 1 when the file cannot be opened,
// -1 when it is not a usable network, -2 when memory is short.
int network_read_file(const char* path, Network* out);
// Writes a network in the file format; false when the file cannot be created
// or written.
bool network_write_file(const char* path, const Network* net);
// Creates the random network of the "new" source, seeded with seed.
bool network_create_random(Network* out, unsigned seed);
