/*
 * Converts between the float model, its rounded integer form and the bytes of the network file,
 * and evaluates the integer form. Writing goes through quantise_model and encode_net and ends in a
 * rename; reading goes through decode_net, after which model_from_net can restore floats. QuantNet
 * is the meeting point, and bound_problem checks it in both directions. Functions that can fail
 * return false with a reason in *error, and may by then have partly filled their output.
 */
#include "dual_file.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int FT_COLUMN_BOUND = 32767;   // |bias| + 32 max |w| per column, and |v| * QA

// Emits the low byte first whatever the host's byte order: 541 in two bytes becomes 0x1D, 0x02.
void put(std::vector<uint8_t>* out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

uint64_t get(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Going through the unsigned type of the same width restores the sign: bytes FF FF read as 65535
// and become -1.
int16_t get_i16(const uint8_t* p) { return int16_t(uint16_t(get(p, 2))); }
int32_t get_i32(const uint8_t* p) { return int32_t(uint32_t(get(p, 4))); }

// Halves round away from zero, 2.5 to 3 and -2.5 to -3. The value must already fit T, as the cast
// does not check it.
template <typename T> T round_to(double x) { return T(std::lround(x)); }

// The loader's bounds on the rounded weights; empty when they hold.
std::string bound_problem(const QuantNet& q) {
    // Each piece adds one row, so a column can move by at most 32 times its largest weight, in
    // whatever order the rows are added. With a bias of 1000, a largest weight of 992 passes
    // (32744) and 993 fails (32776).
    const size_t h = size_t(q.hidden), rows = size_t(q.buckets) * DUAL_PIECE_FEATURES;
    std::vector<int> largest(h, 0);
    for (size_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < h; ++i) largest[i] = std::max(largest[i], std::abs(int(q.ft_weight[r * h + i])));
    for (size_t i = 0; i < h; ++i)
        if (std::abs(int(q.ft_bias[i])) + DUAL_MAX_PIECES * largest[i] > FT_COLUMN_BOUND)
            return "first-layer column " + std::to_string(i) + " could overflow 16 bits";
    // An activation is clamped to at most QA, so this bounds the product of one activation and its
    // weight.
    for (int16_t v : q.out_weight)
        if (std::abs(int(v)) * q.qa > FT_COLUMN_BOUND) return "an output weight times QA exceeds 16 bits";
    return "";
}

}  // namespace

uint64_t fnv1a64(const uint8_t* bytes, size_t n) {
    uint64_t h = FNV_OFFSET;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * FNV_PRIME;
    return h;
}

// For one king bucket, hidden size 32 and one output bucket: 92 + 2 * (24576 + 32 + 64) + 4 + 8 =
// 49448 bytes.
size_t dual_file_bytes(int buckets, int hidden, int outputs) {
    const size_t h = size_t(hidden);
    return DUAL_HEADER_BYTES + 2 * (size_t(buckets) * DUAL_PIECE_FEATURES * h + h + size_t(outputs) * 2 * h) +
           4 * size_t(outputs) + 8;
}

bool quantise_model(const DualModel& model, QuantNet* out, std::string* error) {
    // Only a model with shared rows needs a merged copy.
    DualModel merged;
    // Merging comes before rounding, so each sum of bucket row and shared row is rounded once and
    // the bounds are tested on the weights that are written.
    if (model.shape.shared_rows) merged = model_merged(model);
    const DualModel& m = model.shape.shared_rows ? merged : model;
    if (const char* p = shape_problem(m.shape)) {
        *error = p;
        return false;
    }
    QuantNet& q = *out;
    q.buckets = m.shape.kings.count;
    q.hidden = m.shape.hidden;
    q.outputs = m.shape.outputs;
    q.qa = DUAL_QA;
    q.qb = m.shape.qb;
    q.scale = DUAL_SCALE;
    q.kings = m.shape.kings;
    q.ft_weight.resize(m.w.size());
    for (size_t i = 0; i < m.w.size(); ++i) q.ft_weight[i] = round_to<int16_t>(double(m.w[i]) * DUAL_QA);
    q.ft_bias.resize(m.bias.size());
    for (size_t i = 0; i < m.bias.size(); ++i) q.ft_bias[i] = round_to<int16_t>(double(m.bias[i]) * DUAL_QA);
    q.out_weight.resize(m.out.size());
    for (size_t i = 0; i < m.out.size(); ++i) q.out_weight[i] = round_to<int16_t>(double(m.out[i]) * q.qb);
    // The output bias carries the factor QA * QB because reference_eval adds it after dividing the
    // squared sum by QA once.
    q.out_bias.resize(m.out_bias.size());
    for (size_t i = 0; i < m.out_bias.size(); ++i)
        q.out_bias[i] = round_to<int32_t>(double(m.out_bias[i]) * DUAL_QA * q.qb);
    *error = bound_problem(q);
    return error->empty();
}

std::vector<uint8_t> encode_net(const QuantNet& q) {
    std::vector<uint8_t> b;
    b.reserve(dual_file_bytes(q.buckets, q.hidden, q.outputs));
    put(&b, DUAL_VERSION, 2);
    put(&b, 0, 2);
    for (int v : {q.buckets, q.hidden, q.outputs, q.qa, q.qb, q.scale}) put(&b, uint32_t(v), 4);
    for (int sq = 0; sq < 64; ++sq) b.push_back(q.kings.of_square[sq]);
    for (int16_t v : q.ft_weight) put(&b, uint16_t(v), 2);
    for (int16_t v : q.ft_bias) put(&b, uint16_t(v), 2);
    for (int16_t v : q.out_weight) put(&b, uint16_t(v), 2);
    for (int32_t v : q.out_bias) put(&b, uint32_t(v), 4);
    // The checksum is computed as an argument, before put appends anything, so it covers exactly
    // the bytes written so far.
    put(&b, fnv1a64(b.data(), b.size()), 8);
    return b;
}

bool decode_net(const std::vector<uint8_t>& bytes, QuantNet* out, std::string* error) {
    // The header fields below are read without further length checks.
    if (bytes.size() < DUAL_HEADER_BYTES) {
        *error = "shorter than the header";
        return false;
    }
    const uint8_t* p = bytes.data();
    QuantNet& q = *out;
    if (get_i16(p) != DUAL_VERSION || get_i16(p + 2) != 0) {
        *error = "not a version 541 file";
        return false;
    }
    q.buckets = get_i32(p + 4);
    q.hidden = get_i32(p + 8);
    q.outputs = get_i32(p + 12);
    q.qa = get_i32(p + 16);
    q.qb = get_i32(p + 20);
    q.scale = get_i32(p + 24);
    // These ranges must hold before the fields are used to compute a size or allocate weights.
    if (q.buckets < 1 || q.buckets > DUAL_MAX_KING_BUCKETS || q.hidden < DUAL_MIN_HIDDEN ||
        q.hidden > DUAL_MAX_HIDDEN || q.hidden % DUAL_HIDDEN_STEP != 0 || q.outputs < 1 ||
        q.outputs > DUAL_MAX_OUTPUT_BUCKETS || q.qa < 1 || q.qa > 32767 || q.qb < 1 || q.qb > 32767 ||
        q.scale < 1 || q.scale > 10000) {
        *error = "a header field is out of range";
        return false;
    }
    q.kings.count = q.buckets;
    for (int sq = 0; sq < 64; ++sq) {
        q.kings.of_square[sq] = p[28 + sq];
        if (q.kings.of_square[sq] >= q.buckets) {
            *error = "a king bucket is out of range";
            return false;
        }
    }
    // An exact match keeps all the reads below inside the buffer and leaves no trailing bytes.
    if (bytes.size() != dual_file_bytes(q.buckets, q.hidden, q.outputs)) {
        *error = "the size does not match the header";
        return false;
    }
    const size_t end = bytes.size() - 8;
    if (fnv1a64(p, end) != get(p + end, 8)) {
        *error = "checksum mismatch";
        return false;
    }
    const size_t h = size_t(q.hidden);
    size_t at = DUAL_HEADER_BYTES;
    // Advances the shared position at, so the calls must follow the order in which encode_net
    // writes the arrays.
    auto read16 = [&](std::vector<int16_t>* v, size_t n) {
        v->resize(n);
        for (size_t i = 0; i < n; ++i, at += 2) (*v)[i] = get_i16(p + at);
    };
    read16(&q.ft_weight, size_t(q.buckets) * DUAL_PIECE_FEATURES * h);
    read16(&q.ft_bias, h);
    read16(&q.out_weight, size_t(q.outputs) * 2 * h);
    q.out_bias.resize(size_t(q.outputs));
    for (int i = 0; i < q.outputs; ++i, at += 4) q.out_bias[size_t(i)] = get_i32(p + at);
    *error = bound_problem(q);
    return error->empty();
}

bool write_dual_file(const DualModel& m, const std::string& path, std::string* error) {
    QuantNet q;
    if (!quantise_model(m, &q, error)) return false;
    const std::vector<uint8_t> bytes = encode_net(q);
    // The temporary file lies beside the target, so the rename stays within one directory and a
    // reader of path does not meet a half-written network.
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + temp;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed in every case and errors in flushing buffered
    // data are noticed; the rename happens only if both writing and closing succeeded.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool read_dual_file(const std::string& path, QuantNet* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // A read error ends the loop just as the end of the file does; data cut short that way is then
    // refused by the size checks.
    return decode_net(bytes, out, error);
}

void model_from_net(const QuantNet& q, DualModel* m) {
    DualShape shape;
    shape.kings = q.kings;
    shape.hidden = q.hidden;
    shape.outputs = q.outputs;
    shape.qb = q.qb;
    model_zero(m, shape);
    // Dividing by the file's own QA restores the real value: 128 at QA 256 is 0.5. What rounding
    // removed is not recovered.
    for (size_t i = 0; i < m->w.size(); ++i) m->w[i] = float(q.ft_weight[i]) / float(q.qa);
    for (size_t i = 0; i < m->bias.size(); ++i) m->bias[i] = float(q.ft_bias[i]) / float(q.qa);
    // A file of another scale keeps its centipawns under this one.
    const double unit = double(q.scale) / DUAL_SCALE;
    for (size_t i = 0; i < m->out.size(); ++i) m->out[i] = float(double(q.out_weight[i]) / q.qb * unit);
    for (size_t i = 0; i < m->out_bias.size(); ++i)
        m->out_bias[i] = float(double(q.out_bias[i]) / (double(q.qa) * double(q.qb)) * unit);
}

// Uses plain features without shared rows, since those were merged into the buckets before
// rounding.
int64_t reference_eval(const QuantNet& q, const TrainRecord& r) {
    DualFeatures f;
    record_features(r, q.kings, q.outputs, &f);
    const size_t h = size_t(q.hidden);
    std::vector<int64_t> acc(2 * h);
    for (int p = 0; p < 2; ++p)
        for (size_t i = 0; i < h; ++i) {
            int64_t a = q.ft_bias[i];
            for (int k = 0; k < f.count; ++k) a += q.ft_weight[size_t(f.index[p][k]) * h + i];
            acc[size_t(p) * h + i] = a;
        }
    // Each output bucket owns 2H weights: the first H for the side to move, the rest for the other
    // side.
    const int16_t* w = q.out_weight.data() + size_t(f.bucket) * 2 * h;
    int64_t sum = 0;
    for (size_t i = 0; i < 2 * h; ++i) {
        const int64_t c = std::min<int64_t>(q.qa, std::max<int64_t>(0, acc[i]));
        sum += c * c * w[i];
    }
    // The sum is in units of QA * QA * QB, and one division brings it to those of the bias. With
    // QA 100, QB 50, scale 400, one activation of 50, weight 25 and no bias: 62500 / 100 = 625,
    // then 625 * 400 / 5000 = 50. Both divisions truncate toward zero, so their order affects the
    // result.
    const int64_t t = sum / q.qa + q.out_bias[size_t(f.bucket)];
    return t * q.scale / (int64_t(q.qa) * q.qb);
}
