// The file layer: every call the component makes to the operating system about files and
// folders, behind one interface. FileSystem_posix.cpp implements it on POSIX,
// FileSystem_win32.cpp on Windows (wide-character API only).
//
// Names are the caller's UTF-16 strings; '\\' and '/' both separate folders.
#pragma once

#include "../ZLIBArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zlb::platform {

#ifdef _WIN32
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif
// The name as the system takes it: UTF-8 with '\\' turned into '/' on POSIX, UTF-16 with
// '/' turned into '\\' on Windows.
NativeString NativePath(const std::u16string& name);

// The user's temporary folder, ending with a separator: $TMPDIR when it names a folder,
// else /tmp; on Windows the folder GetTempPathW names.
std::u16string TempFolder();

// Makes a new, empty file whose name starts with `prefix` in `folder`, never touching an
// existing file, readable and writable by the user only (on Windows GetTempFileNameW, which
// uses the first three characters of the prefix). Returns its full name, or an
// empty string when no file could be made.
std::u16string MakeTempFile(const std::u16string& folder, const char* prefix);

// A file (links followed; a folder is not a file).
bool FileExists(const std::u16string& name);
// The size of that file, or -1 when there is none.
int64_t FileSize(const std::u16string& name);
// A folder (a link to a folder counts).
bool DirectoryExists(const std::u16string& name);
// Creates the folder with every missing parent; failures are not reported (callers test
// DirectoryExists afterwards). True when this call made the folder itself, which is then
// certainly an empty folder of the user's. Raises for an empty name.
bool ForceDirectories(const std::u16string& name);
// A folder that only the user (or the system administrator) could have put there: not a
// link or folder owned by another user. Missing folders count as trusted. On Windows every
// user has a temporary folder of their own, so no folder is refused there.
bool IsTrustedFolder(const std::u16string& name);

struct FolderEntry {
    std::u16string name;
    bool isFolder; // a folder, or a link to one
    bool isLink;   // a symbolic link
};
// Every entry of a folder, hidden ones included, "." and ".." left out; empty when the
// folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::u16string& folder);

bool DeleteFile(const std::u16string& name);

// Puts the finished file `source` under the name `target` so that a crash at any instant
// leaves either the old complete file or the new one there: the new bytes are made durable
// first, then moved over the old name in one atomic rename (through a copy beside the
// target when the two are on different file systems), and the folder entry is flushed.
// When `replace` is false, an existing target is never replaced. The new file takes the old
// one's permission bits, or the usual ones for a new file. Returns false, with `target`
// unchanged and `source` still in place, when the file cannot be put there; an old target
// that is read-only or held open by another opener's lock is not replaced. On Windows the
// move is MoveFileExW with write-through (ReplaceFileW over an existing file, which keeps
// its security and attributes), retried briefly while another program holds the file.
bool InstallFile(const std::u16string& source, const std::u16string& target, bool replace);

// The file's identity on disk (see TFileIdentity): of the file under a name, or of the
// file an open stream reads, which another writer may have renamed away meanwhile.
TFileIdentity IdentityOf(const std::u16string& name);
TFileIdentity IdentityOf(const TFileStream& file);

// The lock that writers (exclusive) and openers (shared) of archives in one folder take,
// so that two rewrites of the same archive never overlap and an opener never meets a
// rewrite half done. It is taken on the folder, which outlives every rename of the
// archive; waiting blocks. Without a readable folder no lock is taken. Windows cannot lock
// a folder: there a named mutex per folder stands in, and openers take it too, so they
// wait for each other as well as for writers.
class TFolderLock {
  public:
    TFolderLock(const std::u16string& fileInFolder, bool exclusive);
    ~TFolderLock();
    TFolderLock(TFolderLock&& other) noexcept : fHandle(other.fHandle) { other.fHandle = -1; }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    TFolderLock& operator=(TFolderLock&&) = delete;

  private:
    intptr_t fHandle = -1; // a descriptor, or a mutex HANDLE on Windows
};

} // namespace zlb::platform
