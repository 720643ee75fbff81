// Decodes one entry's zlib stream in pieces with the fastest streaming inflater the build
// has (ISA-L where available, zlib otherwise), in bounded memory. It says only whether the
// stream decoded completely and cleanly; a caller that must behave exactly as the zlib
// stream does on damaged data runs that stream again when it did not.
#pragma once

#include "ZLBStream.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zlb {

class TStreamingInflater {
  public:
    using TSink = std::function<void(const uint8_t* data, size_t size)>;

    TStreamingInflater();
    ~TStreamingInflater();
    TStreamingInflater(const TStreamingInflater&) = delete;
    TStreamingInflater& operator=(const TStreamingInflater&) = delete;

    // Decodes the zlib stream of `csize` bytes at `archive`'s position and hands every
    // decoded piece to `sink` in order. True when a well-formed header, the whole stream and
    // its Adler-32 were read and exactly `osize` bytes came out; false at the first sign of
    // anything else (the sink may have had pieces by then). Read errors raise.
    bool Decode(TStream& archive, int64_t csize, int64_t osize, const TSink& sink);

  private:
    struct TState;
    std::unique_ptr<TState> fState;
};

} // namespace zlb
