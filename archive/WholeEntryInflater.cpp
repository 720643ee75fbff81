#include "WholeEntryInflater.h"

#ifdef ZLB_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zlb {

namespace {

// Inflaters at work at once each take somewhat less than an equal part, so that with the
// other buffers of their threads they hold no more than one inflater alone.
int32_t PartOf(int32_t limit, int32_t sharers) { return sharers <= 1 ? limit : limit / (sharers + 1); }

} // namespace

#ifdef ZLB_HAVE_LIBDEFLATE

TWholeEntryInflater::TWholeEntryInflater(int32_t sharers)
    : fLargestContent(PartOf(kLargestContent, sharers)), fLargestData(PartOf(kLargestData, sharers)),
      fDecompressor(libdeflate_alloc_decompressor()) {}

TWholeEntryInflater::~TWholeEntryInflater() {
    if (fDecompressor != nullptr) libdeflate_free_decompressor(fDecompressor);
}

const uint8_t* TWholeEntryInflater::Inflate(const TZLBFileRec& item, TStream& archive) {
    if (fDecompressor == nullptr || !Fits(item)) return nullptr;
    // Grown to the largest entry met, so that small entries cost small buffers.
    fData.Reserve(static_cast<size_t>(item.csize));
    fContent.Reserve(static_cast<size_t>(item.osize));
    archive.SetPosition(item.start);
    if (archive.Read(fData.data(), item.csize) != item.csize) return nullptr;
    size_t used = 0, produced = 0;
    const auto result =
        libdeflate_zlib_decompress_ex(fDecompressor, fData.data(), static_cast<size_t>(item.csize), fContent.data(),
                                      static_cast<size_t>(item.osize), &used, &produced);
    return result == LIBDEFLATE_SUCCESS && produced == static_cast<size_t>(item.osize) ? fContent.data() : nullptr;
}

#else
// Built without libdeflate: the fast path never applies.
TWholeEntryInflater::TWholeEntryInflater(int32_t sharers)
    : fLargestContent(PartOf(kLargestContent, sharers)), fLargestData(PartOf(kLargestData, sharers)) {}
TWholeEntryInflater::~TWholeEntryInflater() = default;
const uint8_t* TWholeEntryInflater::Inflate(const TZLBFileRec&, TStream&) { return nullptr; }
#endif

} // namespace zlb
