// TZLBArchive: one archive file that holds any number of entries, each compressed on its
// own with zlib (or stored when that is not smaller), followed by a catalogue of the entries
// (the archive registry) and a 36-byte trailer with a CRC-32 of everything before it.
//
// Opening, listing and extracting:
//
//     zlb::TZLBArchive archive;
//     archive.OpenArchive(u"/home/eva/bild1.org");         // checks the trailer's CRC-32
//     for (int32_t i = 0; i < archive.FileCount(); ++i) {
//         zlb::TZLBFileRec entry = archive.Files(i);
//         std::u16string name = zlb::FromAnsi(entry.name);  // untrusted: it comes from the file
//     }
//     archive.ExtractAll(u"/tmp/bild1.org");               // every entry into that folder
//
// Creating an archive and adding to it:
//
//     archive.CreateArchive(u"/home/eva/new.org");         // no file yet
//     std::vector<std::u16string> list{u"/home/eva/photos"};
//     archive.SetRecursePaths(true);
//     archive.AddFiles(list);                               // writes the file, then reopens it
//
// Every change writes a complete new archive into a temporary file ("ZLB..." in the user's
// temporary folder) and puts it in the old file's place, so that the name always holds a
// complete archive. The operations that rewrite absorb their failures once that temporary
// file is open (look the entry up afterwards to see whether a change took effect);
// DeleteFiles passes its failures on.
//
// Errors are zlb::Exception, whose what() is one of the fixed English messages below.
// Paths: on POSIX both '/' and '\' separate folders in the names you pass; names stored
// in the archive use '\' and the Windows-1252 code page on every system.
//
// One instance must not be used from two threads at once. Events run synchronously inside
// the operation that fires them. Processes that change archives in one folder take turns
// (a lock on the folder); opening waits while another process rewrites, and a rewrite
// starts from the archive as it is on disk.
#pragma once

#include "ZLBStream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zlb {

// ---------------------------------------------------------------------------------------
// Errors

// The component's one exception type; what() is the exact English message.
class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure of the file layer; the message names the file and the system's reason.
class EFileError : public Exception {
  public:
    using Exception::Exception;
};

// Every message the component raises, each defined once. %s and %d are filled in.
namespace Messages {
inline constexpr char NoArchiveOpen[] = "No archive is currently open";
inline constexpr char ArchiveNotFound[] = "Archive file not found";
inline constexpr char UnableToOpenFile[] = "Unable to open file (%s)";
inline constexpr char ArchiveCorrupted[] = "The archive file appears to be corrupted";
inline constexpr char UnableToReadFileList[] = "Unable to read archive file list";
inline constexpr char IndexOutOfBounds[] = "Index out of bounds";
inline constexpr char FileNotFoundInArchive[] = "File not found in archive";
inline constexpr char FileAlreadyExists[] = "File already exists";
inline constexpr char UnableToCreatePath[] = "Unable to create destination path";
inline constexpr char FileIsCorrupt[] = "File (%d) is corrupt";
inline constexpr char FileFailedCRC[] = "File (%d) failed CRC check";
inline constexpr char AlreadyInArchive[] = "%s already exists in the archive";
// Not in the original table: refusals that keep hostile input harmless.
inline constexpr char ArchiveTooLarge[] = "Archive file is 2 GiB or larger (%s)";
inline constexpr char ContentTooLarge[] = "Content of 2 GiB or more cannot be stored (%s)";
inline constexpr char UnsafeEntryName[] = "File (%d) has a name that would write outside the destination folder";
inline constexpr char EmptyDestination[] = "No destination folder given";
inline constexpr char UntrustedFolder[] = "Destination folder is a link or folder owned by another user (%s)";
} // namespace Messages

// ---------------------------------------------------------------------------------------
// Records (the bytes of the format; see docs/FORMAT.md)

static_assert(std::endian::native == std::endian::little,
              "the records are read and written as little-endian memory images");

enum TFileStatus : uint8_t { fsCompressed = 0, fsStored = 1 };
enum TFileCompressionLevel : uint8_t { fcNone = 0, fcFastest = 1, fcDefault = 2, fcMaximum = 3 };
// The kind of work that OnProgress is reporting.
enum TInternalFlags : uint8_t {
    ifOpening = 0,
    ifExtracting = 1,
    ifAdding = 2,
    ifUpdating = 3,
    ifWritingRegistry = 4,
    ifClear = 5
};

