/*
 * Implements the file layer on POSIX through stat, lstat, open with O_EXCL and O_NOFOLLOW, flock
 * and rename. CreateUnique supplies new files under random names, both for temporary files and for
 * the copy InstallFile makes beside a target on another file system. InstallFile chains the
 * helpers: it locks a replaceable old target, sets the new file's mode and fsyncs it, renames it
 * in, copies on EXDEV, and syncs the folders. Most failures come back as false, -1 or an empty
 * result; several calls first ask InjectedFault, so a test can make them fail.
 */
#include "FileSystem.h"

#include "FaultInjection.h"

#include "../Text.h"
#include "../ZLIBArchive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlb::platform {

namespace {

bool StatFollow(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// Examples: "a/b/c" gives "a/b", "/x" gives "/", "name" gives ".".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Eight symbols from a 36-letter alphabet give about 2.8 trillion names; sizeof counts the
// terminating null, hence the minus one.
std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += kAlphabet[device() % (sizeof(kAlphabet) - 1)];
    return out;
}

// Creates a new file with O_EXCL beside nothing else; returns its descriptor and name.
int CreateUnique(const std::string& folder, const std::string& prefix, std::string& name) {
    if (const int fault = InjectedFault(TFileOperation::Open)) return errno = fault, -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + prefix + RandomSuffix() + ".tmp";
        // O_EXCL turns an existing name into EEXIST; only that error tries another name, up to 100
        // times, and 0600 keeps the file to the user.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool SyncFolder(const std::string& folder) {
    if (InjectedFault(TFileOperation::Flush) != 0) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies from both descriptors' current offsets in 1 MiB chunks, finishing short writes; true only
// when the read reaches end of file.
bool CopyDescriptor(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

mode_t NewFileMode() {
    // The umask can only be read by setting it, so it is set to zero and put back; a umask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Moves `from` to `to`: over an existing file when `replace`, never over one otherwise.
bool RenameInto(const std::string& from, const std::string& to, bool replace, int& error) {
    if ((error = InjectedFault(TFileOperation::Rename)) != 0) return false;
    // rename replaces an existing target atomically; RENAME_NOREPLACE makes renameat2 fail with
    // EEXIST instead.
    const int rc = replace ? ::rename(from.c_str(), to.c_str())
                           : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc == 0) return true;
    error = errno;
    // EINVAL here means the flag is unsupported; link fails with EEXIST on an existing name, and
    // the source name is removed after.
    if (!replace && error == EINVAL) {
        // A file system without RENAME_NOREPLACE: a hard link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) != 0) return error = errno, false;
        ::unlink(from.c_str());
        return true;
    }
    return false;
}

// The old archive could be deleted on the original platform: it is writable by the user and
// no other opener holds a lock on it (the imitated sharing modes). The lock is kept in
// `lockFd` until the new file is in place.
bool OldFileReplaceable(const std::string& target, int& lockFd) {
    struct stat info {};
    // lstat so that a link at the target is not a regular file and is refused; a missing target is
    // replaceable with no lock.
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    if ((info.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    lockFd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd < 0) return false;
    // A non-blocking exclusive flock fails while any TFileStream holds its shared or exclusive
    // lock; a read-only descriptor is enough to take it.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        lockFd = -1;
        return false;
    }
    return true;
}

} // namespace

std::string NativePath(const std::u16string& name) {
    std::string path = ToUtf8(name);
    for (auto& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::u16string TempFolder() {
    std::string folder = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != '\0') {
        struct stat info {};
        if (StatFollow(env, info) && S_ISDIR(info.st_mode)) folder = env;
    }
    if (folder.back() != '/') folder += '/';
    return FromUtf8(folder);
}

std::u16string MakeTempFile(const std::u16string& folder, const char* prefix) {
    std::string dir = NativePath(folder);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string name;
    const int fd = CreateUnique(dir, prefix, name);
    if (fd < 0) return {};
    ::close(fd);
    return FromUtf8(name);
}

bool FileExists(const std::u16string& name) {
    struct stat info {};
    return StatFollow(NativePath(name), info) && !S_ISDIR(info.st_mode);
}

int64_t FileSize(const std::u16string& name) {
    struct stat info {};
    return StatFollow(NativePath(name), info) && !S_ISDIR(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}

bool DirectoryExists(const std::u16string& name) {
    struct stat info {};
    return StatFollow(NativePath(name), info) && S_ISDIR(info.st_mode);
}

namespace {

// From the folder itself up to the first that exists: a folder whose parent is there (the
// usual case while extracting) costs one call. What is left undone shows in the caller's check.
bool MakeFolderAndParents(const std::string& path) {
    // Example: for "a/b/c" with only "a" present, mkdir fails with ENOENT, the recursion makes
    // "a/b", and the retry makes "a/b/c"; an existing folder gives false.
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != ENOENT) return false;
    // The parent's end skips repeated slashes, so "a//b" has parent "a"; "/a" has no parent to
    // make and ends the climb.
    const size_t parentEnd = path.find_last_not_of('/', path.find_last_of('/'));
    if (path.find_last_of('/') == std::string::npos || parentEnd == std::string::npos) return false;
    MakeFolderAndParents(path.substr(0, parentEnd + 1));
    return ::mkdir(path.c_str(), 0777) == 0;
}

} // namespace

bool ForceDirectories(const std::u16string& name) {
    if (name.empty()) throw Exception(Messages::EmptyDestination);
    return MakeFolderAndParents(NativePath(name));
}

bool IsTrustedFolder(const std::u16string& name) {
    struct stat info {};
    // Trailing slashes are stripped below so lstat judges a link itself rather than the folder it
    // names; the entry counts when owned by the effective user or root.
    std::string path = NativePath(name);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (::lstat(path.c_str(), &info) != 0) return true;
    const uid_t me = ::geteuid();
    return info.st_uid == me || info.st_uid == 0;
}

std::vector<FolderEntry> ListFolder(const std::u16string& folder) {
    std::vector<FolderEntry> entries;
    std::string path = NativePath(folder);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return entries;
    if (path.back() != '/') path += '/';
    while (const dirent* item = ::readdir(dir)) {
        const std::string itemName = item->d_name;
        if (itemName == "." || itemName == "..") continue;
        struct stat info {};
        bool isLink = false;
        bool isFolder = false;
        if (::lstat((path + itemName).c_str(), &info) == 0) {
            isLink = S_ISLNK(info.st_mode);
            isFolder = S_ISDIR(info.st_mode);
            // A link is a folder when its target is; a broken link stays neither, as does an entry
            // lstat cannot read.
            if (isLink && StatFollow(path + itemName, info)) isFolder = S_ISDIR(info.st_mode);
        }
        entries.push_back({FromUtf8(itemName), isFolder, isLink});
    }
    ::closedir(dir);
    return entries;
}

bool DeleteFile(const std::u16string& name) {
    struct stat info {};
    const std::string path = NativePath(name);
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    if (InjectedFault(TFileOperation::Delete) != 0) return false;
    return ::unlink(path.c_str()) == 0;
}

bool InstallFile(const std::u16string& source, const std::u16string& target, bool replace) {
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    int lockFd = -1;
    // The lock on the old file, when replacing, is held by closeLock until this function returns,
    // so no opener gets in between.
    if (replace && !OldFileReplaceable(to, lockFd)) return false;
    struct CloseLock {
        int& fd;
        ~CloseLock() {
            if (fd >= 0) ::close(fd);
        }
    } closeLock{lockFd};

    struct stat oldInfo {};
    // 07777 keeps the permission bits with setuid, setgid and sticky; a link target was refused
    // above, so stat sees the file itself.
    const mode_t mode = (replace && ::stat(to.c_str(), &oldInfo) == 0) ? (oldInfo.st_mode & 07777) : NewFileMode();

    const int sourceFd = ::open(from.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (sourceFd < 0) return false;
    // The mode and fsync come before the rename so the name never points at bytes not yet on disk.
    const bool prepared =
        ::fchmod(sourceFd, mode) == 0 && InjectedFault(TFileOperation::Flush) == 0 && ::fsync(sourceFd) == 0;
    if (!prepared) {
        ::close(sourceFd);
        return false;
    }

    int error = 0;
    if (RenameInto(from, to, replace, error)) {
        ::close(sourceFd);
        SyncFolder(ParentOf(to));
        SyncFolder(ParentOf(from));
        return true;
    }
    // Only a move across file systems (EXDEV) is worth copying; any other error leaves both files
    // as they were.
    if (error != EXDEV) {
        ::close(sourceFd);
        return false;
    }

    // Another file system: copy beside the target first, so that the final step is still
    // one rename within the target's folder.
    std::string beside;
    const std::string folder = ParentOf(to) + "/";
    // The copy is made in the target's folder under a hidden .ZLB name, so the final rename stays
    // within one file system.
    const int besideFd = CreateUnique(folder, ".ZLB", beside);
    bool placed = false;
    if (besideFd >= 0) {
        placed = ::lseek(sourceFd, 0, SEEK_SET) == 0 && CopyDescriptor(sourceFd, besideFd) &&
                 ::fchmod(besideFd, mode) == 0 && ::fsync(besideFd) == 0;
        ::close(besideFd);
        placed = placed && RenameInto(beside, to, replace, error);
        if (!placed) ::unlink(beside.c_str());
    }
    ::close(sourceFd);
    if (!placed) return false;
    // The source name is removed only after the copy is in place and this folder is synced.
    SyncFolder(ParentOf(to));
    ::unlink(from.c_str());
    return true;
}

namespace {

TFileIdentity IdentityFromStat(const struct stat& info) {
    return {true, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

} // namespace

TFileIdentity IdentityOf(const std::u16string& name) {
    struct stat info {};
    return ::stat(NativePath(name).c_str(), &info) == 0 ? IdentityFromStat(info) : TFileIdentity{};
}

TFileIdentity IdentityOf(const TFileStream& file) {
    struct stat info {};
    // fstat on the open descriptor follows the file itself even after its name was renamed away.
    return ::fstat(static_cast<int>(file.Handle()), &info) == 0 ? IdentityFromStat(info) : TFileIdentity{};
}

TFolderLock::TFolderLock(const std::u16string& fileInFolder, bool exclusive) {
    // Locks the folder holding the file; a blocking flock is retried on EINTR, and any other
    // failure leaves no lock and no error.
    const int fd = ::open(ParentOf(NativePath(fileInFolder)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    }
    fHandle = fd;
}

TFolderLock::~TFolderLock() {
    if (fHandle >= 0) ::close(static_cast<int>(fHandle));
}

} // namespace zlb::platform
