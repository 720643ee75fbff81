// The decoders extraction tries before zlib's stream, kept for a run of entries so that
// their buffers are made once.
#pragma once

#include "StreamingInflater.h"
#include "WholeEntryInflater.h"

namespace zlb {

struct TFastDecoders {
    TWholeEntryInflater whole;    // small entries, in one call
    TStreamingInflater streaming; // larger ones, in pieces
};

} // namespace zlb
