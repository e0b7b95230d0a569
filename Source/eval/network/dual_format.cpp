// Dual-view network files: validation, reading, writing, the random network.
#include "eval/network/dual_format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/network/weight_block.h"

namespace {

constexpr size_t IO_CHUNK = size_t(1) << 16;   // bytes per read or write

inline int16_t get_i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline int32_t get_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void put_i16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
inline void put_i32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
}
inline void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t((v >> (8 * i)) & 0xFF);
}

DualHeader parse_header(const uint8_t* p) {
    DualHeader h;
    h.version = get_i16(p);
    h.reserved = get_i16(p + 2);
    h.input_buckets = get_i32(p + 4);
    h.hidden = get_i32(p + 8);
    h.output_buckets = get_i32(p + 12);
    h.qa = get_i32(p + 16);
    h.qb = get_i32(p + 20);
    h.scale = get_i32(p + 24);
    std::memcpy(h.king_bucket, p + DUAL_KING_BUCKET_OFFSET, sizeof(h.king_bucket));
    return h;
}

void write_header(const DualHeader& h, uint8_t* p) {
    put_i16(p, h.version);
    put_i16(p + 2, h.reserved);
    put_i32(p + 4, h.input_buckets);
    put_i32(p + 8, h.hidden);
    put_i32(p + 12, h.output_buckets);
    put_i32(p + 16, h.qa);
    put_i32(p + 20, h.qb);
    put_i32(p + 24, h.scale);
    std::memcpy(p + DUAL_KING_BUCKET_OFFSET, h.king_bucket, sizeof(h.king_bucket));
}

size_t ft_weight_count(const DualHeader& h) { return size_t(h.input_buckets) * DUAL_FEATURES_PER_BUCKET * size_t(h.hidden); }
size_t out_weight_count(const DualHeader& h) { return size_t(h.output_buckets) * 2 * size_t(h.hidden); }

const char* say(char* problem, size_t room, const char* what, long long value) {
    std::snprintf(problem, room, what, value);
    return problem;
}
const char* say(char* problem, size_t room, const char* what) {
    std::snprintf(problem, room, "%s", what);
    return problem;
}

// The payload in file order: where each array goes, and how wide its values are.
struct PayloadPart {
    void* dst;
    size_t count;
    int width;   // bytes per value: 2 or 4
};

int payload_parts(const DualNetwork* net, PayloadPart* parts) {
    const DualHeader& h = net->header;
    parts[0] = {net->ft_weight, ft_weight_count(h), 2};
    parts[1] = {net->ft_bias, size_t(h.hidden), 2};
    parts[2] = {net->out_weight, out_weight_count(h), 2};
    parts[3] = {net->out_bias, size_t(h.output_buckets), 4};
    return 4;
}

void decode(const uint8_t* src, const PayloadPart& part, size_t first, size_t n) {
    if (part.width == 2) {
        int16_t* dst = static_cast<int16_t*>(part.dst) + first;
        for (size_t i = 0; i < n; ++i) dst[i] = get_i16(src + 2 * i);
    } else {
        int32_t* dst = static_cast<int32_t*>(part.dst) + first;
        for (size_t i = 0; i < n; ++i) dst[i] = get_i32(src + 4 * i);
    }
}

void encode(uint8_t* dst, const PayloadPart& part, size_t first, size_t n) {
    if (part.width == 2) {
        const int16_t* src = static_cast<const int16_t*>(part.dst) + first;
        for (size_t i = 0; i < n; ++i) put_i16(dst + 2 * i, src[i]);
    } else {
        const int32_t* src = static_cast<const int32_t*>(part.dst) + first;
        for (size_t i = 0; i < n; ++i) put_i32(dst + 4 * i, src[i]);
    }
}

