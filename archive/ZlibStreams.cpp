/*
 * Wraps zlib's deflate and inflate as one-way TStream objects. TCompressionStream feeds caller
 * bytes through deflate into a fixed output buffer and writes that buffer to the destination each
 * time it fills; Finish then drains the rest and writes the last partial buffer.
 * TDecompressionStream reads compressed input from the source in pieces that double up to a cap
 * and inflates it into a staging buffer ahead of the reader. View hands out staged bytes and Read
 * copies from View. Each stream answers only the position query Seek(0, soCurrent); any other
 * read, write or seek raises.
 */
#include "ZlibStreams.h"

#include <algorithm>
#include <cstring>

namespace zlb {

namespace {

// Builds "what (code)", adds zlib's own message when it set one, and throws, so no caller returns
// from here.
[[noreturn]] void RaiseZlib(const char* what, const z_stream& z, int code) {
    std::string text = std::string(what) + " (" + std::to_string(code) + ")";
    if (z.msg != nullptr) text += ": " + std::string(z.msg);
    throw Exception(text);
}

// zlib counts in uInt; feed it in pieces that fit.
constexpr int64_t kMaxPiece = 1 << 30;

} // namespace

// fcDefault and any value outside the three named levels get zlib's default level.
int ZlibLevel(TFileCompressionLevel level) {
    switch (level) {
    case fcNone: return 0;
    case fcFastest: return 1;
    case fcMaximum: return 9;
    case fcDefault:
    default: return Z_DEFAULT_COMPRESSION;
    }
}

TCompressionStream::TCompressionStream(TStream& destination, TFileCompressionLevel level, TProgressHandler onProgress)
    : fDestination(destination), fOnProgress(std::move(onProgress)), fOutput(kOutputBufferSize) {
    // Window bits 15 with no offset gives a zlib-wrapped stream rather than raw deflate or gzip.
    const int rc = deflateInit2(&fZ, ZlibLevel(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) RaiseZlib("Compression error", fZ, rc);
    // zlib gets the whole buffer here; Write and Finish hand it back in full each time they empty
    // it.
    fZ.next_out = fOutput.data();
    fZ.avail_out = kOutputBufferSize;
}

TCompressionStream::~TCompressionStream() { deflateEnd(&fZ); }

int64_t TCompressionStream::Read(void*, int64_t) { throw Exception("Invalid stream operation"); }

void TCompressionStream::Write(const void* buffer, int64_t count) {
    auto* in = static_cast<Bytef*>(const_cast<void*>(buffer));
    while (count > 0) {
        // Splits large counts so each piece fits zlib's uInt avail_in; a 3 GiB write goes in as
        // three 1 GiB pieces.
        const int64_t piece = std::min(count, kMaxPiece);
        fZ.next_in = in;
        fZ.avail_in = static_cast<uInt>(piece);
        while (fZ.avail_in > 0) {
            // Z_BUF_ERROR only means no progress was possible on this call, so it is not treated
            // as a failure.
            const int rc = deflate(&fZ, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib("Compression error", fZ, rc);
            // Only a full buffer is written, so output that deflate holds back waits for a later
            // Write or for Finish.
            if (fZ.avail_out == 0) {
                fDestination.Write(fOutput.data(), kOutputBufferSize);
                fZ.next_out = fOutput.data();
                fZ.avail_out = kOutputBufferSize;
                if (fOnProgress) fOnProgress(*this);
            }
        }
        in += piece;
        count -= piece;
    }
}

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The position is total_in, the count of uncompressed bytes consumed, not the bytes sent to
    // the destination.
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(fZ.total_in);
    throw Exception("Invalid stream operation");
}

void TCompressionStream::Finish() {
    // A second call does nothing, so the stream's end is never written twice.
    if (fFinished) return;
    fZ.next_in = nullptr;
    fZ.avail_in = 0;
    for (;;) {
        const int rc = deflate(&fZ, Z_FINISH);
        // Under Z_FINISH, Z_OK or Z_BUF_ERROR means output is still pending, so the loop calls
        // deflate again until Z_STREAM_END.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) RaiseZlib("Compression error", fZ, rc);
        const auto pending = kOutputBufferSize - static_cast<int64_t>(fZ.avail_out);
        // A full buffer is written whole; at the stream end only the filled part (pending bytes)
        // is written. No progress call is made here.
        if (rc == Z_STREAM_END || fZ.avail_out == 0) {
            fDestination.Write(fOutput.data(), pending);
            fZ.next_out = fOutput.data();
            fZ.avail_out = kOutputBufferSize;
        }
        if (rc == Z_STREAM_END) break;
    }
    fFinished = true;
}

TDecompressionStream::TDecompressionStream(TStream& source)
    : fSource(source), fInput(new uint8_t[kLargestInputPiece]), fStage(new uint8_t[kStageSize]) {
    // Window bits 15 means the input must carry a zlib header; gzip or raw deflate data then shows
    // up as a fault.
    const int rc = inflateInit2(&fZ, 15);
    if (rc != Z_OK) RaiseZlib("Decompression error", fZ, rc);
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&fZ); }

void TDecompressionStream::Refill() {
    // Unread bytes move to the front: with start 700000 and end 1048576, 348576 bytes move,
    // leaving 700000 bytes free.
    if (fStageStart > 0) {
        // Keep what is left contiguous with what comes next.
        std::memmove(fStage.get(), fStage.get() + fStageStart, fStageEnd - fStageStart);
        fStageEnd -= fStageStart;
        fStageStart = 0;
    }
    fZ.next_out = fStage.get() + fStageEnd;
    fZ.avail_out = static_cast<uInt>(kStageSize - fStageEnd);
    while (fZ.avail_out > 0 && !fEnded && !fFaulted) {
        if (fZ.avail_in == 0) {
            // Small entries read little past their end; long ones read in large pieces.
            const int64_t got = fSource.Read(fInput.get(), static_cast<int64_t>(fInputPiece));
            // The size doubles after each read: 65536 first, then 131072 and so on, reaching the 1
            // MiB cap on the fifth read.
            fInputPiece = std::min(fInputPiece * 2, kLargestInputPiece);
            if (got <= 0) {
                fEnded = true; // the input ends before the zlib stream does
                break;
            }
            fZ.next_in = fInput.get();
            fZ.avail_in = static_cast<uInt>(got);
        }
        const int rc = inflate(&fZ, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            fEnded = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            fFaulted = true;
    }
    // The staged end follows from the room zlib left unused in the stage.
    fStageEnd = kStageSize - fZ.avail_out;
}

int64_t TDecompressionStream::Fill(int64_t count) {
    // Capped at the stage size, so one View returns at most 1 MiB.
    count = std::min(count, static_cast<int64_t>(kStageSize));
    while (static_cast<int64_t>(fStageEnd - fStageStart) < count && !fEnded && !fFaulted)
        Refill();
    const auto staged = static_cast<int64_t>(fStageEnd - fStageStart);
    // zlib finds a fault while it produces the request that reaches it, so that request
    // fails as a whole, also when the fault is only in the trailing checksum.
    if (fFaulted && staged <= count) RaiseZlib("Decompression error", fZ, Z_DATA_ERROR);
    return std::min(staged, count);
}

int64_t TDecompressionStream::View(int64_t count, const uint8_t*& data) {
    const int64_t got = Fill(count);
    data = fStage.get() + fStageStart;
    fStageStart += static_cast<size_t>(got);
    fDelivered += got;
    return got;
}

int64_t TDecompressionStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t delivered = 0;
    while (delivered < count) {
        const uint8_t* data = nullptr;
        const int64_t got = View(count - delivered, data);
        // Zero comes only when the stream or its input has ended.
        if (got == 0) break;
        std::memcpy(out + delivered, data, static_cast<size_t>(got));
        delivered += got;
    }
    return delivered;
}

void TDecompressionStream::Write(const void*, int64_t) { throw Exception("Invalid stream operation"); }

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return fDelivered;
    throw Exception("Invalid stream operation");
}

} // namespace zlb
