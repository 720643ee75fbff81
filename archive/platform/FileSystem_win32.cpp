// The file layer on Windows, on the wide-character API only.
#include "FileSystem.h"

#include "FaultInjection.h"
#include "Win32Text.h"

#include "../Text.h"
#include "../ZLIBArchive.h"

#include <cstdio>
#include <cwctype>

namespace zlb::platform {

// FormatMessageW allocates the buffer itself and writes its address through the pointer, hence the
// cast of &text; on failure it returns 0 and text stays null, so message starts empty.
std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message(reinterpret_cast<const char16_t*>(text), length);
    if (text != nullptr) ::LocalFree(text);
    // Trims trailing line breaks, spaces and periods, so "Access is denied.\r\n" becomes "Access
    // is denied"; the loop stops once the string is empty.
    while (!message.empty() &&
           (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ' || message.back() == u'.'))
        message.pop_back();
    // Gives callers a non-empty text even when the system has none for the code, e.g. "system
    // error 5".
    if (message.empty()) return "system error " + std::to_string(error);
    return ToUtf8(message);
}

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

DWORD AttributesOf(const std::u16string& name) { return ::GetFileAttributesW(NativePath(name).c_str()); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Keeps the trailing separator: "C:\a\b.txt" gives "C:\a\", while a bare name with no separator
// gives "." for the current folder.
std::wstring ParentOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    return path.substr(0, slash + 1);
}

// Another program holding the file makes a move fail for a moment; the attempt is repeated
// for about a second before the move counts as failed.
template <typename Move> bool RetriedWhileShared(Move move) {
    // Attempts 0 to 20 make 21 tries with 20 sleeps of 50 ms between them, which is the second the
    // comment above speaks of.
    for (int attempt = 0;; ++attempt) {
        if (move()) return true;
        const DWORD error = ::GetLastError();
        // Only these codes count as another program holding the file; any other failure ends the
        // loop at once.
        const bool shared = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                            error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
        if (!shared || attempt == 20) return false;
        ::Sleep(50);
    }
}

// Opens the file by name for writing and flushes it, so its data reaches the disk before the
// rename that makes it visible; an injected fault fails it before the file is opened.
bool FlushFile(const std::wstring& path) {
    if (InjectedFault(TFileOperation::Flush) != 0) return false;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return flushed;
}

// The last step: one rename in the target's folder. ReplaceFileW keeps the old file's
// security and attributes; MoveFileExW serves a target that does not exist yet, and
// without MOVEFILE_REPLACE_EXISTING never replaces one.
bool MoveInto(const std::wstring& from, const std::wstring& to, bool replace) {
    if (InjectedFault(TFileOperation::Rename) != 0) return false;
    // Checked once, before the retries, so every attempt takes the same branch even if the target
    // appears or vanishes meanwhile.
    const bool targetExists = ::GetFileAttributesW(to.c_str()) != kNoAttributes;
    return RetriedWhileShared([&] {
        if (replace && targetExists)
            return ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) != 0;
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        return ::MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
    });
}

// Compares the volume mount points of both paths case-insensitively; if either lookup fails the
// paths count as different volumes, and the caller then takes the copy path.
bool SameVolume(const std::wstring& first, const std::wstring& second) {
    wchar_t firstVolume[MAX_PATH + 1] = {};
    wchar_t secondVolume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(first.c_str(), firstVolume, MAX_PATH) ||
        !::GetVolumePathNameW(second.c_str(), secondVolume, MAX_PATH))
        return false;
    return ::CompareStringOrdinal(firstVolume, -1, secondVolume, -1, TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const std::wstring& path) {
    // Called with a zero-length buffer, GetFullPathNameW returns the size needed including the
    // terminator; if it fails the path is used as given.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // The second call returns the length without the terminator, so the resize drops the trailing
    // null.
    full.resize(length);
    return full;
}

TFileIdentity IdentityFromHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A failed query gives the empty identity {}.
    if (!::GetFileInformationByHandle(file, &info)) return {};
    // Joins two 32-bit halves into one 64-bit value: high 1 and low 2 give 4294967298.
    const auto join = [](DWORD high, DWORD low) { return (static_cast<unsigned long long>(high) << 32) | low; };
    return {true, info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
            static_cast<long long>(join(info.nFileSizeHigh, info.nFileSizeLow)),
            static_cast<long long>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

} // namespace

NativeString NativePath(const std::u16string& name) {
    // Widens each UTF-16 unit to wchar_t and turns forward slashes into backslashes, so "a/b"
    // becomes "a\b".
    std::wstring path(name.begin(), name.end());
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::u16string TempFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    // GetTempPathW returns 0 on failure, which leaves the folder empty and selects ".\" below.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::u16string folder(buffer, buffer + length);
    if (folder.empty()) folder = u".\\";
    if (!IsSeparator(folder.back())) folder += u'\\';
    return folder;
}

std::u16string MakeTempFile(const std::u16string& folder, const char* prefix) {
    if (InjectedFault(TFileOperation::Open) != 0) return {};
    const std::wstring widePrefix(prefix, prefix + std::char_traits<char>::length(prefix));
    wchar_t name[MAX_PATH + 1] = {};
    // With 0 as the unique number, GetTempFileNameW creates the empty file as well as choosing its
    // name; an empty result means failure.
    if (::GetTempFileNameW(NativePath(folder).c_str(), widePrefix.c_str(), 0, name) == 0) return {};
    return std::u16string(name, name + std::wcslen(name));
}

bool FileExists(const std::u16string& name) {
    const DWORD attributes = AttributesOf(name);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int64_t FileSize(const std::u16string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(NativePath(name).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    // A missing path and a directory both give -1, so a result of 0 is a real empty file.
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool DirectoryExists(const std::u16string& name) {
    const DWORD attributes = AttributesOf(name);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::u16string& name) {
    if (name.empty()) throw Exception(Messages::EmptyDestination);
    // An existing directory returns false, as no directory was made.
    if (DirectoryExists(name)) return false;
    const std::wstring path = NativePath(name);
    bool made = false;
    // Tries to create every prefix that ends just before a separator, and then the whole path:
    // "C:\a\b" tries "C:", "C:\a" and "C:\a\b". Starting at 1 skips a separator at index 0, and
    // failures on prefixes that already exist are ignored.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && !IsSeparator(path[at])) continue;
        // Each call overwrites made, so the result is that of the last call, the one for the whole
        // path.
        made = ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr) != 0;
    }
    return made;
}

bool IsTrustedFolder(const std::u16string&) { return true; }

std::vector<FolderEntry> ListFolder(const std::u16string& folder) {
    std::vector<FolderEntry> entries;
    std::wstring pattern = NativePath(folder);
    // Adds a separator before the wildcard unless one is there; an empty folder gives the pattern
    // "*", the current folder.
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW item{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &item);
    // A folder that cannot be listed yields an empty list, the same as an empty folder.
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring itemName = item.cFileName;
        if (itemName == L"." || itemName == L"..") continue;
        // For a reparse point, dwReserved0 holds the reparse tag; only symbolic links and mount
        // points are marked as links.
        const bool isLink =
            (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (item.dwReserved0 == IO_REPARSE_TAG_SYMLINK || item.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        entries.push_back({std::u16string(itemName.begin(), itemName.end()),
                           (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isLink});
    } while (::FindNextFileW(search, &item));
    ::FindClose(search);
    return entries;
}

bool DeleteFile(const std::u16string& name) {
    // Only existing regular files are deleted; directories and missing names return false before
    // any injected fault is consulted.
    if (DirectoryExists(name) || !FileExists(name)) return false;
    if (InjectedFault(TFileOperation::Delete) != 0) return false;
    return ::DeleteFileW(NativePath(name).c_str()) != 0;
}

bool InstallFile(const std::u16string& source, const std::u16string& target, bool replace) {
    // Full names: ReplaceFileW makes its own temporary name beside the target's folder.
    const std::wstring from = FullPath(NativePath(source));
    const std::wstring to = FullPath(NativePath(target));
    // An existing target is accepted only when replace is set and it is neither read-only nor a
    // directory.
    const DWORD oldAttributes = ::GetFileAttributesW(to.c_str());
    if (oldAttributes != kNoAttributes &&
        (!replace || (oldAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0))
        return false;
    // The source is flushed before any move, so a rename never exposes data that has not reached
    // the disk.
    if (!FlushFile(from)) return false;
    if (SameVolume(from, to)) return MoveInto(from, to, replace);

    // Another volume: copy beside the target first, so that the final step is still one
    // rename within the target's folder.
    wchar_t beside[MAX_PATH + 1] = {};
    // The temporary file is created in the target's own folder, so the MoveInto that follows is a
    // rename within that folder.
    if (::GetTempFileNameW(ParentOf(to).c_str(), L"ZLB", 0, beside) == 0) return false;
    // Each step runs only if the one before succeeded; any failure removes the temporary copy and
    // leaves the source in place.
    const bool placed = ::CopyFileW(from.c_str(), beside, FALSE) && FlushFile(beside) && MoveInto(beside, to, replace);
    if (!placed) {
        ::DeleteFileW(beside);
        return false;
    }
    ::DeleteFileW(from.c_str());
    return true;
}

TFileIdentity IdentityOf(const std::u16string& name) {
    // FILE_FLAG_BACKUP_SEMANTICS lets directories be opened as well, and full sharing with only
    // attribute access lets the open succeed while other programs hold the file.
    const HANDLE file = ::CreateFileW(NativePath(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    const TFileIdentity identity = IdentityFromHandle(file);
    ::CloseHandle(file);
    return identity;
}

TFileIdentity IdentityOf(const TFileStream& file) {
    return IdentityFromHandle(reinterpret_cast<HANDLE>(file.Handle()));
}

TFolderLock::TFolderLock(const std::u16string& fileInFolder, bool) {
    // One mutex per folder: its name holds a hash of the folder's full path, upper-cased
    // because Windows names ignore case.
    std::wstring folder = ParentOf(FullPath(NativePath(fileInFolder)));
    // Each wide character of the upper-cased folder is xored in and then multiplied, so "C:\A\"
    // and "c:\a\" give the same hash and the same mutex name.
    unsigned long long hash = 14695981039346656037ULL;
    for (const wchar_t c : folder) {
        hash ^= static_cast<unsigned long long>(std::towupper(static_cast<wint_t>(c)));
        hash *= 1099511628211ULL;
    }
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"Local\\ZLB-folder-%016llx", hash);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    // If the mutex cannot be created or waited on, the constructor returns without storing a
    // handle, and the folder is not locked.
    if (mutex == nullptr) return;
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex (its holder died) is ours now, as a lock is after a crash.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return;
    }
    fHandle = reinterpret_cast<intptr_t>(mutex);
}

TFolderLock::~TFolderLock() {
    // -1 marks a lock that never got its mutex, so there is nothing to release or close.
    if (fHandle == -1) return;
    ::ReleaseMutex(reinterpret_cast<HANDLE>(fHandle));
    ::CloseHandle(reinterpret_cast<HANDLE>(fHandle));
}

} // namespace zlb::platform
