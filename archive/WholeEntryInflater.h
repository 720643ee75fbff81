// Inflates a small compressed entry in one call with libdeflate, two to three times as fast
// as zlib's streaming inflate. Used only when the result is exactly the whole entry with
// every check passed; anything else (damaged, short, longer than its osize) is left to the
// zlib stream, so that what reaches the caller is the same either way.
#pragma once

#include "LargeBuffer.h"
#include "ZLIBArchive.h"

#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

namespace zlb {

class TWholeEntryInflater {
  public:
    // Entries up to these sizes; the buffers stay below 16 MiB together.
    static constexpr int32_t kLargestContent = 7 << 20;
    static constexpr int32_t kLargestData = (7 << 20) / 2;

    TWholeEntryInflater();
    ~TWholeEntryInflater();
    TWholeEntryInflater(const TWholeEntryInflater&) = delete;
    TWholeEntryInflater& operator=(const TWholeEntryInflater&) = delete;

    // Whether an entry is small enough for this inflater.
    static bool Fits(const TZLBFileRec& item) {
        return item.Status == fsCompressed && item.osize > 0 && item.osize <= kLargestContent && item.csize > 0 &&
               item.csize <= kLargestData;
    }

    // The entry's whole content, read from `archive` at the entry's start, or nullptr when
    // the fast path does not apply; the archive's position is then undefined.
    const uint8_t* Inflate(const TZLBFileRec& item, TStream& archive);

  private:
    libdeflate_decompressor* fDecompressor = nullptr;
    TLargeBuffer fData;
    TLargeBuffer fContent;
};

} // namespace zlb
