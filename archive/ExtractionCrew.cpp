#include "ExtractionCrew.h"

#include "Internal.h"
#include "Text.h"

namespace zlb {

namespace {

// Small jobs wait for a few more before a thread is woken for them: waking one per file
// costs more than decoding the file.
constexpr size_t kBatch = 8;
constexpr int32_t kLargeJob = 256 * 1024;

} // namespace

TExtractionCrew::TExtractionCrew(std::vector<std::unique_ptr<TFileStream>> archives, TCrcCheck check)
    : fCheck(std::move(check)), fArchives(std::move(archives)) {
    for (auto& archive : fArchives)
        fThreads.emplace_back([this, file = archive.get()] { Work(*file); });
}

TExtractionCrew::~TExtractionCrew() {
    {
        const std::lock_guard lock(fLock);
        fStopping = true;
        fQueue.clear();
    }
    fWork.notify_all();
    for (auto& thread : fThreads)
        thread.join();
}

void TExtractionCrew::Hand(TJob& job) {
    bool wake = false;
    {
        const std::lock_guard lock(fLock);
        fQueue.push_back(&job);
        wake = fIdle == fThreads.size() || fQueue.size() >= kBatch || job.item.osize >= kLargeJob;
    }
    if (wake) fWork.notify_one();
}

void TExtractionCrew::Wait(TJob& job) {
    std::unique_lock lock(fLock);
    if (job.done) return;
    if (!fQueue.empty()) fWork.notify_all(); // what is queued must run now
    fWaitingFor = &job;
    fDone.wait(lock, [&] { return job.done; });
    fWaitingFor = nullptr;
}

void TExtractionCrew::Work(TFileStream& archive) {
    TFastDecoders fast(static_cast<int32_t>(fArchives.size()));
    for (TJob* finished = nullptr;;) {
        TJob* job = nullptr;
        {
            std::unique_lock lock(fLock);
            if (finished != nullptr) {
                finished->done = true;
                if (fWaitingFor == finished) fDone.notify_one(); // the caller waits for no other
            }
            ++fIdle;
            fWork.wait(lock, [&] { return fStopping || !fQueue.empty(); });
            --fIdle;
            if (fStopping) return;
            job = fQueue.front();
            fQueue.pop_front();
        }
        try {
            DecodeEntry(job->index, job->item, archive, *job->output, fast, true, nullptr);
            if (fCheck && !fCheck(*job->output, job->item))
                throw Exception(FormatMessage(Messages::FileIsCorrupt, job->index));
        } catch (...) {
            job->failure = std::current_exception(); // raised as it is, on the caller's thread
        }
        try {
            job->output.reset();
        } catch (...) {
            // A destructor that cannot flush drops the bytes, as extraction's own does.
        }
        finished = job;
    }
}

} // namespace zlb
