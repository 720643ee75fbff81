// Inflates a small compressed entry in one call with libdeflate, two to three times as fast
// as zlib's streaming inflate. Used only when the result is exactly the whole entry with
// every check passed; anything else (damaged, short, longer than its osize) is left to the
// zlib stream, so that what reaches the caller is the same either way.
#pragma once

#include "LargeBuffer.h"
#include "ZLIBArchive.h"

#include <cstdint>

struct libdeflate_decompressor;

namespace zlb {

class TWholeEntryInflater {
  public:
    // Entries up to these sizes; the buffers stay below 16 MiB together.
    static constexpr int32_t kLargestContent = 7 << 20;
    static constexpr int32_t kLargestData = (7 << 20) / 2;

    // One of `sharers` inflaters working at once, which share those sizes between them, so
    // that threads together hold no more memory than one thread alone.
    explicit TWholeEntryInflater(int32_t sharers = 1);
    ~TWholeEntryInflater();
    TWholeEntryInflater(const TWholeEntryInflater&) = delete;
    TWholeEntryInflater& operator=(const TWholeEntryInflater&) = delete;

    // Whether an entry is small enough for this inflater.
    bool Fits(const TZLBFileRec& item) const {
        return item.Status == fsCompressed && item.osize > 0 && item.osize <= fLargestContent && item.csize > 0 &&
               item.csize <= fLargestData;
    }

    // The entry's whole content, read from `archive` at the entry's start, or nullptr when
    // the fast path does not apply; the archive's position is then undefined.
    const uint8_t* Inflate(const TZLBFileRec& item, TStream& archive);

  private:
    int32_t fLargestContent;
    int32_t fLargestData;
    libdeflate_decompressor* fDecompressor = nullptr;
    TLargeBuffer fData;
    TLargeBuffer fContent;
};

} // namespace zlb
