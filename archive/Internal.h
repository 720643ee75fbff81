// Helpers shared by the component's source files; not part of the public interface.
#pragma once

#include "ZLIBArchive.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace zlb {

// Sizes and offsets of the format are signed 32-bit.
inline constexpr int64_t kFormatLimit = std::numeric_limits<int32_t>::max();
inline constexpr int64_t kRecordSize = sizeof(TZLBFileRec);
// Pieces in which content is passed to the compressor.
inline constexpr int64_t kCompressPiece = 61440;
// Blocks in which extraction and registry reading move bytes (and report progress).
inline constexpr int64_t kBlockSize = 4096;

// A writer's turn: the exclusive lock of the archive's folder, held from before an
// operation's preconditions to its end. While it is held the component's own reopen takes
// no further lock.
class TWriterTurn {
  public:
    TWriterTurn(const std::u16string& archive, bool& writing) : fLock(archive, true), fWriting(writing) {
        fWriting = true;
    }
    ~TWriterTurn() { fWriting = false; }
    TWriterTurn(const TWriterTurn&) = delete;
    TWriterTurn& operator=(const TWriterTurn&) = delete;

  private:
    platform::TFolderLock fLock;
    bool& fWriting;
};

// An entry's registry key: its path followed by its name.
std::u16string EntryKey(const TZLBFileRec& item);

// Whole percent of amount against total, an exact half going to the even neighbour (as
// the reports have always been rounded); 0 when there is no total.
int32_t ProgressPercentage(int64_t amount, int32_t total);

// Whether an entry may be written where its name (and, with paths, its stored folder) says:
// names come from the archive, so a hostile one must not reach outside the destination.
// Refused: an empty name, "." or "..", a name holding '/', '\\', ':' or NUL, and, with
// paths, a stored folder holding NUL or a ".." part. With `windowsRules` (the default on
// Windows) also names Windows gives another meaning: device names (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, with or without an extension) and names ending in a dot or a
// space, as the name or as a folder part, and stored folders with a drive or a UNC prefix.
#ifdef _WIN32
inline constexpr bool kWindowsNameRules = true;
#else
inline constexpr bool kWindowsNameRules = false;
#endif
bool IsSafeEntry(const TZLBFileRec& item, bool withPath, bool windowsRules = kWindowsNameRules);
void CheckEntrySafety(int32_t index, const TZLBFileRec& item, bool withPath);

// How many threads the component works on at most where it works on several: one per core.
inline unsigned HelperThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Contents above this size are compressed into a second temporary file instead of memory.
inline constexpr int64_t kLargeFileThreshold = 20971520;

// Hears of every 4,096-byte block of an entry as it is extracted (the count that arrived).
using TBlockWatcher = std::function<void(int64_t got)>;
// Decodes one entry into `OutFile`, block by block when `watcher` is set; without one the
// fastest way that leaves the same bytes is taken (a file made for the entry, `freshOutput`,
// may be emptied and written again). Touches nothing but its arguments, so that entries
// may be decoded on several threads. Raises "File (n) is corrupt".
void DecodeEntry(int32_t index, const TZLBFileRec& item, TStream& archive, TStream& OutFile, struct TFastDecoders& fast,
                 bool freshOutput, const TBlockWatcher& watcher);

// A content compressed once, with its size and CRC-32: in memory, or in a second temporary
// file that is deleted with it.
struct TCompressedCopy {
    TCompressedCopy() = default;
    TCompressedCopy(TCompressedCopy&&) = default;
    TCompressedCopy& operator=(TCompressedCopy&&) = default;
    ~TCompressedCopy();

    std::unique_ptr<TStream> stream;
    std::u16string fileName; // empty for a copy in memory
    int64_t size = 0;
    uint32_t crc = 0;
};

} // namespace zlb
