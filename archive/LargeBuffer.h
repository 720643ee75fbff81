// Buffers of megabytes for entries' bytes. Touching fresh memory page by page costs more
// than the work done in it on some machines (tens of milliseconds for 20 MiB in a virtual
// machine), so large buffers ask the system for huge pages where it offers them, and give
// their memory back to the system as soon as they are released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zlb {

class TLargeBuffer {
  public:
    TLargeBuffer() = default;
    explicit TLargeBuffer(size_t size) { Reserve(size); }
    ~TLargeBuffer() { Release(); }
    TLargeBuffer(const TLargeBuffer&) = delete;
    TLargeBuffer& operator=(const TLargeBuffer&) = delete;

    // At least `size` bytes; what was in the buffer is not kept when it has to grow.
    void Reserve(size_t size);
    uint8_t* data() const { return fBytes; }
    size_t size() const { return fSize; }

  private:
    void Release();

    uint8_t* fBytes = nullptr;
    size_t fSize = 0;
    bool fMapped = false; // straight from the system rather than the heap
};

} // namespace zlb
