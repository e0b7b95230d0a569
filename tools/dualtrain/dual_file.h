// The network file of the two-perspective family (version 541): a 92-byte
// header, the rounded weights, and an FNV-1a 64 checksum of every byte
// before it. All integers little-endian.
//
//   i16 version (541), i16 reserved (0), i32 B, i32 H, i32 O, i32 QA, i32 QB,
//   i32 scale, u8 king_bucket[64]
//   i16 ft_weight[B * 768][H], i16 ft_bias[H], i16 out_weight[O][2H],
//   i32 out_bias[O], u64 checksum
//
// The loader's two bounds keep every integer sum exact: in each column
// |ft_bias| + 32 * max |ft_weight| <= 32767, and every |out_weight| * QA <= 32767.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dual_model.h"

constexpr int DUAL_HEADER_BYTES = 92;
constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull, FNV_PRIME = 0x100000001b3ull;

struct QuantNet {
    int buckets = 0, hidden = 0, outputs = 0;
    int qa = DUAL_QA, qb = DUAL_QB, scale = DUAL_SCALE;
    KingBuckets kings;
    std::vector<int16_t> ft_weight;   // buckets * 768 rows of hidden
    std::vector<int16_t> ft_bias;
    std::vector<int16_t> out_weight;  // outputs rows of 2 * hidden
    std::vector<int32_t> out_bias;
};

uint64_t fnv1a64(const uint8_t* bytes, size_t n);
// The file's exact size for a shape.
size_t dual_file_bytes(int buckets, int hidden, int outputs);
// Rounds the float model; false (with a reason) when a bound would fail,
// which clipping in training prevents.
bool quantise_model(const DualModel& m, QuantNet* out, std::string* error);
// The file's bytes, checksum included.
std::vector<uint8_t> encode_net(const QuantNet& q);
// Reads and checks a file's bytes as the engine's loader does; false with a
// reason for a size, field, bound or checksum that is wrong.
bool decode_net(const std::vector<uint8_t>& bytes, QuantNet* out, std::string* error);
// Writes the rounded model to path (through a temporary file renamed into place).
bool write_dual_file(const DualModel& m, const std::string& path, std::string* error);
bool read_dual_file(const std::string& path, QuantNet* out, std::string* error);
// The float model of a file's weights (to start a run from a written network).
void model_from_net(const QuantNet& q, DualModel* m);

// The integer evaluation of a well-formed record, in centipawns from the side
// to move's view, computed in int64 as the format defines it.
int64_t reference_eval(const QuantNet& q, const TrainRecord& r);
