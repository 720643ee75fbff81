// TFileStream on POSIX: a descriptor with an advisory lock that imitates the sharing modes,
// and one buffer that holds either bytes read ahead or bytes waiting to be written.
#include "../Text.h"
#include "../ZLIBArchive.h"
#include "FaultInjection.h"
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlb {

namespace {

constexpr int64_t kBufferSize = 256 * 1024;

// Used for real errno values and injected fault codes alike, so both read the same to the caller.
[[noreturn]] void RaiseFileError(const char* what, const std::u16string& name, int error) {
    throw EFileError(std::string(what) + " \"" + ToUtf8(name) + "\": " + std::strerror(error));
}

} // namespace

// Opens, refuses folders, takes a non-blocking flock standing in for the sharing modes, and only
// then truncates; each failure after open closes the descriptor before raising.
TFileStream::TFileStream(const std::u16string& fileName, TFileMode mode, TFileShare share)
    : fFileName(fileName) {
    const std::string path = platform::NativePath(fileName);
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    // A file this component creates is never reached through a symbolic link.
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
    }
    const char* verb = mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file";
    if (const int fault = platform::InjectedFault(platform::TFileOperation::Open)) RaiseFileError(verb, fileName, fault);
    // fmCreate carries no O_TRUNC: an existing file is cut below, once the lock is held; 0666 is
    // narrowed by the umask.
    fHandle = ::open(path.c_str(), flags, 0666);
    if (fHandle < 0) RaiseFileError(verb, fileName, errno);

    struct stat info {};
    // open can succeed on a folder when reading, so fstat checks it; if fstat fails, info stays
    // zeroed, S_ISDIR is false and errno is reported.
    if (::fstat(fHandle, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fHandle);
        RaiseFileError(verb, fileName, error);
    }
    if (share != TFileShare::shDenyNone) {
        // Any mode other than shExclusive takes LOCK_SH; LOCK_NB makes a held lock fail at once
        // instead of waiting. flock is advisory, so only processes that also lock are kept out.
        const int lock = share == TFileShare::shExclusive ? LOCK_EX : LOCK_SH;
        if (::flock(fHandle, lock | LOCK_NB) != 0) {
            ::close(fHandle);
            throw EFileError(std::string(verb) + " \"" + ToUtf8(fileName) +
                             "\": it is being used by another process");
        }
    }
    // Emptied only once the lock is held, so that a file in use is never cut.
    if (mode == TFileMode::fmCreate && info.st_size > 0 && ::ftruncate(fHandle, 0) != 0) {
        const int error = errno;
        ::close(fHandle);
        RaiseFileError(verb, fileName, error);
    }
}

TFileStream::~TFileStream() {
    try {
        FlushWrites();
    } catch (...) {
        // A caller that needs to know flushes first; a destructor cannot report it.
    }
    ::close(fHandle);
}

// Retries EINTR and continues after short writes, e.g. 60 of 100 KiB, then 40 KiB at fBufferOffset
// + 60 KiB; zero written reports ENOSPC. On failure the run is discarded before raising, so the
// error is raised once.
void TFileStream::FlushWrites() {
    if (!fBufferDirty) return;
    fBufferDirty = false;
    if (const int fault = platform::InjectedFault(platform::TFileOperation::Write)) {
        fBufferLength = 0;
        RaiseFileError("Cannot write file", fFileName, fault);
    }
    for (int64_t done = 0; done < fBufferLength;) {
        const ssize_t put = ::pwrite(fHandle, fBuffer.get() + done,
                                     static_cast<size_t>(fBufferLength - done), fBufferOffset + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            fBufferLength = 0;
            RaiseFileError("Cannot write file", fFileName, put < 0 ? errno : ENOSPC);
        }
        done += put;
    }
    fBufferLength = 0;
}

void TFileStream::Buffer() {
    // Not cleared: only bytes read or written into it are ever used.
    if (!fBuffer) fBuffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
}

void TFileStream::DropReadBuffer() {
    if (!fBufferDirty) fBufferLength = 0;
}

void TFileStream::Flush() { FlushWrites(); }

void TFileStream::Sync() {
    FlushWrites();
    if (const int fault = platform::InjectedFault(platform::TFileOperation::Flush))
        RaiseFileError("Cannot write file", fFileName, fault);
    // fsync asks the system to put the file's data on disk, beyond what pwrite handed over.
    if (::fsync(fHandle) != 0) RaiseFileError("Cannot write file", fFileName, errno);
}

