// The component's state: construction, properties' backing, progress reports, opening,
// closing and creating an archive, and the catalogue queries.
#include "Checksum.h"
#include "Internal.h"
#include "Text.h"
#include "platform/FaultInjection.h"
#include "platform/FileHandle.h"
#include "platform/FileSystem.h"

#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>
#include <zlib.h>

namespace zlb {

TFileIdentity FileIdentity(const std::u16string& FileName) { return platform::IdentityOf(FileName); }

TZLBArchive::TZLBArchive() { InitCRC32Table(); }

TZLBArchive::~TZLBArchive() {
    fDestroying = true;
    if (!fArchive.empty()) CloseArchive();
}

void TZLBArchive::InitCRC32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        fCRC32Table[i] = c;
    }
}

namespace {

constexpr int64_t kCrcPiece = 256 * 1024; // stays in the cache between the read and the CRC

// The CRC-32 of `count` bytes of a file from `offset`, read at their positions, so that two
// threads may read one file at once; -1 when the file ends early.
int64_t CrcOfFilePart(TFileStream& file, int64_t offset, int64_t count) {
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(count, kCrcPiece)));
    uint32_t crc = 0;
    for (int64_t done = 0; done < count;) {
        const int64_t wanted = std::min(count - done, kCrcPiece);
        const int64_t got = platform::ReadAt(file.Handle(), file.FileName(), buffer.get(), wanted, offset + done);
        if (got != wanted) return -1;
        crc = Crc32(crc, buffer.get(), static_cast<size_t>(got));
        done += got;
    }
    return crc;
}

// A large file's checksum in two halves on two threads (reading from the system's cache is
// the larger part of the work), joined as zlib joins CRC-32s: the same value as one pass.
std::optional<uint32_t> CrcOfFileInHalves(TFileStream& file, int64_t count) {
    if (count < (32 << 20) || HelperThreads() < 2) return std::nullopt;
    if (platform::InjectedFault(platform::TFileOperation::Read) != 0) return std::nullopt;
    file.Flush();
    const int64_t half = count / 2 / kCrcPiece * kCrcPiece;
    int64_t first = -1;
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            first = CrcOfFilePart(file, 0, half);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    int64_t second = -1;
    try {
        second = CrcOfFilePart(file, half, count - half);
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (failure) std::rethrow_exception(failure);
    if (first < 0 || second < 0) return std::nullopt; // the file ends early: read it the usual way
    return static_cast<uint32_t>(
        crc32_combine(static_cast<uLong>(first), static_cast<uLong>(second), static_cast<z_off_t>(count - half)));
}

} // namespace

int32_t TZLBArchive::StreamCRC32(TStream& stream, int32_t exclusion) const {
    // Crc32 gives the same CRC-32 as fCRC32Table, many bytes at a time.
    const int64_t remembered = stream.Position();
    int64_t remaining = stream.Size() - exclusion;
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
        if (const auto crc = CrcOfFileInHalves(*file, remaining)) return static_cast<int32_t>(*crc);
    }
    stream.SetPosition(0);
    uint32_t crc = 0;
    const auto buffer =
        std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::clamp<int64_t>(remaining, 1, kCrcPiece)));
    while (remaining > 0) {
        const int64_t wanted = std::min(remaining, kCrcPiece);
        const int64_t got = stream.Read(buffer.get(), wanted);
        if (got > 0) crc = Crc32(crc, buffer.get(), static_cast<size_t>(got));
        if (got <= 0) break; // nothing more will come; the rest adds no bytes either
        remaining -= wanted;
    }
    stream.SetPosition(remembered);
    return static_cast<int32_t>(crc);
}

