// Memory for network weights.
#include "eval/network/weight_block.h"

#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Rows start on cache lines (so no vector load straddles two), and a large
// block sits on huge pages: the first layer is read a few scattered rows at a
// time, which with small pages costs a page walk for nearly every row.
constexpr size_t WEIGHT_LINE_ALIGN = 64;
constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

}  // namespace

void* allocate_weight_block(size_t bytes) {
    const size_t align = bytes >= HUGE_PAGE_BYTES / 2 ? HUGE_PAGE_BYTES : WEIGHT_LINE_ALIGN;
    const size_t rounded = (bytes + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block && align == HUGE_PAGE_BYTES) madvise(block, rounded, MADV_HUGEPAGE);
#endif
    if (block) std::memset(block, 0, rounded);
    return block;
}
