// The archive registry and trailer: writing them at the end of a rewritten archive, and
// reading the registry back when an archive is opened.
#include "Internal.h"
#include "Text.h"
#include "ZlibStreams.h"

#include <algorithm>
#include <cstring>

namespace zlb {

void TZLBArchive::WriteRegistry(TFileStream& stream) {
    TZLBArchiveRec trailer{};
    const int64_t dataEnd = stream.Size();
    if (dataEnd > kFormatLimit) throw Exception(FormatMessage(Messages::ArchiveTooLarge, fArchive));
    trailer.ArchiveSize = static_cast<int32_t>(dataEnd);

    const auto registryBytes = static_cast<int64_t>(fArchiveRegistry.size()) * kRecordSize;
    try {
        TCompressionStream compressor(stream, fCompressionLevel,
                                      [this](TCompressionStream& sender) { ReportProgress(&sender); });
        fProgressFlag = ifWritingRegistry;
        fProgressTotal = static_cast<int32_t>(std::min<int64_t>(registryBytes, kFormatLimit));
        fProgressIndex = 0;
        fProgressText = u"Writing archive registry";
        // The records as the file holds them, built piece by piece from the compact registry.
        std::vector<uint8_t> piece(static_cast<size_t>(kCompressPiece));
        size_t record = 0;
        int64_t recordOffset = 0; // bytes of that record already in earlier pieces
        for (int64_t done = 0; done < registryBytes; done += kCompressPiece) {
            const int64_t length = std::min(kCompressPiece, registryBytes - done);
            for (int64_t filled = 0; filled < length;) {
                const TZLBFileRec item = fArchiveRegistry[record];
                const int64_t take = std::min(kRecordSize - recordOffset, length - filled);
                std::memcpy(piece.data() + filled, reinterpret_cast<const uint8_t*>(&item) + recordOffset,
                            static_cast<size_t>(take));
                filled += take;
                recordOffset += take;
                if (recordOffset == kRecordSize) {
                    ++record;
                    recordOffset = 0;
                }
            }
            compressor.Write(piece.data(), length);
        }
        compressor.Finish();
        trailer.RegistrySize = static_cast<int32_t>(std::min<int64_t>(stream.Size() - dataEnd, kFormatLimit));
        trailer.CompressedRegistry = 1;
    } catch (...) {
        // A registry that cannot be compressed is written plain; the archive stays readable.
        trailer.RegistrySize = 0;
        trailer.CompressedRegistry = 0;
        stream.SetSize(dataEnd);
        stream.Seek(0, TSeekOrigin::soEnd);
        for (size_t i = 0; i < fArchiveRegistry.size(); ++i) {
            const TZLBFileRec item = fArchiveRegistry[i];
            stream.Write(&item, kRecordSize);
        }
    }
    trailer.FileCount = static_cast<int32_t>(fArchiveRegistry.size());
    trailer.Version = 1;
    if (stream.Size() + int64_t{sizeof(trailer)} > kFormatLimit)
        throw Exception(FormatMessage(Messages::ArchiveTooLarge, fArchive));
    trailer.CRC = StreamCRC32(stream, 0);
    stream.Write(&trailer, sizeof(trailer));
}

void TZLBArchive::ReadRegistry(TFileStream& stream) {
    const int32_t count = fArchiveDetails.FileCount;
    if (count <= 0) return;

    // The trailer is untrusted: check what it promises against what the file can hold
    // before any memory is reserved for it.
    const int64_t fileSize = stream.Size();
    const int64_t registryStart = fArchiveDetails.ArchiveSize;
    const int64_t registryEnd = fileSize - int64_t{sizeof(TZLBArchiveRec)};
    const int64_t wanted = int64_t{count} * kRecordSize;
    if (registryStart < 0 || registryStart > registryEnd || wanted > kFormatLimit)
        throw Exception(Messages::UnableToReadFileList);
    const int64_t available = registryEnd - registryStart;

    if (fArchiveDetails.CompressedRegistry == 0 && wanted > available) throw Exception(Messages::UnableToReadFileList);
    // Deflate cannot expand more than about 1032 to 1.
    if (wanted > available * 1032 + 1024) throw Exception(Messages::UnableToReadFileList);
    // Records arrive a batch at a time and go into the compact registry: memory is taken
    // only as records arrive, so a trailer that promises more than the registry holds costs
    // no more than what it does hold.
    TRegistry records;
    constexpr int64_t kBatchBytes = 64 * kRecordSize;
    std::vector<TZLBFileRec> batch(static_cast<size_t>(kBatchBytes / kRecordSize));
    auto* into = reinterpret_cast<uint8_t*>(batch.data());
    int64_t inBatch = 0; // bytes
    auto keepWholeRecords = [&] {
        const int64_t whole = inBatch / kRecordSize;
        for (int64_t i = 0; i < whole; ++i)
            records.Append(batch[static_cast<size_t>(i)]);
        // A record split between two reads waits for the rest of its bytes.
        inBatch -= whole * kRecordSize;
        std::memmove(into, into + whole * kRecordSize, static_cast<size_t>(inBatch));
    };
    int64_t arrived = 0;
    stream.SetPosition(registryStart);
    try {
        if (fArchiveDetails.CompressedRegistry == 0) {
            // The file was checked above to hold them all.
            for (int64_t remaining = wanted; remaining > 0;) {
                inBatch = std::min(remaining, kBatchBytes);
                stream.ReadBuffer(into, inBatch);
                arrived += inBatch;
                remaining -= inBatch;
                keepWholeRecords();
            }
        } else {
            TDecompressionStream decoder(stream);
            fProgressFlag = ifOpening;
            fProgressTotal = static_cast<int32_t>(wanted);
            fProgressIndex = 0;
            fProgressText = u"Extracting archive registry";
            for (int64_t remaining = wanted; remaining > 0; remaining -= kBlockSize) {
                const int64_t got = decoder.Read(into + inBatch, std::min(remaining, kBlockSize));
                arrived += got;
                inBatch += got;
                fProgressIndex += static_cast<int32_t>(got);
                ReportProgress();
                if (inBatch + kBlockSize > kBatchBytes) keepWholeRecords();
            }
            keepWholeRecords();
        }
    } catch (const std::bad_alloc&) {
        throw Exception(Messages::UnableToReadFileList);
    }
    // Records that did not arrive are never handed out.
    if (arrived != wanted) throw Exception(Messages::UnableToReadFileList);
    fArchiveRegistry = std::move(records);
    RegistryChanged();
}

} // namespace zlb
