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
    // Well below a huge page the rounding would cost more memory than the pages save.
#ifdef __linux__
    const bool huge = size >= kHugePage / 2;
#else
    const bool huge = false;
#endif
    const size_t rounded = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
#ifdef __linux__
    void* bytes = huge ? std::aligned_alloc(kHugePage, rounded) : std::malloc(rounded);
#else
    void* bytes = std::malloc(rounded);
#endif
    if (bytes == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(bytes, rounded, MADV_HUGEPAGE); // a hint: without it, ordinary pages
#endif
    fBytes.reset(static_cast<uint8_t*>(bytes));
    fSize = rounded;
}

} // namespace zlb