#pragma pack(push, 1)
// A length-prefixed 8-bit string in Windows-1252: Length, then Length characters; the bytes
// after them carry no meaning.
struct TShortString {
    uint8_t Length;
    char Chars[255];
};

// The archive trailer: the last 36 bytes of every archive.
struct TZLBArchiveRec {
    int32_t CRC;                // CRC-32 of every byte before the trailer
    int32_t FileCount;          // records in the registry
    int32_t Version;            // written as 1, never read
    int32_t RegistrySize;       // bytes of the compressed registry, 0 when plain; never read
    int32_t ArchiveSize;        // length of the data region = offset of the registry
    uint8_t CompressedRegistry; // non-zero: the registry is one zlib stream
    uint8_t Reserved[15];
};

// One registry entry, as the file holds it and as Files() gives it. Every field of a record read from an
// archive is untrusted input: sizes and offsets may lie, names may hold any byte.
struct TZLBFileRec {
    TShortString name;        // file name without folder
    TShortString path;        // folder, empty or ending with '\'
    int32_t osize;            // content bytes
    int32_t csize;            // bytes in the data region
    int32_t start;            // offset of the first data byte
    int32_t CRC;              // CRC-32 of the content
    uint8_t Status;           // TFileStatus; any non-zero value reads as fsStored
    uint8_t CompressionLevel; // TFileCompressionLevel, informational
    uint8_t Alignment[2];
};
#pragma pack(pop)

static_assert(sizeof(TShortString) == 256);
static_assert(sizeof(TZLBArchiveRec) == 36);
static_assert(offsetof(TZLBArchiveRec, CRC) == 0);
static_assert(offsetof(TZLBArchiveRec, FileCount) == 4);
static_assert(offsetof(TZLBArchiveRec, Version) == 8);
static_assert(offsetof(TZLBArchiveRec, RegistrySize) == 12);
static_assert(offsetof(TZLBArchiveRec, ArchiveSize) == 16);
static_assert(offsetof(TZLBArchiveRec, CompressedRegistry) == 20);
static_assert(offsetof(TZLBArchiveRec, Reserved) == 21);
static_assert(sizeof(TZLBFileRec) == 532);
static_assert(offsetof(TZLBFileRec, name) == 0);
static_assert(offsetof(TZLBFileRec, path) == 256);
static_assert(offsetof(TZLBFileRec, osize) == 512);
static_assert(offsetof(TZLBFileRec, csize) == 516);
static_assert(offsetof(TZLBFileRec, start) == 520);
static_assert(offsetof(TZLBFileRec, CRC) == 524);
static_assert(offsetof(TZLBFileRec, Status) == 528);
static_assert(offsetof(TZLBFileRec, CompressionLevel) == 529);
static_assert(offsetof(TZLBFileRec, Alignment) == 530);

// Conversions between UTF-16 and the archive's 8-bit strings (Windows-1252 on every system;
// a character the code page lacks becomes '?', a text is cut to 255 characters and bytes).
std::u16string FromAnsi(const TShortString& text);
void ToAnsi(std::u16string_view text, TShortString& out);
// Conversions between the component's UTF-16 strings and UTF-8 (a broken sequence or a lone
// surrogate becomes U+FFFD).
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// What identifies a file's current content on disk. Every rewrite puts a new file in the
// archive's place, so the identity changes with every change.
struct TFileIdentity {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// The identity of the file under `FileName`; `exists` is false when there is none.
TFileIdentity FileIdentity(const std::u16string& FileName);

// ---------------------------------------------------------------------------------------
// Events

using TNotifyEvent = std::function<void(class TZLBArchive& Sender)>;
using TProgressEvent = std::function<void(const std::u16string& Msg, int32_t Percentage)>;
using TReplaceFileEvent = std::function<void(const std::u16string& Filename, bool& Replace)>;
using TFileExtractedEvent = std::function<void(const std::u16string& filename)>;
using TErrorLogEvent = std::function<void(const std::u16string& Msg)>;

// ---------------------------------------------------------------------------------------
// The component

class TZLBArchive {
  public:
    TZLBArchive();
    // Closes an open archive without firing any event.
    virtual ~TZLBArchive();
    TZLBArchive(const TZLBArchive&) = delete;
    TZLBArchive& operator=(const TZLBArchive&) = delete;

