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
        std::vector<uint8_t> buffer(static_cast<size_t>(registryBytes));
        if (!fArchiveRegistry.empty()) std::memcpy(buffer.data(), fArchiveRegistry.data(), buffer.size());
        TCompressionStream compressor(stream, fCompressionLevel,
                                      [this](TCompressionStream& sender) { ReportProgress(&sender); });
        fProgressFlag = ifWritingRegistry;
        fProgressTotal = static_cast<int32_t>(std::min<int64_t>(registryBytes, kFormatLimit));
        fProgressIndex = 0;
        fProgressText = u"Writing archive registry";
        for (int64_t done = 0; done < registryBytes; done += kCompressPiece)
            compressor.Write(buffer.data() + done, std::min(kCompressPiece, registryBytes - done));
        compressor.Finish();
        trailer.RegistrySize = static_cast<int32_t>(std::min<int64_t>(stream.Size() - dataEnd, kFormatLimit));
        trailer.CompressedRegistry = 1;
    } catch (...) {
        // A registry that cannot be compressed is written plain; the archive stays readable.
        trailer.RegistrySize = 0;
        trailer.CompressedRegistry = 0;
        stream.SetSize(dataEnd);
        stream.Seek(0, TSeekOrigin::soEnd);
        for (const auto& item : fArchiveRegistry)
            stream.Write(&item, kRecordSize);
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
    // Reserved, not yet touched: memory is taken only as records arrive, so a trailer that
    // promises more than the registry holds costs no more than what it does hold.
    TRegistry records;
    try {
        records.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        throw Exception(Messages::UnableToReadFileList);
    }
    auto* into = reinterpret_cast<uint8_t*>(records.data());
    int64_t arrived = 0;
    stream.SetPosition(registryStart);
    if (fArchiveDetails.CompressedRegistry == 0) {
        stream.ReadBuffer(into, wanted);
        arrived = wanted;
    } else {
        TDecompressionStream decoder(stream);
        fProgressFlag = ifOpening;
        fProgressTotal = static_cast<int32_t>(wanted);
        fProgressIndex = 0;
        fProgressText = u"Extracting archive registry";
        for (int64_t remaining = wanted; remaining > 0; remaining -= kBlockSize) {
            const int64_t got = decoder.Read(into + arrived, std::min(remaining, kBlockSize));
            arrived += got;
            fProgressIndex += static_cast<int32_t>(got);
            ReportProgress();
        }
    }
    // Records that did not arrive are never handed out.
    if (arrived != wanted) throw Exception(Messages::UnableToReadFileList);
    fArchiveRegistry = std::move(records);
    RegistryChanged();
}

} // namespace zlb
