#include "LargeBuffer.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zlb {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

} // namespace

void TLargeBuffer::TRelease::operator()(uint8_t* bytes) const { std::free(bytes); }

void TLargeBuffer::Reserve(size_t size) {
    if (size <= fSize) return;
    fBytes.reset();
    fSize = 0;
    void* bytes = nullptr;
#ifdef MADV_HUGEPAGE
    // Huge pages only where whole ones fit inside the buffer, so that it takes no more memory
    // than its size; a buffer of one to two megabytes becomes one huge page.
    if (size >= kHugePage / 2 && size < kHugePage) size = kHugePage;
    const size_t hugePart = size / kHugePage * kHugePage;
    if (hugePart == 0) {
        bytes = std::malloc(size);
    } else if (::posix_memalign(&bytes, kHugePage, size) != 0) {
        bytes = nullptr;
    } else {
        ::madvise(bytes, hugePart, MADV_HUGEPAGE); // a hint: without it, ordinary pages
    }
#else
    bytes = std::malloc(size);
#endif
    if (bytes == nullptr) throw std::bad_alloc();
    fBytes.reset(static_cast<uint8_t*>(bytes));
    fSize = size;
}

} // namespace zlb
