/*
 * Supplies mesh storage from the ordinary heap below 4 MiB and from 2 MiB-aligned blocks from
 * there up; the byte count alone picks the source, so freeing needs the same count as allocating.
 */
#include "common/mesh/TriangleMesh.h"

#include <cstdlib>

#include <sys/mman.h>

namespace brimwell::detail {

namespace {

constexpr std::size_t hugePageSize = std::size_t(2) << 20;
constexpr std::size_t hugeBufferThreshold = 2 * hugePageSize;

} // namespace

void* allocateMeshBuffer(std::size_t bytes)
{
    if (bytes < hugeBufferThreshold) {
        return ::operator new(bytes);
    }
    // aligned_alloc wants a multiple of the alignment: 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
    void* p = std::aligned_alloc(hugePageSize, rounded);
    if (!p) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the buffer works the same, slower.
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void freeMeshBuffer(void* p, std::size_t bytes) noexcept
{
    if (bytes < hugeBufferThreshold) {
        ::operator delete(p);
    } else {
        std::free(p);
    }
}

} // namespace brimwell::detail