// Reads header and payload through `read(buffer, bytes)` (false when the
// data ends), checking everything the format asks for. `size` is the whole
// input's length.
template <typename Read>
int read_network(size_t size, Read read, DualNetwork* out, char* problem, size_t room) {
    *out = DualNetwork{};
    uint8_t head[DUAL_HEADER_BYTES];
    if (size < size_t(DUAL_HEADER_BYTES) || !read(head, sizeof(head))) {
        say(problem, room, "file of %lld bytes is shorter than the 92-byte header", (long long)size);
        return -1;
    }
    const DualHeader h = parse_header(head);
    if (dual_header_problem(h, problem, room)) return -1;
    const int64_t expected = dual_file_size(h);
    if (int64_t(size) != expected) {
        std::snprintf(problem, room, "file has %lld bytes, its header calls for %lld", (long long)size,
                      (long long)expected);
        return -1;
    }
    if (!dual_allocate(out, h)) return -2;
    uint64_t sum = dual_checksum(head, sizeof(head));
    PayloadPart parts[4];
    const int nparts = payload_parts(out, parts);
    static thread_local uint8_t chunk[IO_CHUNK];
    for (int k = 0; k < nparts; ++k) {
        const size_t per_chunk = IO_CHUNK / size_t(parts[k].width);
        for (size_t done = 0; done < parts[k].count;) {
            const size_t n = std::min(per_chunk, parts[k].count - done);
            const size_t bytes = n * size_t(parts[k].width);
            if (!read(chunk, bytes)) {
                dual_free(out);
                say(problem, room, "file ends early");
                return -1;
            }
            sum = dual_checksum(chunk, bytes, sum);
            decode(chunk, parts[k], done, n);
            done += n;
        }
    }
    uint8_t tail[8];
    if (!read(tail, sizeof(tail))) {
        dual_free(out);
        say(problem, room, "file ends before its checksum");
        return -1;
    }
    const uint64_t stored = get_u64(tail);
    if (stored != sum) {
        dual_free(out);
        std::snprintf(problem, room, "checksum %016llx does not match the contents (%016llx)",
                      (unsigned long long)stored, (unsigned long long)sum);
        return -1;
    }
    if (dual_bounds_problem(out, problem, room)) {
        dual_free(out);
        return -1;
    }
    dual_finish(out);
    return 0;
}

// A small seeded generator of its own, so that a seed gives the same network
// with every standard library.
struct SplitMix {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-reach, reach].
    int32_t within(int32_t reach) { return int32_t(next() % uint64_t(2 * reach + 1)) - reach; }
};

// King bucket of an oriented, mirrored king square (files e-h) for the
// usual layouts: every square its own bucket, then coarser by rank and file.
int default_bucket(int buckets, int sq) {
    const int rank = sq >> 3, file = (sq & 7) - 4;
    if (buckets >= 32) return rank * 4 + file;
    if (buckets >= 16) return rank * 2 + (file >= 2 ? 1 : 0);
    if (buckets >= 8) return rank;
    if (buckets >= 4) return rank == 0 ? 0 : rank == 1 ? 1 : rank < 4 ? 2 : 3;
    if (buckets >= 2) return rank == 0 ? 0 : 1;
    return 0;
}

}  // namespace

int64_t dual_file_size(const DualHeader& h) {
    const int64_t shorts = int64_t(h.input_buckets) * DUAL_FEATURES_PER_BUCKET * h.hidden + h.hidden +
                           int64_t(h.output_buckets) * 2 * h.hidden;
    return DUAL_HEADER_BYTES + 2 * shorts + 4 * int64_t(h.output_buckets) + 8;
}

const char* dual_header_problem(const DualHeader& h, char* problem, size_t room) {
    if (h.version != NN_DUAL_VERSION) return say(problem, room, "version %lld is not 541", h.version);
    if (h.reserved != 0) return say(problem, room, "reserved field is %lld, not 0", h.reserved);
    if (h.input_buckets < 1 || h.input_buckets > DUAL_MAX_INPUT_BUCKETS)
        return say(problem, room, "input buckets %lld outside 1..32", h.input_buckets);
    if (h.hidden < DUAL_MIN_HIDDEN || h.hidden > DUAL_MAX_HIDDEN || h.hidden % DUAL_HIDDEN_STEP != 0)
        return say(problem, room, "hidden size %lld is not a multiple of 32 in 32..2048", h.hidden);
    if (h.output_buckets < 1 || h.output_buckets > DUAL_MAX_OUTPUT_BUCKETS)
        return say(problem, room, "output buckets %lld outside 1..16", h.output_buckets);
    if (h.qa < 1 || h.qa > DUAL_MAX_QUANT) return say(problem, room, "QA %lld outside 1..32767", h.qa);
    if (h.qb < 1 || h.qb > DUAL_MAX_QUANT) return say(problem, room, "QB %lld outside 1..32767", h.qb);
    if (h.scale < 1 || h.scale > DUAL_MAX_SCALE) return say(problem, room, "scale %lld outside 1..10000", h.scale);
    for (int sq = 0; sq < 64; ++sq)
        if (h.king_bucket[sq] >= h.input_buckets) {
            std::snprintf(problem, room, "king bucket %d of square %d is not below the %d input buckets",
                          h.king_bucket[sq], sq, h.input_buckets);
            return problem;
        }
    return nullptr;
}

