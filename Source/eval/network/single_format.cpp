// Single-view network files: reading, writing and the random network.
#include "eval/network/single_format.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/eval_records.h"
#include "eval/network/weight_block.h"

namespace {

constexpr double STORE_SCALE = 5000.0;                     // 1 / NN_WEIGHT_SCALE
// Just below one half because adding exactly 0.5 to 0.49999999999999994 would round up to 1.0 in
// double arithmetic. A true half still goes outwards: 2.5 plus this constant rounds to 3.0.
constexpr double ROUND_HALF_AWAY = 0.49999999999999994;    // just below one half
constexpr int RANDOM_SPREAD = 20000;
constexpr double RANDOM_STEP = 0.0001;
constexpr float NEW_TAIL_VALUE = 2.0f;
constexpr size_t IO_CHUNK = 1 << 16;                       // weights per read or write
constexpr int MIN_PIECE_INPUTS = 896;                      // one bucket of both halves
constexpr int MATERIAL_COUNT_VERSION = 536;
constexpr int MATERIAL_COUNT_INPUTS = 31;                  // indices N .. N + 30

inline int16_t get_i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
// Sizes are read unsigned, so a field above 32767 stays positive instead of turning negative.
inline int32_t get_u16(const uint8_t* p) { return int32_t(uint16_t(p[0] | (p[1] << 8))); }
inline int32_t get_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline void put_i16(uint8_t* p, int v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
}
inline void put_i32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
}

NetworkHeader parse_header(const uint8_t* p) {
    NetworkHeader h;
    h.version = get_i16(p);
    h.reserved = get_i16(p + 2);
    h.piece_inputs = get_u16(p + 4);
    h.extra_inputs = get_u16(p + 6);
    h.hidden1 = get_u16(p + 8);
    h.hidden2 = get_u16(p + 10);
    h.outputs = get_u16(p + 12);
    h.stored_weight_count = get_i32(p + 14);
    return h;
}

// A second layer of one to three neurons is no second layer: the sizes and
// the weight layout are then those of a network without one.
int32_t effective_hidden2(int32_t hidden2) { return hidden2 < NN_MIN_HIDDEN2 ? 0 : hidden2; }

// Weight count of a header, in 64 bits so that oversized headers show.
int64_t weight_count_of(const NetworkHeader& h) {
    // For the sizes of the random network: 1824 inputs * 768 = 1400832, plus 768 * 5 heads = 3840,
    // plus 5 output biases and 8 tail values, gives 1404685.
    const int64_t inputs = int64_t(h.piece_inputs) + h.extra_inputs;
    const int64_t h2 = effective_hidden2(h.hidden2);
    const int64_t a = inputs * h.hidden1;
    const int64_t b = h2 ? int64_t(h.hidden1) * h2 : int64_t(h.hidden1) * h.outputs;
    const int64_t c = h2 * h.outputs;
    return a + b + c + h.outputs + NN_TAIL_COUNT;
}

// The product is taken in double and rounded to float once, so a given stored value gives the same
// float wherever it is converted.
inline float stored_to_float(int16_t v) { return float(double(v) * NN_WEIGHT_SCALE); }

void convert_weights(const uint8_t* src, float* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = stored_to_float(get_i16(src + 2 * i));
}

// Fills the record from a header and weights supplied by `fill`; the record
// is left empty on failure.
template <typename Fill>
int build_network(const NetworkHeader& h, Network* out, Fill fill) {
    *out = Network{};
    // The header must pass before the sizes are set, since network_set_sizes multiplies in 32 bits
    // and relies on the bound checked here.
    if (!network_header_usable(h)) return -1;
    network_set_sizes(out, h);
    if (!network_allocate(out)) return -2;
    if (!fill(out->weights, size_t(out->weight_count))) {
        network_free(out);
        return -1;
    }
    // Comes after the fill because the integer rows, reaches and padded heads are all derived from
    // the float weights.
    network_finish(out);
    return 0;
}

}  // namespace

bool network_header_usable(const NetworkHeader& h) {
    if (h.piece_inputs <= 0 || h.hidden1 <= 0 || h.extra_inputs < 0 || h.hidden2 < 0) return false;
    if (h.outputs < NN_MIN_OUTPUTS) return false;
    // Every feature the inference can produce must have a row in the first layer.
    if (h.piece_inputs < MIN_PIECE_INPUTS) return false;
    if (h.piece_inputs + h.extra_inputs > NN_MAX_INPUTS) return false;
    // From this version on the material inputs reach index N + 30 (a queen difference of 2 or more
    // gives N + 28 + 2), so fewer than 31 extra inputs would let inference read past the first
    // layer.
    if (h.version >= MATERIAL_COUNT_VERSION && h.extra_inputs < MATERIAL_COUNT_INPUTS) return false;
    // No term of the sum is negative, so a total within 32 bits also bounds each single product.
    return weight_count_of(h) <= INT32_MAX;
}

