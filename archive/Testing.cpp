// Checking entries without writing them: every entry decoded and compared with its size and
// CRC-32, on several threads, with the messages extraction would give.
#include "Checksum.h"
#include "FastDecoders.h"
#include "Internal.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace zlb {

namespace {

// Receives an entry's bytes, keeping only their count and CRC-32.
class TCheckSink : public TStream {
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    void Write(const void* buffer, int64_t count) override {
        fCrc = Crc32(fCrc, buffer, static_cast<size_t>(count));
        fCount += count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return fCount; }
    bool Matches(const TZLBFileRec& item) const {
        return fCount == std::max<int64_t>(item.osize, 0) && fCrc == static_cast<uint32_t>(item.CRC);
    }

  private:
    uint32_t fCrc = 0;
    int64_t fCount = 0;
};

// The quick verdict, from the fastest decoders alone: true only for an entry that is
// certainly sound. Anything else is looked at again the way extraction does it.
bool IsCertainlySound(const TZLBFileRec& item, TStream& archive, TFastDecoders& fast, std::vector<uint8_t>& buffer) {
    if (item.osize < 0 || item.csize < 0 || item.start < 0) return false;
    TCheckSink sink;
    if (item.Status == fsStored) {
        if (item.osize > item.csize) return false;
        archive.SetPosition(item.start);
        if (buffer.empty()) buffer.resize(256 * 1024);
        for (int64_t remaining = item.osize; remaining > 0;) {
            const int64_t got = archive.Read(buffer.data(), std::min<int64_t>(remaining, buffer.size()));
            if (got <= 0) return false;
            sink.Write(buffer.data(), got);
            remaining -= got;
        }
        return sink.Matches(item);
    }
    if (item.Status != fsCompressed) return false;
    if (const uint8_t* content = fast.whole.Inflate(item, archive)) {
        sink.Write(content, item.osize);
        return sink.Matches(item);
    }
    archive.SetPosition(item.start);
    return fast.streaming.Decode(archive, item.csize, item.osize, [&](const uint8_t* data, size_t size) {
        sink.Write(data, static_cast<int64_t>(size));
    }) && sink.Matches(item);
}

} // namespace

std::string TZLBArchive::EntryProblem(int32_t index, TStream& archive, TFastDecoders& fast) {
    TCheckSink sink;
    // Extraction's own progress reports stay inside: the caller hears of entries, not blocks.
    const TProgressEvent watcher = std::exchange(fOnProgress, nullptr);
    try {
        DecodeEntryBlocks(index, GetFileItem(index), archive, sink, fast, false);
        fOnProgress = watcher;
    } catch (const Exception& error) {
        fOnProgress = watcher;
        return error.what();
    }
    if (!sink.Matches(GetFileItem(index))) return FormatMessage(Messages::FileFailedCRC, index);
    return {};
}

int32_t TZLBArchive::TestEntries(const TDamagedEntryEvent& OnDamaged) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    const int32_t count = FileCount();
    auto archive = OpenArchiveForReading();

    // Each thread takes the next entry and reads through a file handle of its own.
    std::vector<uint8_t> sound(static_cast<size_t>(count), 0);
    std::atomic<int32_t> next{0};
    const unsigned threads = HelperThreads();
    auto check = [&](TStream& file) {
        TFastDecoders fast(static_cast<int32_t>(threads));
        std::vector<uint8_t> buffer;
        for (int32_t i = next++; i < count; i = next++) {
            try {
                sound[static_cast<size_t>(i)] =
                    IsCertainlySound(fArchiveRegistry[static_cast<size_t>(i)], file, fast, buffer);
            } catch (const std::exception&) {
                // Looked at again below, where the failure gets its message.
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && static_cast<int32_t>(t) < count; ++t) {
        std::shared_ptr<TFileStream> file;
        try {
            file = OpenArchiveForReading();
        } catch (const Exception&) {
            break; // the calling thread checks what the helpers cannot
        }
        helpers.emplace_back([&check, file] { check(*file); });
    }
    check(*archive);
    for (auto& helper : helpers)
        helper.join();

    int32_t damaged = 0;
    TFastDecoders fast;
    for (int32_t i = 0; i < count; ++i) {
        if (fOnProgress) {
            fOnProgress(u"Testing " + FromAnsi(fArchiveRegistry[static_cast<size_t>(i)].name),
                        ProgressPercentage(i + 1, count));
        }
        if (sound[static_cast<size_t>(i)]) continue;
        const std::string problem = EntryProblem(i, *archive, fast);
        if (problem.empty()) continue;
        ++damaged;
        if (OnDamaged) OnDamaged(i, problem);
    }
    return damaged;
}

} // namespace zlb
