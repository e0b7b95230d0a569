// The dual-view network family (version 541): the record, reading and
// validating its files, writing them, and a seeded random network.
//
// On disk (little-endian, packed): a 92-byte header (version, reserved,
// input buckets B, hidden size H, output buckets O, QA, QB, scale, the king
// bucket of each oriented king square), then the first layer as B * 768 rows
// of H i16, its bias (H i16), the output weights (O rows of 2H i16: the side
// to move's accumulator first), the output biases (O i32, in units of
// QA * QB) and an FNV-1a 64 checksum of every byte before it.
//
// The reader takes a file only if every 16-bit sum the accumulators can hold
// is exact (no position has more than 32 pieces) and every product of an
// activation and an output weight fits 16 bits, so that the inference is
// exact integer arithmetic whatever order it adds in.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int16_t NN_DUAL_VERSION = 541;
constexpr int DUAL_HEADER_BYTES = 92;
constexpr int DUAL_KING_BUCKET_OFFSET = 28;
constexpr int DUAL_FEATURES_PER_BUCKET = 768;   // 2 colours x 6 kinds x 64 squares
constexpr int DUAL_THEIR_PIECES = 384;          // offset of the other side's pieces
constexpr int DUAL_MAX_INPUT_BUCKETS = 32;
constexpr int DUAL_MAX_OUTPUT_BUCKETS = 16;
constexpr int DUAL_HIDDEN_STEP = 32;
constexpr int DUAL_MIN_HIDDEN = 32;
constexpr int DUAL_MAX_HIDDEN = 2048;
constexpr int DUAL_MAX_QUANT = 32767;           // QA and QB
constexpr int DUAL_MAX_SCALE = 10000;
// Pieces a legal position can have: the first layer's sums are bounded for this many.
constexpr int DUAL_MAX_PIECES = 32;
constexpr int32_t DUAL_SHORT_LIMIT = 32767;
constexpr uint64_t DUAL_FNV_BASIS = 0xcbf29ce484222325ULL;
constexpr uint64_t DUAL_FNV_PRIME = 0x100000001b3ULL;

// The header as it stands in the file.
struct DualHeader {
    int16_t version;
    int16_t reserved;
    int32_t input_buckets;
    int32_t hidden;
    int32_t output_buckets;
    int32_t qa;
    int32_t qb;
    int32_t scale;
    uint8_t king_bucket[64];
};

// Which kernels the inference runs: the vector ones of this build, or the
// plain loops that a build without vector instructions uses (the tests run
// both on one build).
enum DualKernels : uint8_t { DUAL_KERNELS_VECTOR = 0, DUAL_KERNELS_PLAIN = 1 };

struct DualNetwork {
    DualHeader header;
    int16_t* ft_weight;     // B * 768 rows of hidden, each on a cache line; null = no network
    int16_t* ft_bias;       // hidden
    int16_t* out_weight;    // output_buckets rows of 2 * hidden
    int32_t* out_bias;      // output_buckets
    // How many 16-bit multiply-add results a 32-bit lane may add up before
    // its sum has to be widened: each is at most 2 * QA * QA * max |out_weight|.
    int32_t sums_before_widening;
    // Set anew each time a network is finished, as for the single-view family:
    // per-thread accumulators are reused only under the generation that
    // computed them.
    uint32_t generation;
    DualKernels kernels;
};

// The file size a header calls for.
int64_t dual_file_size(const DualHeader& h);
// Null when every header field is allowed, else what is wrong, written to
// `problem` (one line, no newline).
const char* dual_header_problem(const DualHeader& h, char* problem, size_t room);
// Allocates the weight arrays for a valid header (zeroed); false when memory is short.
bool dual_allocate(DualNetwork* net, const DualHeader& h);
// Null when the two exactness bounds hold, else what is wrong.
const char* dual_bounds_problem(const DualNetwork* net, char* problem, size_t room);
// Derives what inference reads besides the weights; every network is
// finished so before it is used.
void dual_finish(DualNetwork* net);
void dual_free(DualNetwork* net);
uint64_t dual_checksum(const uint8_t* data, size_t size, uint64_t running = DUAL_FNV_BASIS);

// Reading: 0 on success, 1 when the file cannot be opened, -1 when it is not
// a usable network (the reason in `problem`), -2 when memory is short. The
// record is empty unless the answer is 0.
int dual_from_bytes(const uint8_t* data, size_t size, DualNetwork* out, char* problem, size_t room);
int dual_read_file(const char* path, DualNetwork* out, char* problem, size_t room);
// Writes the network with its checksum; false when the file cannot be
// created or written.
bool dual_write_file(const char* path, const DualNetwork* net);

// The usual header: version 541, QA 255, QB 64, scale 400, and king buckets
// that split the e-h half board into `input_buckets` regions (1, 2, 4, 8, 16
// or 32; other counts take the nearest smaller layout and leave higher
// buckets unused).
DualHeader dual_default_header(int input_buckets, int hidden, int output_buckets);
// A network of the header's sizes with seeded random weights that keep the
// two bounds: first-layer weights and bias within +-weight_reach (at most
// what the bound allows), output weights within +-32767 / QA.
bool dual_create_random(DualNetwork* out, const DualHeader& h, uint32_t seed, int weight_reach);