void network_set_sizes(Network* net, const NetworkHeader& h) {
    net->reserved = h.reserved;
    net->version = h.version;
    net->piece_inputs = h.piece_inputs;
    net->extra_inputs = h.extra_inputs;
    net->inputs = h.piece_inputs + h.extra_inputs;
    net->outputs = h.outputs;
    net->hidden1 = h.hidden1;
    // Holds the effective size, so a header with a second layer of 1 to 3 neurons is kept, and
    // later written back, as 0.
    net->hidden2 = effective_hidden2(h.hidden2);
    net->w1_count = net->inputs * net->hidden1;
    net->w2_count = net->hidden2 ? net->hidden1 * net->hidden2 : net->hidden1 * net->outputs;
    net->w3_count = net->hidden2 * net->outputs;
    net->bias_count = net->outputs;
    net->weight_count = int32_t(weight_count_of(h));
}

namespace {

// Rounds up to a multiple of 32: 640 stays 640, 650 becomes 672.
int32_t padded_row(int32_t hidden1) { return (hidden1 + NN_ROW_UNITS_ALIGN - 1) / NN_ROW_UNITS_ALIGN * NN_ROW_UNITS_ALIGN; }

}  // namespace

// Needs the sizes already set and the pointers null: heads_padded is not assigned for a network
// with a second layer, yet network_free passes it to free.
bool network_allocate(Network* net) {
    net->w1_stride = padded_row(net->hidden1);
    const size_t stride = size_t(net->w1_stride);
    net->weights = static_cast<float*>(allocate_weight_block(size_t(net->weight_count) * sizeof(float)));
    net->w1_units = static_cast<int16_t*>(allocate_weight_block(size_t(net->inputs) * stride * sizeof(int16_t)));
    net->row_reach = static_cast<int32_t*>(allocate_weight_block(size_t(net->inputs) * sizeof(int32_t)));
    if (!network_uses_hidden2(net))
        net->heads_padded = static_cast<float*>(allocate_weight_block(size_t(net->outputs) * stride * sizeof(float)));
    if (!net->weights || !net->w1_units || !net->row_reach || (!network_uses_hidden2(net) && !net->heads_padded)) {
        network_free(net);
        return false;
    }
    // The parts lie in the block in file order, so one linear fill of weights serves them all.
    // They are views into it and are not freed on their own.
    net->w1 = net->weights;
    net->w2 = net->w1 + net->w1_count;
    net->w3 = net->w2 + net->w2_count;
    net->out_bias = net->w3 + net->w3_count;
    net->tail = net->out_bias + net->bias_count;
    return true;
}

void network_finish(Network* net) {
    static std::atomic<uint32_t> generations{0};
    // The counter is shared by all records and atomic, so networks finished on different threads
    // get different numbers. Finishing an edited network again also makes the first layers saved
    // under its old number unusable.
    net->generation = ++generations;
    const size_t h1 = size_t(net->hidden1), stride = size_t(net->w1_stride);
    int32_t widest = 0;
    for (size_t k = 0; k < size_t(net->inputs); ++k) {
        float* row = net->w1 + k * h1;
        int16_t* units = net->w1_units + k * stride;
        int32_t reach = 0;
        for (size_t j = 0; j < h1; ++j) {
            // Only the first hidden1 values of a row are written here, so the zero padding that
            // inference relies on has to come from the allocation.
            units[j] = network_store_weight(row[j]);
            row[j] = stored_to_float(units[j]);
            // Widened before taking the magnitude: -32768 has no positive 16-bit counterpart, and
            // its reach of 32768 is what marks the row as too wide for a 16-bit sum.
            reach = std::max(reach, std::abs(int32_t(units[j])));
        }
        net->row_reach[k] = reach;
        widest = std::max(widest, reach);
    }
    // With a widest reach of 5000 this is 6, as six rows add up to at most 30000. A reach of 32768
    // gives 0, and an all-zero first layer is handled apart to avoid dividing by zero.
    net->narrow_rows = widest == 0 ? NN_MAX_INPUTS : NN_NARROW_REACH_LIMIT / widest;
    // Only this tail value joins the integer sums, so only it is put on the stored grid; the
    // second-layer bias stays as loaded.
    net->bias_units = network_store_weight(net->tail[1]);
    net->tail[1] = stored_to_float(int16_t(net->bias_units));
    if (net->heads_padded)
        for (size_t r = 0; r < size_t(net->outputs); ++r)
            std::memcpy(net->heads_padded + r * stride, net->w2 + r * h1, h1 * sizeof(float));
}

// Works on an empty or partly allocated record and may be repeated, since free ignores null. The
// size fields keep their values; weights is the field that tells whether a network is present.
void network_free(Network* net) {
    std::free(net->weights);
    std::free(net->w1_units);
    std::free(net->heads_padded);
    std::free(net->row_reach);
    net->row_reach = nullptr;
    net->weights = net->w1 = net->w2 = net->w3 = net->out_bias = net->tail = nullptr;
    net->w1_units = nullptr;
    net->heads_padded = nullptr;
}

