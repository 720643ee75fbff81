// Threads that decode entries into files already made for them, each thread reading the
// archive through a file handle of its own. Jobs finish in any order; the caller waits for
// each in the order it needs.
#pragma once

#include "FastDecoders.h"
#include "ZLIBArchive.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zlb {

class TExtractionCrew {
  public:
    struct TJob {
        int32_t index = 0;
        TZLBFileRec item{};
        std::u16string outputName;
        std::unique_ptr<TFileStream> output; // made for the entry, closed when the job is done
        std::exception_ptr failure;          // null when the entry was written whole
        bool done = false;
    };
    // Whether a written file holds the entry's CRC-32 (run on the crew's threads).
    using TCrcCheck = std::function<bool(TFileStream& output, const TZLBFileRec& item)>;

    // One thread per archive handle.
    TExtractionCrew(std::vector<std::unique_ptr<TFileStream>> archives, TCrcCheck check);
    // Waits for the jobs that are running; jobs not yet started are dropped.
    ~TExtractionCrew();
    TExtractionCrew(const TExtractionCrew&) = delete;
    TExtractionCrew& operator=(const TExtractionCrew&) = delete;

    // Both from the one thread that hands out the jobs.
    void Hand(TJob& job);
    void Wait(TJob& job);

  private:
    void Work(TFileStream& archive);

    TCrcCheck fCheck;
    std::vector<std::unique_ptr<TFileStream>> fArchives;
    std::mutex fLock;
    std::condition_variable fWork, fDone;
    std::deque<TJob*> fQueue;
    size_t fIdle = 0;            // threads waiting for work
    TJob* fWaitingFor = nullptr; // the job the caller waits for
    bool fStopping = false;
    std::vector<std::thread> fThreads; // last: started after everything they use
};

} // namespace zlb