    // --- Properties (defaults in brackets)

    // Level for new entry data and for the registry [fcDefault].
    TFileCompressionLevel CompressionLevel() const { return fCompressionLevel; }
    void SetCompressionLevel(TFileCompressionLevel value) { fCompressionLevel = value; }
    // Extraction to files recreates each entry's stored folder below the destination [false].
    bool ExtractWithPath() const { return fExtractWithPath; }
    void SetExtractWithPath(bool value) { fExtractWithPath = value; }
    // Extraction compares each entry's CRC-32 with the stored one [false].
    bool CheckCRC() const { return fCheckCRC; }
    void SetCheckCRC(bool value) { fCheckCRC = value; }
    // Adding stores the folder part of each file's name, without a drive [false].
    bool SavePaths() const { return fSavePaths; }
    void SetSavePaths(bool value) { fSavePaths = value; }
    // Folders named in a file list contribute every file below them, not only their own [false].
    bool RecursePaths() const { return fRecursePaths; }
    void SetRecursePaths(bool value) { fRecursePaths = value; }

    // Name of the open archive; empty when none is open.
    const std::u16string& ArchiveName() const { return fArchive; }
    // Number of entries; raises "No archive is currently open".
    int32_t FileCount() const;
    // A copy of the entry at `index` (0-based); raises "Index out of bounds".
    TZLBFileRec Files(int32_t index) const { return GetFileItem(index); }

    // --- Events (all unassigned by default)

    // After OpenArchive has read the registry, and after CreateArchive.
    const TNotifyEvent& OnArchiveOpened() const { return fOnArchiveOpened; }
    void SetOnArchiveOpened(TNotifyEvent handler) { fOnArchiveOpened = std::move(handler); }
    // Progress of long work: a text and a whole percentage; each operation ends with the
    // archive's name and 0.
    const TProgressEvent& OnProgress() const { return fOnProgress; }
    void SetOnProgress(TProgressEvent handler) { fOnProgress = std::move(handler); }
    // Before extraction overwrites an existing file; set Replace to true to overwrite.
    const TReplaceFileEvent& OnReplaceFile() const { return fOnReplaceFile; }
    void SetOnReplaceFile(TReplaceFileEvent handler) { fOnReplaceFile = std::move(handler); }
    // After an entry was extracted to a file: the destination followed by the entry's name.
    const TFileExtractedEvent& OnFileExtracted() const { return fOnFileExtracted; }
    void SetOnFileExtracted(TFileExtractedEvent handler) { fOnFileExtracted = std::move(handler); }
    // After an entry was extracted into a stream: the entry's path followed by its name.
    const TFileExtractedEvent& OnStreamExtracted() const { return fOnStreamExtracted; }
    void SetOnStreamExtracted(TFileExtractedEvent h) { fOnStreamExtracted = std::move(h); }
    // AddFiles only: a listed file already in the archive (added all the same), or skipped.
    const TErrorLogEvent& OnErrorLogged() const { return fOnErrorLog; }
    void SetOnErrorLogged(TErrorLogEvent handler) { fOnErrorLog = std::move(handler); }

    // --- Opening and the catalogue

    // Closes any open archive, checks the trailer's CRC-32 and reads the registry. Returns
    // false for an empty name; raises on every failure and is then closed.
    bool OpenArchive(const std::u16string& filename);
    void CloseArchive();
    // Starts a new archive under a name no file has; its file is written by the first add.
    void CreateArchive(const std::u16string& filename);
    // Index of the first entry whose path and name equal `filename` (ASCII letters folded),
    // or -1. With SavePaths a leading drive ("C:") is dropped from the folder part.
    int32_t FileInArchive(const std::u16string& filename) const;

    // --- Extraction (the archive is only read)

