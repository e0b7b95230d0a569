// The network in use and where it comes from. Two families of network files
// are read, told apart by their first field, a 16-bit version: up to 540 the
// single-view family (the side to move's view only, eval/network/single_*),
// from 541 on the dual-view family (one accumulator per side's view,
// eval/network/dual_*). Exactly one of the two records below holds weights
// once a network is loaded; the other is empty.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eval/network/dual_format.h"
#include "eval/network/single_format.h"

// The single-view record; its weights are null while a dual network is in use.
extern Network* current_network;
// The dual-view record; its weights are null while a single-view network is in use.
extern DualNetwork* current_dual_network;

// True when a network of either family is in use.
inline bool network_loaded() { return current_network->weights != nullptr || current_dual_network->ft_weight != nullptr; }

// Replaces the network by the one NN_File names ("embedded", "new" or a path).
// A network that cannot be read leaves the one in use in place, with one line
// saying why.
void load_network();

// Reads a network file of either family only to see whether it is usable:
// 0 when it is, 1 when it cannot be opened, -1 when it is not a usable
// network (for a dual-view file the reason in `problem`, else it is left
// empty), -2 when memory is short. Nothing is kept.
int network_check_file(const char* path, char* problem, size_t room);

// The version field that opens every network file (little-endian i16).
inline int16_t network_file_version(const uint8_t* first_two_bytes) {
    return int16_t(uint16_t(first_two_bytes[0] | (first_two_bytes[1] << 8)));
}
// Versions from this one on belong to the dual-view family.
constexpr int16_t NN_FIRST_DUAL_VERSION = 541;

// The built-in network as linked into the program (file format).
extern "C" const unsigned char orlo_embedded_network[];
extern "C" const unsigned char orlo_embedded_network_end[];
