// Memory for network weights: zeroed, rows on cache lines, large blocks on
// huge pages.
#pragma once
#include <cstddef>

// A zeroed block of at least `bytes`, released with std::free; null when
// memory is short.
void* allocate_weight_block(size_t bytes);