// An EINTR restarts the pass, which rechecks the buffer and the fault hook; any other read error
// raises.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    FlushWrites();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t delivered = 0;
    while (delivered < count) {
        // Bytes the buffer still holds past the position; e.g. offset 0, length 4096, position
        // 4000 gives 96.
        const int64_t inBuffer = fBufferOffset + fBufferLength - fPosition;
        if (fBufferLength > 0 && fPosition >= fBufferOffset && inBuffer > 0) {
            const int64_t take = std::min(inBuffer, count - delivered);
            std::memcpy(out + delivered, fBuffer.get() + (fPosition - fBufferOffset),
                        static_cast<size_t>(take));
            delivered += take;
            fPosition += take;
            continue;
        }
        if (const int fault = platform::InjectedFault(platform::TFileOperation::Read))
            RaiseFileError("Cannot read file", fFileName, fault);
        const int64_t wanted = count - delivered;
        // Example: a 1 MiB request goes to pread in place, so a short read just loops for the
        // rest.
        if (wanted >= kBufferSize) {
            // Large reads go straight into the caller's memory.
            const ssize_t got = ::pread(fHandle, out + delivered, static_cast<size_t>(wanted), fPosition);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) RaiseFileError("Cannot read file", fFileName, errno);
            if (got == 0) break;
            delivered += got;
            fPosition += got;
            continue;
        }
        Buffer();
        // pread may return fewer than kBufferSize; fBufferLength keeps only what arrived, and zero
        // ends the loop at end of file.
        const ssize_t got = ::pread(fHandle, fBuffer.get(), kBufferSize, fPosition);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RaiseFileError("Cannot read file", fFileName, errno);
        fBufferOffset = fPosition;
        fBufferLength = got;
        if (got == 0) break;
    }
    return delivered;
}

void TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Read-ahead is dropped; a pending run is flushed when the new bytes would not continue it at
    // fPosition or would overflow the 256 KiB buffer.
    if (!fBufferDirty) {
        fBufferLength = 0;
    } else if (fBufferOffset + fBufferLength != fPosition || fBufferLength + count > kBufferSize) {
        FlushWrites();
    }
    if (count >= kBufferSize) {
        if (const int fault = platform::InjectedFault(platform::TFileOperation::Write))
            RaiseFileError("Cannot write file", fFileName, fault);
        // fPosition moves with each partial write, so when a later pwrite raises it already covers
        // the bytes written.
        for (int64_t done = 0; done < count;) {
            const ssize_t put = ::pwrite(fHandle, in + done, static_cast<size_t>(count - done), fPosition);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) RaiseFileError("Cannot write file", fFileName, put < 0 ? errno : ENOSPC);
            done += put;
            fPosition += put;
        }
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

// copy_file_range is given copies of the two positions, so the descriptors' own offsets are
// untouched and this code advances the stream positions itself by the amount moved; chunks are at
// most 1 GiB.
int64_t TFileStream::CopyFromFile(TFileStream& source, int64_t count) {
    FlushWrites();
    DropReadBuffer();
    source.FlushWrites();
    int64_t copied = 0;
    while (copied < count) {
        if (const int fault = platform::InjectedFault(platform::TFileOperation::Write))
            RaiseFileError("Cannot write file", fFileName, fault);
        loff_t from = source.fPosition, to = fPosition;
        const ssize_t moved = ::copy_file_range(source.fHandle, &from, fHandle, &to,
                                                static_cast<size_t>(std::min<int64_t>(count - copied, 1 << 30)), 0);
        if (moved < 0 && errno == EINTR) continue;
        // These errors mean the system cannot copy between these files; the remaining bytes go
        // through the streams' Read and Write, which use their buffers, and the outer loop ends.
        // Any other error raises.
        if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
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
        if (moved < 0) RaiseFileError("Cannot write file", fFileName, errno);
        if (moved == 0) break; // the source ends here
        source.fPosition += moved;
        fPosition += moved;
        copied += moved;
    }
    return copied;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target = fPosition + offset;
    else if (origin == TSeekOrigin::soEnd) target = Size() + offset;
    // soEnd measures the file after a flush, so buffered bytes count; a target past the end is
    // accepted.
    if (target < 0) throw Exception("Stream seek error");
    if (target != fPosition && fBufferDirty) FlushWrites();
    fPosition = target;
    return fPosition;
}

int64_t TFileStream::Size() {
    FlushWrites();
    struct stat info {};
    // fstat reads the open descriptor, so the size is of this file even if its name was moved.
    if (::fstat(fHandle, &info) != 0) RaiseFileError("Cannot read file", fFileName, errno);
    return info.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
    FlushWrites();
    DropReadBuffer();
    if (const int fault = platform::InjectedFault(platform::TFileOperation::Write))
        RaiseFileError("Cannot write file", fFileName, fault);
    // ftruncate cuts or extends the file (with zero bytes); read-ahead was dropped before in case
    // it held cut bytes.
    if (::ftruncate(fHandle, newSize) != 0) RaiseFileError("Cannot write file", fFileName, errno);
    if (fPosition > newSize) fPosition = newSize;
}

} // namespace zlb