    // Every entry, in registry order, into the folder `Destination` (created when missing).
    // Without an OnProgress handler entries are decoded on several threads; files are made,
    // and events raised, on the calling thread in registry order all the same, and after a
    // failure nothing of the entries behind it is left.
    void ExtractAll(const std::u16string& Destination);
    void ExtractFileByIndex(const std::u16string& Destination, int32_t index);
    // `Filename` is the stored key: the entry's path followed by its name.
    void ExtractFileByName(const std::u16string& Destination, const std::u16string& Filename);
    // Writes the entry at the stream's position. With CheckCRC the whole stream is checked,
    // so it must then be readable, seekable and hold nothing else.
    void ExtractStreamByIndex(TStream& OutFile, int32_t index);
    void ExtractStreamByName(TStream& OutFile, const std::u16string& Filename);

    // --- Checking

    // Checks every entry without writing it anywhere: the archive is opened once, and each
    // entry is decoded and compared with its size and CRC-32, on up to as many threads as
    // the machine has cores. Each damaged entry is reported to `OnDamaged`,
    // in index order, with the message that extracting it into a stream gives: "File (n) is
    // corrupt", or "File (n) failed CRC check" when it decodes to other bytes. Returns how
    // many entries are damaged. Raises "No archive is currently open" and "Unable to open
    // file (%s)".
    // OnProgress hears "Testing <name>" once per entry; no other event is raised.
    using TDamagedEntryEvent = std::function<void(int32_t index, const std::string& message)>;
    int32_t TestEntries(const TDamagedEntryEvent& OnDamaged);

    // --- Changing the archive (each writes a new archive and reopens it)

    // Adds one file; raises "File already exists" when its key is taken.
    void AddFile(const std::u16string& Filename);
    // Adds every listed file and every file in the listed folders; empties the list.
    // Duplicates and files that cannot be added are reported through OnErrorLogged.
    // Without an OnProgress handler files are compressed ahead on several threads; they are
    // placed, and reported, in list order, and the archive is the same byte for byte.
    void AddFiles(std::vector<std::u16string>& FileList);
    // Adds the whole of `InStream` (read from offset 0, left at its end) as `Filename`.
    void AddStream(const std::u16string& Filename, TStream& InStream);
    // Replaces the content of the entry at FileIndex, which must be the first with the key.
    void UpdateFile(const std::u16string& FileName, int32_t FileIndex);
    // Replaces entries by the listed files of the same key; used items leave the list.
    void UpdateFiles(std::vector<std::u16string>& FileList);
    void UpdateStream(const std::u16string& FileName, TStream& InStream);
    // Removes the entries named in the list (a drive is always dropped); failures are raised.
    void DeleteFiles(std::vector<std::u16string>& FileList);
    // Gives the entry `Original` the folder and name of `New` (its folder kept as given).
    void RenameFileByName(const std::u16string& Original, const std::u16string& New);

  protected:
    // Makes a new, empty temporary file "ZLB..." in the user's temporary folder.
    virtual void NewTempFileName(std::u16string& FileName);
    // Appends every file in `Folder` (and, with RecursePaths, below it) to `List`.
    virtual void ExpandDirectory(const std::u16string& Folder, std::vector<std::u16string>& List);

  private:
    // The registry in memory: each record's numbers, and its name and folder in one shared
    // block of text, a folder shared with the record before when it is the same. About a
    // tenth of the records' size in the file; whole records are built when asked for and
    // come out byte for byte as they went in (RegistryStore.cpp).
    class TRegistry {
      public:
        size_t size() const { return fPlaces.size(); }
        bool empty() const { return fPlaces.empty(); }
        void clear();
        TZLBFileRec operator[](size_t index) const;
        void Set(size_t index, const TZLBFileRec& item);
        void Append(const TZLBFileRec& item);
        void Erase(size_t index);

      private:
        struct TPlace {
            uint32_t nameAt, pathAt;       // in fText
            uint16_t nameBytes, pathBytes; // up to the last byte that is not zero
            uint8_t numbers[sizeof(TZLBFileRec) - 2 * sizeof(TShortString)];
        };
        TPlace Store(const TZLBFileRec& item);
        std::vector<TPlace> fPlaces;
        std::vector<uint8_t> fText;
    };

    // How EncodeEntry treats one content.
    struct TEncoding {
        std::u16string progressName;   // shown in "Updating %s"
        TInternalFlags flag;           // ifAdding or ifUpdating
        bool largeCopy;                // compressed copy in a temporary file
        const std::u16string* newName; // a new entry: name and path from this
        const TZLBFileRec* existing;   // an updated entry: starts from its record
        bool setStart;                 // start = the temporary file's position
    };

