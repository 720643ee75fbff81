// TFileStream's system calls on Windows: a HANDLE opened with the real share modes.
#include "FileHandle.h"

#include "../ZLIBArchive.h"
#include "FileSystem.h"
#include "Win32Text.h"

#include <algorithm>
#include <cstring>

namespace zlb::platform {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The error code is read immediately, before any other call can replace it.
[[noreturn]] void RaiseLastError(const char* what, const std::u16string& name) {
    RaiseFileError(what, name, SystemErrorText(::GetLastError()));
}

// shDenyWrite lets others only read and shExclusive shares nothing. Any other mode, shDenyNone
// included, lets others read and write.
DWORD ShareModeOf(TFileShare share) {
    switch (share) {
    case TFileShare::shDenyWrite: return FILE_SHARE_READ;
    case TFileShare::shExclusive: return 0;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

} // namespace

intptr_t OpenFileHandle(const std::u16string& name, TFileMode mode, TFileShare share) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // Both read-write and create need write access.
    if (mode != TFileMode::fmOpenRead) access |= GENERIC_WRITE;
    if (mode == TFileMode::fmCreate) {
        // The link itself is opened, and refused below, so a file this component creates is
        // never reached through a symbolic link.
        disposition = OPEN_ALWAYS;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    const DWORD shareMode = ShareModeOf(share);

    const char* verb = mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file";
    const HANDLE file =
        ::CreateFileW(NativePath(name).c_str(), access, shareMode, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseLastError(verb, name);

    BY_HANDLE_FILE_INFORMATION info{};
    DWORD refusal = ERROR_SUCCESS;
    // The checks run in this order: information, directory, reparse point (create only), then
    // emptying. A directory or link is therefore refused before SetEndOfFile runs, and
    // SetEndOfFile at the new handle's position 0 empties the file.
    if (!::GetFileInformationByHandle(file, &info))
        refusal = ::GetLastError();
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        refusal = ERROR_DIRECTORY;
    else if (mode == TFileMode::fmCreate && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        refusal = ERROR_CANT_ACCESS_FILE;
    else if (mode == TFileMode::fmCreate && !::SetEndOfFile(file))
        refusal = ::GetLastError();
    // The handle is closed before raising, so a refused open leaves nothing open.
    if (refusal != ERROR_SUCCESS) {
        ::CloseHandle(file);
        RaiseFileError(verb, name, SystemErrorText(refusal));
    }
    return reinterpret_cast<intptr_t>(file);
}

intptr_t CreateNewFileHandle(const std::u16string& name, TFileShare share) {
    const DWORD shareMode = ShareModeOf(share);
    const HANDLE file = ::CreateFileW(NativePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<intptr_t>(file);
    const DWORD error = ::GetLastError();
    // Either code means something of that name already exists, reported as -1 like the POSIX
    // version.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return -1;
    RaiseFileError("Cannot create file", name, SystemErrorText(error));
}

void CloseFileHandle(intptr_t handle) { ::CloseHandle(AsHandle(handle)); }

namespace {

// Splits the 64-bit offset into low and high DWORDs: offset 0x100000010 gives Offset 0x10 and
// OffsetHigh 1.
OVERLAPPED At(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
}

// One call moves at most 1 GiB, which keeps each count within a DWORD.
constexpr int64_t kLargestCall = 1 << 30; // a DWORD count, well inside

} // namespace

int64_t ReadAt(intptr_t handle, const std::u16string& name, void* buffer, int64_t count, int64_t offset) {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    // A request over 1 GiB returns at most 1 GiB, so callers loop. Reading at or past the end
    // (ERROR_HANDLE_EOF) returns 0 rather than raising.
    if (!::ReadFile(AsHandle(handle), buffer, static_cast<DWORD>(std::min(count, kLargestCall)), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        RaiseLastError("Cannot read file", name);
    }
    return got;
}

void WriteAt(intptr_t handle, const std::u16string& name, const void* buffer, int64_t count, int64_t offset) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        OVERLAPPED at = At(offset + done);
        DWORD put = 0;
        if (!::WriteFile(AsHandle(handle), in + done, static_cast<DWORD>(std::min(count - done, kLargestCall)), &put,
                         &at))
            RaiseLastError("Cannot write file", name);
        // A write that moves nothing is reported as a full disk, so the loop cannot spin.
        if (put == 0) RaiseFileError("Cannot write file", name, SystemErrorText(ERROR_DISK_FULL));
        done += put;
    }
}

void SyncHandle(intptr_t handle, const std::u16string& name) {
    if (!::FlushFileBuffers(AsHandle(handle))) RaiseLastError("Cannot write file", name);
}

int64_t SizeOfHandle(intptr_t handle, const std::u16string& name) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(handle), &size)) RaiseLastError("Cannot read file", name);
    return size.QuadPart;
}

void TruncateHandle(intptr_t handle, const std::u16string& name, int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    // Sets the end of file directly, without using or moving the handle's file pointer.
    if (!::SetFileInformationByHandle(AsHandle(handle), FileEndOfFileInfo, &end, sizeof(end)))
        RaiseLastError("Cannot write file", name);
}

int64_t CopyInside(intptr_t, int64_t, intptr_t, const std::u16string&, int64_t, int64_t) {
    // Always -1, so on Windows every copy goes through memory.
    return -1; // Windows has no copy between two open handles
}

} // namespace zlb::platform