bool dual_allocate(DualNetwork* net, const DualHeader& h) {
    *net = DualNetwork{};
    net->header = h;
    net->ft_weight = static_cast<int16_t*>(allocate_weight_block(ft_weight_count(h) * sizeof(int16_t)));
    net->ft_bias = static_cast<int16_t*>(allocate_weight_block(size_t(h.hidden) * sizeof(int16_t)));
    net->out_weight = static_cast<int16_t*>(allocate_weight_block(out_weight_count(h) * sizeof(int16_t)));
    net->out_bias = static_cast<int32_t*>(allocate_weight_block(size_t(h.output_buckets) * sizeof(int32_t)));
    if (!net->ft_weight || !net->ft_bias || !net->out_weight || !net->out_bias) {
        dual_free(net);
        return false;
    }
    return true;
}

const char* dual_bounds_problem(const DualNetwork* net, char* problem, size_t room) {
    const DualHeader& h = net->header;
    const size_t hidden = size_t(h.hidden), rows = size_t(h.input_buckets) * DUAL_FEATURES_PER_BUCKET;
    // Largest first-layer weight magnitude per neuron, over all rows.
    int32_t* widest = static_cast<int32_t*>(std::calloc(hidden, sizeof(int32_t)));
    if (!widest) return say(problem, room, "memory short checking the bounds");
    for (size_t r = 0; r < rows; ++r) {
        const int16_t* row = net->ft_weight + r * hidden;
        for (size_t i = 0; i < hidden; ++i) widest[i] = std::max(widest[i], std::abs(int32_t(row[i])));
    }
    const char* answer = nullptr;
    for (size_t i = 0; i < hidden && !answer; ++i) {
        const int64_t reach = std::abs(int32_t(net->ft_bias[i])) + int64_t(DUAL_MAX_PIECES) * widest[i];
        if (reach > DUAL_SHORT_LIMIT) {
            std::snprintf(problem, room,
                          "neuron %zu: |bias| + 32 * largest |weight| = %lld exceeds 32767 (16-bit sums not exact)",
                          i, (long long)reach);
            answer = problem;
        }
    }
    std::free(widest);
    if (answer) return answer;
    const size_t outs = out_weight_count(h);
    for (size_t i = 0; i < outs; ++i) {
        const int64_t product = int64_t(std::abs(int32_t(net->out_weight[i]))) * h.qa;
        if (product > DUAL_SHORT_LIMIT) {
            std::snprintf(problem, room, "output weight %zu: |%d| * QA %d = %lld exceeds 32767", i,
                          int(net->out_weight[i]), int(h.qa), (long long)product);
            return problem;
        }
    }
    return nullptr;
}

void dual_finish(DualNetwork* net) {
    static std::atomic<uint32_t> generations{0};
    net->generation = ++generations;
    const DualHeader& h = net->header;
    int32_t widest = 0;
    const size_t outs = out_weight_count(h);
    for (size_t i = 0; i < outs; ++i) widest = std::max(widest, std::abs(int32_t(net->out_weight[i])));
    const int64_t largest_sum = 2 * int64_t(h.qa) * h.qa * widest;
    constexpr int32_t NO_WIDENING_NEEDED = 1 << 20;
    net->sums_before_widening =
        largest_sum == 0 ? NO_WIDENING_NEEDED : int32_t(std::min<int64_t>(NO_WIDENING_NEEDED, INT32_MAX / largest_sum));
}

void dual_free(DualNetwork* net) {
    std::free(net->ft_weight);
    std::free(net->ft_bias);
    std::free(net->out_weight);
    std::free(net->out_bias);
    net->ft_weight = net->ft_bias = net->out_weight = nullptr;
    net->out_bias = nullptr;
}

