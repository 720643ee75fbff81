// Compresses the files of an AddFiles list ahead of their turn, on as many threads as the
// machine has cores: small files in runs, a large one alone. The caller takes each file's
// result in list order; a failure (a file that cannot be opened or read) is kept and raised
// when that file's turn comes, so that it is reported where it would have been.
#pragma once

#include "Internal.h"

#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace zlb {

class TCompressionAhead {
  public:
    // Compresses one opened file of the list (called on the helper threads).
    using TCompress = std::function<TCompressedCopy(size_t index, TFileStream& file)>;

    TCompressionAhead(const std::vector<std::u16string>& files, TCompress compress);
    // Waits for the threads still at work; what they made is dropped.
    ~TCompressionAhead();
    TCompressionAhead(const TCompressionAhead&) = delete;
    TCompressionAhead& operator=(const TCompressionAhead&) = delete;

    // Hands out the files some way beyond `index` that are not handed out yet.
    void LookAhead(size_t index);
    // The file at `index`, opened and compressed, when it was handed out (false otherwise);
    // raises its failure instead.
    bool Take(size_t index, std::unique_ptr<TFileStream>& file, TCompressedCopy& copy);

  private:
    struct TItem {
        std::unique_ptr<TFileStream> file;
        TCompressedCopy copy;
        std::exception_ptr failure;
        int64_t bytes = 0; // counted against the memory held ahead
    };
    struct TGroup {
        size_t first = 0;
        std::vector<TItem> items;
        std::future<void> done; // last: waited for before the items go
    };
    void HandOutGroup();

    const std::vector<std::u16string>& fFiles;
    TCompress fCompress;
    const ptrdiff_t fThreads;
    std::counting_semaphore<> fSlots;            // one compression at a time per thread
    std::deque<std::unique_ptr<TGroup>> fGroups; // in list order
    size_t fNext = 0;                            // the first file not handed out
    int64_t fBytesAhead = 0;
};

} // namespace zlb
