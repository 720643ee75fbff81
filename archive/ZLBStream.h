// Byte streams that the archive component reads and writes.
//
// TStream is the small interface every operation works through: a caller passes any
// TStream (a file, a block of memory, or a standard iostream through TStdStream) and the
// component never takes ownership of it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace zlb {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
  public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to `count` bytes and returns how many arrived (fewer at the end, 0 after it).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes all `count` bytes or raises.
    virtual void Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    // Cuts or extends the stream; streams that cannot raise.
    virtual void SetSize(int64_t newSize);
    // Pushes buffered bytes on; raises when they cannot be written.
    virtual void Flush() {}

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // Reads exactly `count` bytes or raises "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Copies `count` bytes from the current position of `source`; raises when it runs short.
    void CopyFrom(TStream& source, int64_t count);
};

// How a file is opened. fmCreate creates the file or empties an existing one.
enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

// What other openers may do meanwhile. On Windows these are the share modes (shDenyWrite:
// FILE_SHARE_READ, shExclusive: none). On POSIX they are imitated with advisory locks:
// shDenyWrite takes a shared lock, shExclusive an exclusive one, and an open that meets a
// conflicting lock fails as a sharing violation. Programs that take no locks are not stopped.
enum class TFileShare { shDenyNone, shDenyWrite, shExclusive };

// A file on disk. Reads and writes are buffered; Flush() pushes pending bytes to the system
// and reports a failure that the destructor (which also flushes) would have to drop.
class TFileStream : public TStream {
  public:
    TFileStream(const std::u16string& fileName, TFileMode mode, TFileShare share);
    // Creates the file only where nothing of that name exists yet; nullptr when something
    // does. Saves asking first where most files are new.
    static std::unique_ptr<TFileStream> CreateNew(const std::u16string& fileName, TFileShare share);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    void Flush() override;
    // Copies up to `count` bytes from the position of `source` to this stream's position,
    // inside the system where it can; stops early where `source` ends. Returns the count.
    int64_t CopyFromFile(TFileStream& source, int64_t count);
    // Flushes and asks the system to put the bytes on the disk.
    void Sync();
    const std::u16string& FileName() const { return fFileName; }
    // The descriptor on POSIX, the HANDLE on Windows.
    intptr_t Handle() const { return fHandle; }

  private:
    TFileStream(const std::u16string& fileName, intptr_t handle) : fFileName(fileName), fHandle(handle) {}
    void FlushWrites();
    void DropReadBuffer();
    void Buffer();

    std::u16string fFileName;
    intptr_t fHandle = -1;
    int64_t fPosition = 0;
    std::unique_ptr<uint8_t[]> fBuffer; // made on first use

    int64_t fBufferOffset = 0; // file offset of fBuffer[0]
    int64_t fBufferLength = 0; // valid bytes in fBuffer
    bool fBufferDirty = false; // fBuffer holds writes not yet in the file
};

// A growable block of memory.
class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(fBytes.size()); }
    void SetSize(int64_t newSize) override;

    const std::vector<uint8_t>& Bytes() const { return fBytes; }

  private:
    std::vector<uint8_t> fBytes;
    int64_t fPosition = 0;
};

// Lets a standard stream (std::fstream, std::stringstream) stand where a TStream is asked.
// The iostream stays the caller's; its get and put positions are kept together.
class TStdStream : public TStream {
  public:
    explicit TStdStream(std::iostream& stream) : fStream(stream) {}

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  private:
    std::iostream& fStream;
    int64_t fPosition = -1; // -1 until the first Seek, Read or Write asks the stream
};

} // namespace zlb
