#include "LargeBuffer.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zlb {

namespace {

#ifdef __linux__
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// `size` bytes starting on a huge page boundary, huge pages asked for where whole ones fit.
// Mapped directly: the heap would keep a released buffer's memory.
uint8_t* MapAligned(size_t size) {
    const size_t reserved = size + kHugePage;
    void* start = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned = RoundUp(first, kHugePage);
    const uintptr_t end = first + reserved;
    if (aligned > first) ::munmap(start, aligned - first);
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    if (size >= kHugePage) ::madvise(reinterpret_cast<void*>(aligned), size / kHugePage * kHugePage, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(aligned);
}
#endif

} // namespace

void TLargeBuffer::Release() {
#ifdef __linux__
    if (fMapped) ::munmap(fBytes, fSize);
#endif
    if (!fMapped) std::free(fBytes);
    fBytes = nullptr;
    fSize = 0;
    fMapped = false;
}

void TLargeBuffer::Reserve(size_t size) {
    if (size <= fSize) return;
    Release();
#ifdef __linux__
    if (size >= kHugePage / 2) {
        // A buffer of one to two megabytes becomes one huge page; a larger one takes only
        // whole pages, huge where they fit, so no more memory than its size.
        const size_t mapped = size < kHugePage ? kHugePage : RoundUp(size, kPage);
        fBytes = MapAligned(mapped);
        if (fBytes == nullptr) throw std::bad_alloc();
        fSize = mapped;
        fMapped = true;
        return;
    }
#endif
    fBytes = static_cast<uint8_t*>(std::malloc(size));
    if (fBytes == nullptr) throw std::bad_alloc();
    fSize = size;
}

} // namespace zlb
