// The stream interface's shared parts, the memory stream and the adapter over std::iostream.
#include "ZLIBArchive.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <vector>

namespace zlb {

// Finds the size by seeking to the end and back to where it was, so the position is unchanged
// afterwards.
int64_t TStream::Size() {
    const int64_t here = Position();
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    SetPosition(here);
    return size;
}

void TStream::SetSize(int64_t) { throw Exception("Stream cannot change its size"); }

// Nothing happens for a count of zero or less; a short read raises.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw Exception("Stream read error");
}

void TStream::CopyFrom(TStream& source, int64_t count) {
    // The buffer holds between 1 byte and 1 MiB; for example 3 MiB is copied as three 1 MiB
    // pieces, and a count of 0 gives a one-byte buffer and no loop.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, 1 << 20)));
    while (count > 0) {
        const int64_t piece = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), piece);
        Write(buffer.data(), piece);
        count -= piece;
    }
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t available = Size() - fPosition;
    // A position at or past the end yields zero bytes rather than a negative count.
    const int64_t take = std::clamp<int64_t>(count, 0, std::max<int64_t>(available, 0));
    if (take > 0) std::memcpy(buffer, fBytes.data() + fPosition, static_cast<size_t>(take));
    fPosition += take;
    return take;
}

void TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    const int64_t end = fPosition + count;
    // Writing after a seek beyond the end grows the vector, so the gap is filled with zero bytes.
    if (end > Size()) fBytes.resize(static_cast<size_t>(end));
    std::memcpy(fBytes.data() + fPosition, buffer, static_cast<size_t>(count));
    fPosition = end;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent)
        target += fPosition;
    else if (origin == TSeekOrigin::soEnd)
        target += Size();
    // Positions beyond the end are allowed; only negative ones raise.
    if (target < 0) throw Exception("Stream seek error");
    fPosition = target;
    return fPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    fBytes.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    fPosition = std::min(fPosition, newSize);
}

// The read is made at the stream's own recorded position after clearing any earlier eof or fail
// state, so an earlier short read does not block later calls.
int64_t TStdStream::Read(void* buffer, int64_t count) {
    const int64_t at = Position();
    fStream.clear();
    fStream.seekg(at);
    fStream.read(static_cast<char*>(buffer), count);
    const int64_t got = fStream.gcount();
    fStream.clear();
    fPosition = at + got;
    return got;
}

void TStdStream::Write(const void* buffer, int64_t count) {
    const int64_t at = Position();
    fStream.clear();
    fStream.seekp(at);
    fStream.write(static_cast<const char*>(buffer), count);
    // The recorded position advances only when the write succeeded.
    if (!fStream) throw Exception("Stream write error");
    fPosition = at + count;
}

int64_t TStdStream::Seek(int64_t offset, TSeekOrigin origin) {
    // A negative fPosition is taken from tellg, and is set to 0 if tellg fails. A seek from the
    // end is turned into one from the beginning using the length found here.
    if (fPosition < 0 || origin == TSeekOrigin::soEnd) {
        fStream.clear();
        const auto here = fPosition < 0 ? std::streamoff(fStream.tellg()) : fPosition;
        fStream.seekg(0, std::ios::end);
        const int64_t end = fStream.tellg();
        fStream.seekg(here);
        if (fPosition < 0) fPosition = std::max<int64_t>(here, 0);
        if (origin == TSeekOrigin::soEnd) offset += end, origin = TSeekOrigin::soBeginning;
    }
    int64_t target = origin == TSeekOrigin::soCurrent ? fPosition + offset : offset;
    if (target < 0) throw Exception("Stream seek error");
    fPosition = target;
    return fPosition;
}

} // namespace zlb
