// The few system calls under TFileStream, one implementation per system
// (FileHandle_posix.cpp, FileHandle_win32.cpp). TFileStream's buffering, positions and the
// fault seam live above them in FileStream.cpp. Each call raises EFileError naming the file
// when the system refuses.
#pragma once

#include "../ZLBStream.h"

#include <cstdint>
#include <string>

namespace zlb::platform {

// "<what> "<name>": <reason>", the text of every file error.
[[noreturn]] void RaiseFileError(const char* what, const std::u16string& name, const std::string& reason);
// The system's text for an errno value (the fault seam speaks errno on every system).
std::string ErrorText(int error);

// Opens or creates the file with the sharing mode; a file this component creates is never
// reached through a symbolic link, and an existing one is emptied only once it is held.
intptr_t OpenFileHandle(const std::u16string& name, TFileMode mode, TFileShare share);
// Creates the file only where nothing of that name exists yet: -1 when something does.
intptr_t CreateNewFileHandle(const std::u16string& name, TFileShare share);
void CloseFileHandle(intptr_t handle);

// Reads up to `count` bytes at `offset`; 0 at the end.
int64_t ReadAt(intptr_t handle, const std::u16string& name, void* buffer, int64_t count, int64_t offset);
// Writes all `count` bytes at `offset`.
void WriteAt(intptr_t handle, const std::u16string& name, const void* buffer, int64_t count, int64_t offset);
void SyncHandle(intptr_t handle, const std::u16string& name);
int64_t SizeOfHandle(intptr_t handle, const std::u16string& name);
void TruncateHandle(intptr_t handle, const std::u16string& name, int64_t size);

// Copies up to `count` bytes inside the system, from `fromOffset` in one file to `toOffset`
// in another; returns the count moved (0 where the source ends), or -1 when the system
// cannot copy between these two files and the bytes must go through memory.
int64_t CopyInside(intptr_t from, int64_t fromOffset, intptr_t to, const std::u16string& toName, int64_t toOffset,
                   int64_t count);

} // namespace zlb::platform