    // Catalogue (Component.cpp)
    TZLBFileRec GetFileItem(int32_t index) const;
    void SetFileItem(int32_t index, const TZLBFileRec& item);
    void AppendRecord(const TZLBFileRec& item);
    void RestoreRegistry(TRegistry snapshot);
    void RegistryChanged();
    int32_t FindEntryByKey(const std::u16string& key) const;
    void InitCRC32Table();
    int32_t StreamCRC32(TStream& stream, int32_t exclusion) const;
    void ReportProgress(TStream* Sender = nullptr);
    // Registry and trailer (Registry.cpp)
    void WriteRegistry(TFileStream& stream);
    void ReadRegistry(TFileStream& stream);
    void ReadTrailer(TFileStream& file);
    std::unique_ptr<TFileStream> OpenArchiveForReading();
    // Extraction (Extraction.cpp)
    bool ExtractEntryToStream(int32_t index, TStream& OutFile, bool freshOutput);
    void ExtractToFile(const std::u16string& Destination, int32_t index, bool collapse);
    bool ExtractAllSideBySide(const std::u16string& Destination); // SideBySideExtraction.cpp
    void DecodeEntryBlocks(int32_t index, const TZLBFileRec& item, TStream& archive, TStream& OutFile,
                           struct TFastDecoders& fast, bool freshOutput);
    // Checking (Testing.cpp)
    std::string EntryProblem(int32_t index, TStream& archive, TFastDecoders& fast);
    std::u16string ComposeOutputFolder(const std::u16string& Destination, const TZLBFileRec& item, bool collapse,
                                       bool create);
    bool MayReplace(const std::u16string& outputName);
    // Rewrites (Rewrite.cpp, Add.cpp, Update.cpp, DeleteRename.cpp)
    bool RefreshFromDisk();
    std::unique_ptr<TFileStream> OpenTempFile(std::u16string& name);
    void Rewrite(const std::function<void(TFileStream& temp)>& build);
    void CopyDataRegion(TFileStream& temp, TFileShare share);
    TZLBFileRec EncodeEntry(const TEncoding& how, TStream& content, TFileStream& temp);
    // EncodeEntry's two halves. Without `report` compressing touches no state of the
    // component but reads its level, so that it may run on another thread.
    struct TCompressedCopy CompressContent(const TEncoding& how, TStream& content, bool report);
    TZLBFileRec PlaceEntry(const TEncoding& how, TCompressedCopy& copy, TStream& content, TFileStream& temp);
    std::u16string KeyOfName(const std::u16string& name) const;
    void FolderPass(std::vector<std::u16string>& FileList);
    void ReplaceEntry(int32_t index, const std::u16string& progressName, TStream& content, TStream& archive,
                      TFileStream& temp);

    bool fNewArchive = false;
    std::u16string fArchive;
    TZLBArchiveRec fArchiveDetails{};
    TRegistry fArchiveRegistry;
    TFileCompressionLevel fCompressionLevel = fcDefault;
    bool fExtractWithPath = false;
    bool fRecursePaths = false;
    bool fSavePaths = false;
    bool fCheckCRC = false;
    uint32_t fCRC32Table[256]{};
    TInternalFlags fProgressFlag = ifOpening;
    std::u16string fProgressText;
    int32_t fProgressTotal = 0;
    int32_t fProgressIndex = 0;
    TReplaceFileEvent fOnReplaceFile;
    TFileExtractedEvent fOnFileExtracted;
    TFileExtractedEvent fOnStreamExtracted;
    TNotifyEvent fOnArchiveOpened;
    TErrorLogEvent fOnErrorLog;
    TProgressEvent fOnProgress;

    bool fDestroying = false;
    // The archive file as it was when its registry was read; a rewrite that finds it
    // changed (another writer) reads it again before it starts.
    TFileIdentity fArchiveIdentity;
    bool fWriting = false; // a rewrite holds the writers' lock
    // Folded key -> first index; built on demand, dropped when the registry changes.
    mutable std::unordered_map<std::u16string, int32_t> fKeyIndex;
    mutable bool fKeyIndexValid = false;
    mutable bool fScannedSinceChange = false; // the first lookup after a change scans
};

} // namespace zlb
