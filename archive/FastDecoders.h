// The decoders extraction tries before zlib's stream, kept for a run of entries so that
// their buffers are made once.
#pragma once

#include "StreamingInflater.h"
#include "WholeEntryInflater.h"

namespace zlb {

struct TFastDecoders {
    // One of `sharers` sets at work at once (see TWholeEntryInflater).
    explicit TFastDecoders(int32_t sharers = 1) : whole(sharers) {}
    TWholeEntryInflater whole;    // small entries, in one call
    TStreamingInflater streaming; // larger ones, in pieces
};

} // namespace zlb
