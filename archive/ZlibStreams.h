// Compressing and decompressing streams over zlib (deflate method 8, window bits 15,
// memory level 8, default strategy; a zlib header is required when reading).
#pragma once

#include "ZLIBArchive.h"

#include <functional>
#include <memory>
#include <vector>
#include <zlib.h>

namespace zlb {

// zlib's level for a TFileCompressionLevel.
int ZlibLevel(TFileCompressionLevel level);

// Writes one zlib stream to `destination` from its current position. Output gathers in a
// 65,536-byte buffer; each time it is full it is written out and the progress handler is
// called. Position() is the number of input bytes consumed. Finish() ends the zlib stream
// (without progress calls); a stream destroyed unfinished leaves its output incomplete.
class TCompressionStream : public TStream {
  public:
    static constexpr int kOutputBufferSize = 65536;
    using TProgressHandler = std::function<void(TCompressionStream& sender)>;

    TCompressionStream(TStream& destination, TFileCompressionLevel level, TProgressHandler onProgress = {});
    ~TCompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void Finish();

  private:
    TStream& fDestination;
    TProgressHandler fOnProgress;
    z_stream fZ{};
    std::vector<uint8_t> fOutput;
    bool fFinished = false;
};

// Reads one zlib stream from `source` at its current position. Read delivers up to the
// number of bytes asked for: fewer when the stream or its input ends, and raises when zlib
// finds the data corrupt. Bytes decoded before a fault are delivered in whole requests;
// the request during which the fault shows raises.
class TDecompressionStream : public TStream {
  public:
    explicit TDecompressionStream(TStream& source);
    ~TDecompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Like Read, without a copy: `data` points at up to `count` decoded bytes, valid until
    // the next call.
    int64_t View(int64_t count, const uint8_t*& data);

  private:
    int64_t Fill(int64_t count);
    void Refill();

    static constexpr size_t kLargestInputPiece = 1 << 20;
    static constexpr size_t kStageSize = 1 << 20;

    TStream& fSource;
    z_stream fZ{};
    std::unique_ptr<uint8_t[]> fInput;
    size_t fInputPiece = 65536;
    std::unique_ptr<uint8_t[]> fStage; // decoded ahead of the reader
    size_t fStageStart = 0;
    size_t fStageEnd = 0;
    bool fEnded = false;
    bool fFaulted = false;
    int64_t fDelivered = 0;
};

} // namespace zlb
