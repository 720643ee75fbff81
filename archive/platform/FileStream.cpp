// TFileStream: one buffer that holds either bytes read ahead or bytes waiting to be written,
// over positioned reads and writes of the system's file handle (FileHandle.h).
#include "../ZLIBArchive.h"
#include "FaultInjection.h"
#include "FileHandle.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zlb {

namespace platform {

// Every file failure here takes one shape: the action, the quoted UTF-8 name and the reason,
// thrown as EFileError.
void RaiseFileError(const char* what, const std::u16string& name, const std::string& reason) {
    throw EFileError(std::string(what) + " \"" + ToUtf8(name) + "\": " + reason);
}

std::string ErrorText(int error) { return std::strerror(error); }

} // namespace platform

namespace {

// Reads and writes of at least this many bytes bypass the buffer.
constexpr int64_t kBufferSize = 256 * 1024;

// A nonzero injected code raises the operation's usual error before the real call is made.
void CheckFault(platform::TFileOperation operation, const char* what, const std::u16string& name) {
    if (const int fault = platform::InjectedFault(operation))
        platform::RaiseFileError(what, name, platform::ErrorText(fault));
}

} // namespace

TFileStream::TFileStream(const std::u16string& fileName, TFileMode mode, TFileShare share) : fFileName(fileName) {
    CheckFault(platform::TFileOperation::Open, mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file",
               fileName);
    fHandle = platform::OpenFileHandle(fileName, mode, share);
}

// A name that cannot be created (reported as -1) gives null rather than an exception; an injected
// fault still raises.
std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::u16string& fileName, TFileShare share) {
    CheckFault(platform::TFileOperation::Open, "Cannot create file", fileName);
    const intptr_t handle = platform::CreateNewFileHandle(fileName, share);
    if (handle == -1) return nullptr;
    return std::unique_ptr<TFileStream>(new TFileStream(fileName, handle));
}

TFileStream::~TFileStream() {
    try {
        FlushWrites();
    } catch (...) {
        // A caller that needs to know flushes first; a destructor cannot report it.
    }
    platform::CloseFileHandle(fHandle);
}

// The dirty flag is cleared before writing, so after a raising write later flushes do nothing.
void TFileStream::FlushWrites() {
    if (!fBufferDirty) return;
    fBufferDirty = false;
    const int64_t length = fBufferLength;
    fBufferLength = 0; // dropped even when the write fails: the caller hears of it once
    CheckFault(platform::TFileOperation::Write, "Cannot write file", fFileName);
    platform::WriteAt(fHandle, fFileName, fBuffer.get(), length, fBufferOffset);
}

void TFileStream::Buffer() {
    // Not cleared: only bytes read or written into it are ever used.
    if (!fBuffer) fBuffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
}

// Forgets read-ahead so the next Read goes to the file; a pending write run is kept.
void TFileStream::DropReadBuffer() {
    if (!fBufferDirty) fBufferLength = 0;
}

void TFileStream::Flush() { FlushWrites(); }

// Unlike Flush, also asks the system to make the file durable.
void TFileStream::Sync() {
    FlushWrites();
    CheckFault(platform::TFileOperation::Flush, "Cannot write file", fFileName);
    platform::SyncHandle(fHandle, fFileName);
}

// Pending writes are flushed first so the buffer can turn into read-ahead. Fewer than count bytes
// come back only at end of file.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    FlushWrites();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t delivered = 0;
    while (delivered < count) {
        // Example: a buffer at offset 1000 holding 300 bytes with position 1200 leaves 100 to
        // take; at 1300 it leaves 0 and forces a fetch.
        const int64_t inBuffer = fBufferOffset + fBufferLength - fPosition;
        if (fBufferLength > 0 && fPosition >= fBufferOffset && inBuffer > 0) {
            const int64_t take = std::min(inBuffer, count - delivered);
            std::memcpy(out + delivered, fBuffer.get() + (fPosition - fBufferOffset), static_cast<size_t>(take));
            delivered += take;
            fPosition += take;
            continue;
        }
        CheckFault(platform::TFileOperation::Read, "Cannot read file", fFileName);
        const int64_t wanted = count - delivered;
        // A 1 MiB request is read in place; a 4 KiB one fills the buffer from fPosition and the
        // next pass copies from it.
        if (wanted >= kBufferSize) {
            // Large reads go straight into the caller's memory.
            const int64_t got = platform::ReadAt(fHandle, fFileName, out + delivered, wanted, fPosition);
            if (got == 0) break;
            delivered += got;
            fPosition += got;
            continue;
        }
        Buffer();
        const int64_t got = platform::ReadAt(fHandle, fFileName, fBuffer.get(), kBufferSize, fPosition);
        fBufferOffset = fPosition;
        fBufferLength = got;
        // Zero bytes means end of file.
        if (got == 0) break;
    }
    return delivered;
}

