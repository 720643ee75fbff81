// Buffers of megabytes for entries' bytes. Touching fresh memory page by page costs more
// than the work done in it on some machines (tens of milliseconds for 20 MiB in a virtual
// machine), so large buffers ask the system for huge pages where it offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zlb {

class TLargeBuffer {
  public:
    TLargeBuffer() = default;
    explicit TLargeBuffer(size_t size) { Reserve(size); }

    // At least `size` bytes; what was in the buffer is not kept when it has to grow.
    void Reserve(size_t size);
    uint8_t* data() const { return fBytes.get(); }
    size_t size() const { return fSize; }

  private:
    struct TRelease {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, TRelease> fBytes;
    size_t fSize = 0;
};

} // namespace zlb