int32_t ProgressPercentage(int64_t amount, int32_t total) {
    if (total == 0) return 0;
    const long double value = static_cast<long double>(amount) / static_cast<long double>(total) * 100.0L;
    const long double rounded = std::nearbyint(value);
    return static_cast<int32_t>(
        std::clamp<long double>(rounded, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TZLBArchive::ReportProgress(TStream* Sender) {
    if (fDestroying || !fOnProgress) return;
    switch (fProgressFlag) {
    case ifClear: fOnProgress(fArchive, 0); return;
    case ifAdding:
    case ifUpdating:
        fOnProgress(fProgressText, ProgressPercentage(Sender != nullptr ? Sender->Position() : 0, fProgressTotal));
        return;
    default: fOnProgress(fProgressText, ProgressPercentage(fProgressIndex, fProgressTotal)); return;
    }
}

void TZLBArchive::CloseArchive() {
    fArchiveRegistry.clear();
    fArchiveIdentity = {};
    RegistryChanged();
    fNewArchive = false;
    fArchiveDetails = TZLBArchiveRec{};
    fArchive.clear();
    fProgressFlag = ifClear;
    ReportProgress();
}

std::unique_ptr<TFileStream> TZLBArchive::OpenArchiveForReading() {
    try {
        return std::make_unique<TFileStream>(fArchive, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
    } catch (const std::exception&) {
        throw Exception(FormatMessage(Messages::UnableToOpenFile, fArchive));
    }
}

void TZLBArchive::ReadTrailer(TFileStream& file) {
    const int64_t size = file.Size();
    // Every size and offset of the format is signed 32-bit: a larger file would wrap.
    if (size > std::numeric_limits<int32_t>::max()) throw Exception(FormatMessage(Messages::ArchiveTooLarge, fArchive));
    const int32_t computed = StreamCRC32(file, sizeof(TZLBArchiveRec));
    fArchiveDetails = TZLBArchiveRec{};
    file.SetPosition(size >= int64_t{sizeof(TZLBArchiveRec)} ? size - sizeof(TZLBArchiveRec) : 0);
    file.Read(&fArchiveDetails, sizeof(TZLBArchiveRec));
    if (fArchiveDetails.CRC != computed) throw Exception(Messages::ArchiveCorrupted);
}

bool TZLBArchive::OpenArchive(const std::u16string& filename) {
    CloseArchive();
    fArchive = filename;
    if (filename.empty()) return false;
    if (!platform::FileExists(filename)) {
        fArchive.clear();
        throw Exception(Messages::ArchiveNotFound);
    }
    // Not while another process rewrites the archive (a rewrite of our own holds that lock).
    std::optional<platform::TFolderLock> turn;
    if (!fWriting) turn.emplace(filename, false);
    std::unique_ptr<TFileStream> file;
    try {
        file = OpenArchiveForReading();
        fArchiveIdentity = platform::IdentityOf(*file);
        ReadTrailer(*file);
    } catch (...) {
        fArchive.clear();
        fArchiveDetails = TZLBArchiveRec{};
        throw;
    }
    try {
        ReadRegistry(*file);
        // Released before the handler, which may start a rewrite of its own: that rewrite
        // must find neither the file held open nor the openers' lock taken.
        file.reset();
        turn.reset();
        if (fOnArchiveOpened) fOnArchiveOpened(*this);
    } catch (...) {
        file.reset();
        CloseArchive();
        throw Exception(Messages::UnableToReadFileList);
    }
    file.reset();
    fProgressFlag = ifClear;
    ReportProgress();
    return true;
}

void TZLBArchive::CreateArchive(const std::u16string& filename) {
    CloseArchive();
    fArchive = filename;
    if (filename.empty()) return;
    if (platform::FileExists(filename)) {
        fArchive.clear();
        throw Exception(Messages::FileAlreadyExists);
    }
    fNewArchive = true;
    if (fOnArchiveOpened) fOnArchiveOpened(*this);
}

int32_t TZLBArchive::FileCount() const {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    return static_cast<int32_t>(fArchiveRegistry.size());
}

TZLBFileRec TZLBArchive::GetFileItem(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(fArchiveRegistry.size()))
        throw Exception(Messages::IndexOutOfBounds);
    return fArchiveRegistry[static_cast<size_t>(index)];
}

void TZLBArchive::SetFileItem(int32_t index, const TZLBFileRec& item) {
    fArchiveRegistry.Set(static_cast<size_t>(index), item);
    RegistryChanged();
}

int32_t TZLBArchive::FileInArchive(const std::u16string& filename) const {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    std::u16string folder = FolderPart(filename);
    if (fSavePaths) folder = DropDrive(folder);
    return FindEntryByKey(folder + NamePart(filename));
}

std::u16string EntryKey(const TZLBFileRec& item) { return FromAnsi(item.path) + FromAnsi(item.name); }

int32_t TZLBArchive::FindEntryByKey(const std::u16string& key) const {
    if (!fKeyIndexValid && !fScannedSinceChange) {
        // One lookup (extracting a single entry by name) is answered by a scan: the index
        // pays off, and takes its memory, only from the second one on.
        fScannedSinceChange = true;
        const std::u16string folded = FoldKey(key);
        for (size_t i = 0; i < fArchiveRegistry.size(); ++i)
            if (FoldKey(EntryKey(fArchiveRegistry[i])) == folded) return static_cast<int32_t>(i);
        return -1;
    }
    if (!fKeyIndexValid) {
        fKeyIndex.clear();
        for (size_t i = 0; i < fArchiveRegistry.size(); ++i)
            fKeyIndex.emplace(FoldKey(EntryKey(fArchiveRegistry[i])), static_cast<int32_t>(i));
        fKeyIndexValid = true;
    }
    const auto found = fKeyIndex.find(FoldKey(key));
    return found == fKeyIndex.end() ? -1 : found->second;
}

void TZLBArchive::RegistryChanged() {
    fKeyIndexValid = false;
    fScannedSinceChange = false;
}

void TZLBArchive::AppendRecord(const TZLBFileRec& item) {
    fArchiveRegistry.Append(item);
    // The first entry of a key keeps winning, so an append only adds keys not yet known.
    if (fKeyIndexValid) fKeyIndex.emplace(FoldKey(EntryKey(item)), static_cast<int32_t>(fArchiveRegistry.size() - 1));
}

void TZLBArchive::RestoreRegistry(TRegistry snapshot) {
    fArchiveRegistry = std::move(snapshot);
    RegistryChanged();
}

} // namespace zlb