int16_t network_store_weight(float w) {
    double x = double(w) * STORE_SCALE;
    x += x < 0 ? -ROUND_HALF_AWAY : ROUND_HALF_AWAY;
    x = std::trunc(x);
    // Limited before the cast, because converting an out-of-range double to an integer is
    // undefined. A weight of 7.0 scales to 35000 and is stored as 32767.
    if (x > INT16_MAX) x = INT16_MAX;
    if (x < INT16_MIN) x = INT16_MIN;
    return int16_t(x);
}

int network_from_bytes(const uint8_t* data, size_t size, Network* out) {
    *out = Network{};
    if (size < size_t(NN_HEADER_BYTES)) return -1;
    const NetworkHeader h = parse_header(data);
    // Counts whole weights after the header, so the conversion below cannot run past the data.
    // Extra bytes at the end are accepted.
    if (int64_t((size - NN_HEADER_BYTES) / 2) < weight_count_of(h)) return -1;
    return build_network(h, out, [&](float* dst, size_t count) {
        convert_weights(data + NN_HEADER_BYTES, dst, count);
        return true;
    });
}

int network_read_file(const char* path, Network* out) {
    *out = Network{};
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    uint8_t head[NN_HEADER_BYTES];
    int rc = -1;
    // A file too short for its header's weights is refused before any
    // memory is taken for them.
    long file_size = -1;
    // If the size cannot be found it stays -1 and the early check is skipped; a short file is then
    // caught by the read loop.
    if (std::fseek(f, 0, SEEK_END) == 0) file_size = std::ftell(f);
    std::rewind(f);
    if (std::fread(head, 1, sizeof(head), f) == sizeof(head) &&
        (file_size < 0 || (file_size - NN_HEADER_BYTES) / 2 >= weight_count_of(parse_header(head)))) {
        static thread_local uint8_t chunk[2 * IO_CHUNK];
        rc = build_network(parse_header(head), out, [&](float* dst, size_t count) {
            for (size_t done = 0; done < count;) {
                const size_t want = count - done < IO_CHUNK ? count - done : IO_CHUNK;
                // A short read makes build_network release the record and return -1.
                if (std::fread(chunk, 2, want, f) != want) return false;
                convert_weights(chunk, dst + done, want);
                done += want;
            }
            return true;
        });
    }
    std::fclose(f);
    return rc;
}

bool network_write_file(const char* path, const Network* net) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    uint8_t head[NN_HEADER_BYTES];
    put_i16(head, net->version);
    put_i16(head + 2, net->reserved);
    put_i16(head + 4, net->piece_inputs);
    put_i16(head + 6, net->extra_inputs);
    put_i16(head + 8, net->hidden1);
    put_i16(head + 10, net->hidden2);
    put_i16(head + 12, net->outputs);
    put_i32(head + 14, net->weight_count);
    bool ok = std::fwrite(head, 1, sizeof(head), f) == sizeof(head);
    static thread_local uint8_t chunk[2 * IO_CHUNK];
    const size_t count = size_t(net->weight_count);
    for (size_t done = 0; ok && done < count;) {
        const size_t n = count - done < IO_CHUNK ? count - done : IO_CHUNK;
        // Weights outside the first layer may lie off the stored grid in memory and are rounded
        // only here.
        for (size_t i = 0; i < n; ++i) put_i16(chunk + 2 * i, network_store_weight(net->weights[done + i]));
        ok = std::fwrite(chunk, 2, n, f) == n;
        done += n;
    }
    // fclose comes first so the file is closed even after a failed write, and so an error while
    // flushing the last buffer is reported too.
    return std::fclose(f) == 0 && ok;
}

bool network_create_random(Network* out, unsigned seed) {
    // The stored weight count can be 0, as build_network computes the count from the sizes.
    NetworkHeader h{NN_VERSION_NEW, 1, NN_PIECE_INPUTS, NN_EXTRA_INPUTS, NN_HIDDEN1_NEW, 0, NN_OUTPUTS, 0};
    std::srand(seed);
    return build_network(h, out, [](float* dst, size_t count) {
        // Drawn on a 0.0001 grid, kept on the file's 0.0002 grid: the network
        // in memory is then exactly the one its file "nn.bin" reads back as.
        for (size_t i = 0; i + NN_TAIL_COUNT < count; ++i)
            dst[i] = stored_to_float(network_store_weight(float(double(std::rand() % RANDOM_SPREAD) * RANDOM_STEP - 1.0)));
        // 2.0 is 10000 stored units, so it survives the trip through the file unchanged.
        for (size_t i = count - NN_TAIL_COUNT; i < count; ++i) dst[i] = NEW_TAIL_VALUE;
        return true;
    }) == 0;
}
