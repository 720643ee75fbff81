/*
 * Splits the AddFiles list into groups and compresses each group in an async task. A semaphore
 * with one slot per helper thread limits how many tasks run at once. Results go back one file at a
 * time. LookAhead must have handed out an index before Take can return it. Take only reads the
 * front group of the deque and waits on that group's future before moving an item out.
 */
#include "CompressionAhead.h"

#include <algorithm>
#include <thread>

namespace zlb {

namespace {

constexpr int64_t kAlone = 256 * 1024;   // a file this large is a group of its own
constexpr int64_t kGroupBytes = 1 << 20; // small files are grouped up to this much
constexpr size_t kGroupFiles = 64;
constexpr size_t kFilesAhead = 1024;      // how far beyond the file being placed
constexpr int64_t kBytesAhead = 32 << 20; // content held ahead in memory, about

} // namespace

TCompressionAhead::TCompressionAhead(const std::vector<std::u16string>& files, TCompress compress)
    : fFiles(files), fCompress(std::move(compress)), fThreads(HelperThreads()), fSlots(fThreads) {}

TCompressionAhead::~TCompressionAhead() = default;

void TCompressionAhead::LookAhead(size_t index) {
    // Example: with 4 threads at most 12 groups wait at once, and hand-out stops once about 32 MiB
    // of content is held. An empty queue always gets one more group, so work never stalls.
    while (fNext < fFiles.size() && fNext < index + kFilesAhead &&
           static_cast<ptrdiff_t>(fGroups.size()) < 3 * fThreads && (fGroups.empty() || fBytesAhead < kBytesAhead))
        HandOutGroup();
}

void TCompressionAhead::HandOutGroup() {
    auto group = std::make_unique<TGroup>();
    group->first = fNext;
    int64_t bytes = 0;
    // Example: files of 20 KiB each close a group at the 52nd, since 52 × 20480 = 1064960 first
    // reaches 1 MiB. A 300 KiB file met mid-group is left for the next group, where it stands
    // alone.
    while (fNext < fFiles.size() && group->items.size() < kGroupFiles) {
        // A negative size, returned when the size cannot be read, counts as zero here.
        const int64_t size = std::max<int64_t>(platform::FileSize(fFiles[fNext]), 0);
        if (!group->items.empty() && size >= kAlone) break; // it starts a group of its own
        TItem item;
        item.bytes = size > kLargeFileThreshold ? 0 : size; // larger copies go to temporary files
        group->items.push_back(std::move(item));
        bytes += size;
        fBytesAhead += group->items.back().bytes;
        ++fNext;
        if (size >= kAlone || bytes >= kGroupBytes) break;
    }
    TGroup* work = group.get();
    group->done = std::async(std::launch::async, [this, work] {
        // The task waits here for a slot, so more groups can be queued than run at once.
        fSlots.acquire();
        struct Release {
            std::counting_semaphore<>& slots;
            ~Release() { slots.release(); }
        } release{fSlots};
        for (size_t i = 0; i < work->items.size(); ++i) {
            TItem& item = work->items[i];
            try {
                item.file = std::make_unique<TFileStream>(fFiles[work->first + i], TFileMode::fmOpenRead,
                                                          TFileShare::shDenyWrite);
                item.copy = fCompress(work->first + i, *item.file);
            } catch (...) {
                item.failure = std::current_exception();
            }
        }
    });
    fGroups.push_back(std::move(group));
}

bool TCompressionAhead::Take(size_t index, std::unique_ptr<TFileStream>& file, TCompressedCopy& copy) {
    // Returns false for an empty queue or an index before the front group; the caller then opens
    // and compresses the file itself.
    if (fGroups.empty() || index < fGroups.front()->first) return false;
    TGroup& group = *fGroups.front();
    // The future is consumed once per group, so later takes from the same group skip the wait.
    if (group.done.valid()) group.done.get();
    TItem item = std::move(group.items[index - group.first]);
    fBytesAhead -= item.bytes;
    // Indexes must be taken in list order, since only the front group is consulted and it is
    // dropped after its last item.
    if (index + 1 == group.first + group.items.size()) fGroups.pop_front();
    // The item's bytes have already been released, so a failed file no longer counts against the
    // memory limit.
    if (item.failure) std::rethrow_exception(item.failure);
    file = std::move(item.file);
    copy = std::move(item.copy);
    return true;
}

} // namespace zlb