uint64_t dual_checksum(const uint8_t* data, size_t size, uint64_t running) {
    for (size_t i = 0; i < size; ++i) running = (running ^ data[i]) * DUAL_FNV_PRIME;
    return running;
}

int dual_from_bytes(const uint8_t* data, size_t size, DualNetwork* out, char* problem, size_t room) {
    size_t at = 0;
    return read_network(
        size,
        [&](uint8_t* dst, size_t n) {
            if (size - at < n) return false;
            std::memcpy(dst, data + at, n);
            at += n;
            return true;
        },
        out, problem, room);
}

int dual_read_file(const char* path, DualNetwork* out, char* problem, size_t room) {
    *out = DualNetwork{};
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    int rc;
    if (size < 0) {
        say(problem, room, "file size unknown");
        rc = -1;
    } else {
        rc = read_network(
            size_t(size), [&](uint8_t* dst, size_t n) { return std::fread(dst, 1, n, f) == n; }, out, problem, room);
    }
    std::fclose(f);
    return rc;
}

bool dual_write_file(const char* path, const DualNetwork* net) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    uint8_t head[DUAL_HEADER_BYTES];
    write_header(net->header, head);
    bool ok = std::fwrite(head, 1, sizeof(head), f) == sizeof(head);
    uint64_t sum = dual_checksum(head, sizeof(head));
    PayloadPart parts[4];
    const int nparts = payload_parts(net, parts);
    static thread_local uint8_t chunk[IO_CHUNK];
    for (int k = 0; k < nparts && ok; ++k) {
        const size_t per_chunk = IO_CHUNK / size_t(parts[k].width);
        for (size_t done = 0; done < parts[k].count && ok;) {
            const size_t n = std::min(per_chunk, parts[k].count - done);
            const size_t bytes = n * size_t(parts[k].width);
            encode(chunk, parts[k], done, n);
            sum = dual_checksum(chunk, bytes, sum);
            ok = std::fwrite(chunk, 1, bytes, f) == bytes;
            done += n;
        }
    }
    uint8_t tail[8];
    put_u64(tail, sum);
    ok = ok && std::fwrite(tail, 1, sizeof(tail), f) == sizeof(tail);
    return std::fclose(f) == 0 && ok;
}

DualHeader dual_default_header(int input_buckets, int hidden, int output_buckets) {
    constexpr int DEFAULT_QA = 255, DEFAULT_QB = 64, DEFAULT_SCALE = 400;
    DualHeader h{};
    h.version = NN_DUAL_VERSION;
    h.reserved = 0;
    h.input_buckets = input_buckets;
    h.hidden = hidden;
    h.output_buckets = output_buckets;
    h.qa = DEFAULT_QA;
    h.qb = DEFAULT_QB;
    h.scale = DEFAULT_SCALE;
    for (int sq = 0; sq < 64; ++sq) {
        const int mirrored = (sq & 7) < 4 ? sq ^ 7 : sq;
        h.king_bucket[sq] = uint8_t(default_bucket(input_buckets, mirrored));
    }
    return h;
}

bool dual_create_random(DualNetwork* out, const DualHeader& h, uint32_t seed, int weight_reach) {
    if (!dual_allocate(out, h)) return false;
    // |bias| + 32 |weight| within the 16-bit range when both keep to the reach.
    const int32_t reach = std::max(0, std::min(weight_reach, DUAL_SHORT_LIMIT / (DUAL_MAX_PIECES + 1)));
    const int32_t out_reach = DUAL_SHORT_LIMIT / h.qa;
    SplitMix rng{seed};
    const size_t rows = size_t(h.input_buckets) * DUAL_FEATURES_PER_BUCKET * size_t(h.hidden);
    for (size_t i = 0; i < rows; ++i) out->ft_weight[i] = int16_t(rng.within(reach));
    for (int i = 0; i < h.hidden; ++i) out->ft_bias[i] = int16_t(rng.within(reach));
    for (size_t i = 0; i < out_weight_count(h); ++i) out->out_weight[i] = int16_t(rng.within(out_reach));
    for (int i = 0; i < h.output_buckets; ++i) out->out_bias[i] = rng.within(h.qa * h.qb);
    dual_finish(out);
    return true;
}
