// TFileStream's system calls on POSIX: a descriptor with an advisory lock that imitates the
// sharing modes.
#include "FileHandle.h"

#include "../ZLIBArchive.h"
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlb::platform {

namespace {

// The sharing mode as an advisory lock on the open file; closes it when another holds it.
void HoldAsShared(int fd, const std::u16string& name, TFileShare share, const char* verb) {
    // shDenyNone takes no lock, shExclusive an exclusive one and every other mode a shared one.
    // The lock is advisory, so only other flock users honour it.
    if (share == TFileShare::shDenyNone) return;
    const int lock = share == TFileShare::shExclusive ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the descriptor is
    // closed first, so a refused open leaves nothing open.
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        RaiseFileError(verb, name, "it is being used by another process");
    }
}

} // namespace

intptr_t OpenFileHandle(const std::u16string& name, TFileMode mode, TFileShare share) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    // O_NOFOLLOW refuses a symbolic link as the last path component. There is no O_TRUNC: emptying
    // waits until the lock is held.
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;
    }
    const char* verb = mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file";
    // The 0666 mode is reduced by the process umask for a newly created file.
    const int fd = ::open(NativePath(name).c_str(), flags, 0666);
    if (fd < 0) RaiseFileError(verb, name, ErrorText(errno));

    struct stat info {};
    // When fstat fails, info stays zeroed, so S_ISDIR is false and fstat's errno is reported. A
    // directory that opened read-only is refused with EISDIR.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        RaiseFileError(verb, name, ErrorText(error));
    }
    HoldAsShared(fd, name, share, verb);
    // Emptying only after the lock is held means a file locked by another process is never
    // truncated; an already empty file skips the call.
    if (mode == TFileMode::fmCreate && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseFileError(verb, name, ErrorText(error));
    }
    return fd;
}

intptr_t CreateNewFileHandle(const std::u16string& name, TFileShare share) {
    // O_EXCL: a new, empty, ordinary file, never reached through a link, so no check follows.
    const int fd = ::open(NativePath(name).c_str(), O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    // With O_EXCL, anything at the path, a symbolic link included, fails with EEXIST, which
    // becomes -1 rather than an error.
    if (fd < 0 && errno == EEXIST) return -1;
    if (fd < 0) RaiseFileError("Cannot create file", name, ErrorText(errno));
    HoldAsShared(fd, name, share, "Cannot create file");
    return fd;
}

void CloseFileHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }

int64_t ReadAt(intptr_t handle, const std::u16string& name, void* buffer, int64_t count, int64_t offset) {
    for (;;) {
        // An interrupted call (EINTR) is retried; any other failure raises.
        const ssize_t got = ::pread(static_cast<int>(handle), buffer, static_cast<size_t>(count), offset);
        if (got >= 0) return got;
        if (errno != EINTR) RaiseFileError("Cannot read file", name, ErrorText(errno));
    }
}

void WriteAt(intptr_t handle, const std::u16string& name, const void* buffer, int64_t count, int64_t offset) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        const ssize_t put =
            ::pwrite(static_cast<int>(handle), in + done, static_cast<size_t>(count - done), offset + done);
        if (put < 0 && errno == EINTR) continue;
        // A pwrite that writes nothing for a non-zero count is reported as ENOSPC, so the loop
        // cannot spin.
        if (put <= 0) RaiseFileError("Cannot write file", name, ErrorText(put < 0 ? errno : ENOSPC));
        // Short writes continue from offset plus the bytes already written.
        done += put;
    }
}

void SyncHandle(intptr_t handle, const std::u16string& name) {
    if (::fsync(static_cast<int>(handle)) != 0) RaiseFileError("Cannot write file", name, ErrorText(errno));
}

int64_t SizeOfHandle(intptr_t handle, const std::u16string& name) {
    struct stat info {};
    if (::fstat(static_cast<int>(handle), &info) != 0) RaiseFileError("Cannot read file", name, ErrorText(errno));
    return info.st_size;
}

void TruncateHandle(intptr_t handle, const std::u16string& name, int64_t size) {
    if (::ftruncate(static_cast<int>(handle), size) != 0) RaiseFileError("Cannot write file", name, ErrorText(errno));
}

int64_t CopyInside(intptr_t from, int64_t fromOffset, intptr_t to, const std::u16string& toName, int64_t toOffset,
                   int64_t count) {
    for (;;) {
        loff_t source = fromOffset, target = toOffset;
        // Offsets are passed by pointer, so neither descriptor's file position is used or moved.
        const ssize_t moved = ::copy_file_range(static_cast<int>(from), &source, static_cast<int>(to), &target,
                                                static_cast<size_t>(count), 0);
        if (moved >= 0) return moved;
        if (errno == EINTR) continue;
        // These errors mean the system cannot copy between this pair of files; -1 tells the caller
        // to copy through memory.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return -1;
        RaiseFileError("Cannot write file", toName, ErrorText(errno));
    }
}

} // namespace zlb::platform
