// The frame of every rewrite: a temporary file receives the complete new archive, which
// then takes the old one's place; and the steps the rewrites share (copying the data
// region, encoding one entry).
#include "Checksum.h"
#include "Internal.h"
#include "Text.h"
#include "ZlibStreams.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>

namespace zlb {

void TZLBArchive::NewTempFileName(std::u16string& FileName) {
    // When no file can be made the name is unusable and the caller's open of it fails.
    FileName = platform::MakeTempFile(platform::TempFolder(), "ZLB");
    if (FileName.empty()) FileName = platform::TempFolder() + u"ZLB";
}

bool TZLBArchive::RefreshFromDisk() {
    const TFileIdentity now = platform::IdentityOf(fArchive);
    if (fNewArchive ? !now.exists : now == fArchiveIdentity) return true;
    // Another writer changed the archive since its registry was read: start from the
    // archive as it is now, so that its change is kept. A file that cannot be read is not
    // written over from what was read before.
    const TZLBArchiveRec keptDetails = fArchiveDetails;
    auto keptRegistry = std::move(fArchiveRegistry);
    try {
        auto file = OpenArchiveForReading();
        fArchiveIdentity = platform::IdentityOf(*file);
        fArchiveRegistry.clear();
        ReadTrailer(*file);
        ReadRegistry(*file);
    } catch (...) {
        fArchiveDetails = keptDetails;
        fArchiveIdentity = {};
        RestoreRegistry(std::move(keptRegistry));
        return false;
    }
    RegistryChanged();
    fNewArchive = false;
    return true;
}

std::unique_ptr<TFileStream> TZLBArchive::OpenTempFile(std::u16string& name) {
    NewTempFileName(name);
    return std::make_unique<TFileStream>(name, TFileMode::fmOpenReadWrite, TFileShare::shExclusive);
}

void TZLBArchive::Rewrite(const std::function<void(TFileStream& temp)>& build) {
    std::u16string tempName;
    auto temp = OpenTempFile(tempName); // a failure here reaches the caller
    auto snapshot = fArchiveRegistry;
    bool placed = false;
    try {
        build(*temp);
        WriteRegistry(*temp);
        temp->Sync();
        temp.reset();
        // From here nothing is deleted: the archive's name holds the new archive, or the
        // old one is kept and the new one stays in the temporary file.
        placed = true;
        platform::InstallFile(tempName, fArchive, !fNewArchive);
        const std::u16string name = fArchive;
        CloseArchive();
        OpenArchive(name);
    } catch (...) {
        // Failures inside a rewrite do not reach the caller; the archive file is the
        // authority, so the registry in memory goes back to what it holds.
        temp.reset();
        if (!placed) {
            platform::DeleteFile(tempName);
            RestoreRegistry(std::move(snapshot));
        }
    }
}

void TZLBArchive::CopyDataRegion(TFileStream& temp, TFileShare share) {
    if (fNewArchive) return;
    std::unique_ptr<TFileStream> archive;
    try {
        archive = std::make_unique<TFileStream>(fArchive, TFileMode::fmOpenRead, share);
    } catch (const std::exception&) {
        throw Exception(FormatMessage(Messages::UnableToOpenFile, fArchive));
    }
    temp.CopyFrom(*archive, fArchiveDetails.ArchiveSize);
}

namespace {

// Removes everything up to and including the first ':' of a stored path, moving the rest
// to the front; the bytes behind the new length stay as they were.
void DropStoredDrive(TShortString& path) {
    const auto* colon = static_cast<const char*>(std::memchr(path.Chars, ':', path.Length));
    if (colon == nullptr) return;
    const auto skip = static_cast<uint8_t>(colon - path.Chars + 1);
    std::memmove(path.Chars, path.Chars + skip, path.Length - skip);
    path.Length = static_cast<uint8_t>(path.Length - skip);
}

} // namespace

TCompressedCopy::~TCompressedCopy() {
    stream.reset();
    if (!fileName.empty()) platform::DeleteFile(fileName);
}

TCompressedCopy TZLBArchive::CompressContent(const TEncoding& how, TStream& content, bool report) {
    const int64_t size = content.Size();
    if (size > kFormatLimit) throw Exception(FormatMessage(Messages::ContentTooLarge, how.progressName));

    TCompressedCopy copy;
    copy.size = size;
    if (how.largeCopy) {
        NewTempFileName(copy.fileName);
        copy.stream = std::make_unique<TFileStream>(copy.fileName, TFileMode::fmCreate, TFileShare::shExclusive);
    } else {
        copy.stream = std::make_unique<TMemoryStream>();
    }

    // One pass over the content: compression and CRC together.
    TCompressionStream::TProgressHandler onProgress;
    if (report) onProgress = [this](TCompressionStream& sender) { ReportProgress(&sender); };
    TCompressionStream compressor(*copy.stream, fCompressionLevel, std::move(onProgress));
    if (report) {
        fProgressFlag = how.flag;
        fProgressTotal = static_cast<int32_t>(size);
        fProgressIndex = 0;
        fProgressText = u"Updating " + how.progressName;
    }
    content.SetPosition(0);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 1, 16 * kCompressPiece)));
    for (int64_t remaining = size; remaining > 0;) {
        const int64_t piece = std::min(remaining, static_cast<int64_t>(buffer.size()));
        content.ReadBuffer(buffer.data(), piece);
        copy.crc = Crc32(copy.crc, buffer.data(), static_cast<size_t>(piece));
        for (int64_t done = 0; done < piece; done += kCompressPiece)
            compressor.Write(buffer.data() + done, std::min(kCompressPiece, piece - done));
        remaining -= piece;
    }
    compressor.Finish();
    return copy;
}

TZLBFileRec TZLBArchive::EncodeEntry(const TEncoding& how, TStream& content, TFileStream& temp) {
    TCompressedCopy copy = CompressContent(how, content, true);
    return PlaceEntry(how, copy, content, temp);
}

TZLBFileRec TZLBArchive::PlaceEntry(const TEncoding& how, TCompressedCopy& copy, TStream& content, TFileStream& temp) {
    const int64_t size = copy.size;
    const uint32_t crc = copy.crc;
    TStream& compressed = *copy.stream;
    compressed.SetPosition(0);

    TZLBFileRec item{};
    if (how.existing != nullptr) item = *how.existing;
    item.CRC = static_cast<int32_t>(crc);
    if (how.newName != nullptr) {
        ToAnsi(NamePart(*how.newName), item.name);
        if (fSavePaths) {
            ToAnsi(ToStoredSeparators(FolderPart(*how.newName)), item.path);
            DropStoredDrive(item.path);
        }
    }
    item.osize = static_cast<int32_t>(size);
    if (how.setStart) item.start = static_cast<int32_t>(temp.Position());
    const int64_t compressedSize = compressed.Size();
    if (compressedSize < size) {
        temp.CopyFrom(compressed, compressedSize);
        item.csize = static_cast<int32_t>(compressedSize);
        item.Status = fsCompressed;
        item.CompressionLevel = fCompressionLevel;
    } else {
        content.SetPosition(0);
        temp.CopyFrom(content, size);
        item.csize = static_cast<int32_t>(size);
        item.Status = fsStored;
        item.CompressionLevel = fcNone;
    }
    if (temp.Position() > kFormatLimit) throw Exception(FormatMessage(Messages::ArchiveTooLarge, fArchive));
    return item;
}

} // namespace zlb