// A write run is one span ending at fPosition; read-ahead is discarded, and a pending run is
// flushed when new bytes would not follow it or not fit.
void TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (!fBufferDirty) {
        fBufferLength = 0;
    } else if (fBufferOffset + fBufferLength != fPosition || fBufferLength + count > kBufferSize) {
        // Example: 200 KiB pending plus 100 KiB new exceeds 256 KiB, so the 200 KiB go out and the
        // 100 KiB start a new run.
        FlushWrites();
    }
    // Any earlier run was flushed above, since it plus count exceeds the buffer.
    if (count >= kBufferSize) {
        CheckFault(platform::TFileOperation::Write, "Cannot write file", fFileName);
        platform::WriteAt(fHandle, fFileName, in, count, fPosition);
        fPosition += count;
        return;
    }
    if (!fBufferDirty) {
        Buffer();
        fBufferOffset = fPosition;
        fBufferLength = 0;
        fBufferDirty = true;
    }
    std::memcpy(fBuffer.get() + fBufferLength, in, static_cast<size_t>(count));
    fBufferLength += count;
    fPosition += count;
}

// Pending runs of both streams and this stream's read-ahead are settled first because CopyInside
// works on the files; chunks are at most 1 GiB, and a short count means the source ended.
int64_t TFileStream::CopyFromFile(TFileStream& source, int64_t count) {
    FlushWrites();
    DropReadBuffer();
    source.FlushWrites();
    int64_t copied = 0;
    while (copied < count) {
        CheckFault(platform::TFileOperation::Write, "Cannot write file", fFileName);
        const int64_t moved = platform::CopyInside(source.fHandle, source.fPosition, fHandle, fFileName, fPosition,
                                                   std::min<int64_t>(count - copied, 1 << 30));
        // A negative result means no system copy: the rest goes through the streams' own Read and
        // Write.
        if (moved < 0) {
            // No copy inside the system here: go through memory.
            std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count - copied, kBufferSize)));
            while (copied < count) {
                const int64_t got = source.Read(buffer.data(), std::min<int64_t>(count - copied, kBufferSize));
                if (got <= 0) break;
                Write(buffer.data(), got);
                copied += got;
            }
            break;
        }
        if (moved == 0) break; // the source ends here
        source.fPosition += moved;
        fPosition += moved;
        copied += moved;
    }
    return copied;
}

// Only the position changes; leaving it flushes a pending run, which must end at fPosition.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent)
        target = fPosition + offset;
    else if (origin == TSeekOrigin::soEnd)
        target = Size() + offset;
    if (target < 0) throw Exception("Stream seek error");
    if (target != fPosition && fBufferDirty) FlushWrites();
    fPosition = target;
    return fPosition;
}

int64_t TFileStream::Size() {
    FlushWrites();
    return platform::SizeOfHandle(fHandle, fFileName);
}

// Read-ahead may hold bytes no longer in the file; a position past the new end is pulled back.
void TFileStream::SetSize(int64_t newSize) {
    FlushWrites();
    DropReadBuffer();
    CheckFault(platform::TFileOperation::Write, "Cannot write file", fFileName);
    platform::TruncateHandle(fHandle, fFileName, newSize);
    if (fPosition > newSize) fPosition = newSize;
}

} // namespace zlb
