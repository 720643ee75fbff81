/*
 * Decodes one entry's zlib stream through fixed 256 KiB input and output buffers, with ISA-L when
 * ZLB_HAVE_ISAL is defined and zlib otherwise. Decode first checks the two header bytes itself,
 * then loops: it inflates into the output buffer, passes what came out to the sink, and refills
 * input from the archive only once the buffer is used up. The buffers live in a TState made on the
 * first call and reused by later calls on the same inflater. Every irregularity, such as bad
 * header, decoder error, too much output or too little input, ends the call with false.
 */
#include "StreamingInflater.h"

#ifdef ZLB_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>

namespace zlb {

namespace {

constexpr size_t kInputSize = 256 * 1024;
constexpr size_t kOutputSize = 256 * 1024;

// The two header bytes exactly as zlib's inflate accepts them (with its default window).
bool IsZlibHeader(uint8_t method, uint8_t flags) {
    // The four tests are deflate method, window of at most 32 KiB, no preset dictionary and the
    // header check; for example 0x78 0x9C passes because 0x78 * 256 + 0x9C = 30876 = 31 * 996.
    return (method & 0x0F) == 8 && (method >> 4) <= 7 && (flags & 0x20) == 0 && (method * 256 + flags) % 31 == 0;
}

} // namespace

struct TStreamingInflater::TState {
#ifdef ZLB_HAVE_ISAL
    inflate_state stream{};
#endif
    // Left uninitialised, because every byte is written by a read or by the decoder before it is
    // used.
    std::unique_ptr<uint8_t[]> input = std::make_unique_for_overwrite<uint8_t[]>(kInputSize);
    std::unique_ptr<uint8_t[]> output = std::make_unique_for_overwrite<uint8_t[]>(kOutputSize);
};

TStreamingInflater::TStreamingInflater() = default;
TStreamingInflater::~TStreamingInflater() = default;

bool TStreamingInflater::Decode(TStream& archive, int64_t csize, int64_t osize, const TSink& sink) {
    // Fewer than two bytes cannot hold the header, and a size above 32 bits is refused before any
    // reading.
    if (csize < 2 || osize < 0 || osize > 0xFFFFFFFFLL) return false;
    if (!fState) fState = std::make_unique<TState>(); // made on first use, kept for the next entry
    TState& state = *fState;
    int64_t unread = csize;
    // Never asks for more than the entry's unread bytes, so reading stops at csize; false when
    // nothing more came.
    auto refill = [&](size_t& available) {
        available = static_cast<size_t>(archive.Read(state.input.get(), std::min<int64_t>(unread, kInputSize)));
        unread -= static_cast<int64_t>(available);
        return available > 0;
    };
    size_t available = 0;
    if (!refill(available) || available < 2 || !IsZlibHeader(state.input[0], state.input[1])) return false;

#ifdef ZLB_HAVE_ISAL
    inflate_state& stream = state.stream;
    isal_inflate_init(&stream);
    stream.crc_flag = ISAL_ZLIB; // header parsed, Adler-32 verified
    stream.next_in = state.input.get();
    stream.avail_in = static_cast<uint32_t>(available);
    int64_t produced = 0;
    for (;;) {
        stream.next_out = state.output.get();
        stream.avail_out = static_cast<uint32_t>(kOutputSize);
        if (isal_inflate(&stream) != ISAL_DECOMP_OK) return false;
        const size_t got = kOutputSize - stream.avail_out;
        produced += static_cast<int64_t>(got);
        // Output beyond osize is refused before it reaches the sink, so the sink never receives
        // more than osize bytes in all.
        if (produced > osize) return false;
        if (got > 0) sink(state.output.get(), got);
        if (stream.block_state == ISAL_BLOCK_FINISH) return produced == osize;
        // Input is refilled only when the decoder has used all of it and the entry still has bytes
        // left.
        if (stream.avail_in == 0 && unread > 0) {
            if (!refill(available)) return false;
            stream.next_in = state.input.get();
            stream.avail_in = static_cast<uint32_t>(available);
        } else if (stream.avail_in == 0 && got == 0) {
            return false; // the stream is cut short
        }
    }
#else
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    // Ends the zlib stream on every return path, including a throw from refill or the sink.
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};
    stream.next_in = state.input.get();
    stream.avail_in = static_cast<uInt>(available);
    int64_t produced = 0;
    for (;;) {
        stream.next_out = state.output.get();
        stream.avail_out = static_cast<uInt>(kOutputSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) return false; // Z_BUF_ERROR: no progress
        const size_t got = kOutputSize - stream.avail_out;
        produced += static_cast<int64_t>(got);
        if (produced > osize) return false;
        if (got > 0) sink(state.output.get(), got);
        if (result == Z_STREAM_END) return produced == osize;
        if (stream.avail_in == 0 && unread > 0) {
            if (!refill(available)) return false;
            stream.next_in = state.input.get();
            stream.avail_in = static_cast<uInt>(available);
        } else if (stream.avail_in == 0 && got == 0) {
            return false; // the stream is cut short
        }
    }
#endif
}

} // namespace zlb
