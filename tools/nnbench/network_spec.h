// The network a measurement runs with, as named on the command line.
#pragma once
#include <string>

// Takes the named network into use: "embedded", "new", a file of either
// family, or "dual:H[:B[:O]]" for a seeded random dual-view network of
// hidden size H, B input buckets (default 16) and O output buckets
// (default 8), written to a temporary file and loaded from it. False (with a
// message) when the name cannot be used.
bool use_network(const std::string& spec);

// Writes a seeded random dual-view network to `path`; false when the sizes
// are not allowed or the file cannot be written.
bool write_random_dual(const char* path, int hidden, int buckets, int outputs, unsigned seed);
