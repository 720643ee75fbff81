// Other processes at work on the same archive: writers at the same moment, and a writer
// killed at a random instant. Windows has no fork(): there the writers are threads, each
// with a component of its own, and the killed writer is left to POSIX.
#include "TestSupport.h"

#include <chrono>
#include <iostream>
#ifdef _WIN32
#include <memory>
#include <thread>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zlb::test {
namespace {

class Processes : public TempDirTest {
  protected:
    // Turns a work result into an exit code, 0 for true and 1 for false or any exception, so
    // nothing thrown escapes a thread or child process.
    template <typename Work> static int Status(Work& work) {
        try {
            return work() ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }
#ifdef _WIN32
    struct Worker {
        std::thread thread;
        std::shared_ptr<int> status;
    };
    template <typename Work> static Worker Start(Work work) {
        // The status is shared between the thread's lambda and the Worker, so the value outlives
        // whichever copy is destroyed first.
        auto status = std::make_shared<int>(1);
        return {std::thread([work, status]() mutable { *status = Status(work); }), status};
    }
    static int Wait(Worker& worker) {
        // Joining before reading ensures the thread's write to the status is complete and visible.
        worker.thread.join();
        return *worker.status;
    }
#else
    using Worker = pid_t;
    // Runs `work` in a child process.
    template <typename Work> static Worker Start(Work work) {
        const pid_t child = ::fork();
        // The child leaves through _exit with the work's code, so it never returns into the test
        // body or runs the parent's teardown and exit handlers.
        if (child == 0) ::_exit(Status(work));
        return child;
    }
    static int Wait(Worker child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
#endif
};

Bytes ContentOf(int writer, int item) {
    // Each writer and item gets a distinct size and seed, so a swapped or overwritten entry is
    // caught. For example, writer 2 item 3 gives 321 bytes from seed 2003.
    return CompressibleBytes(300 + static_cast<size_t>(item) * 7, writer * 1000 + item);
}

TEST_F(Processes, TwoWritersNeverLoseEachOthersChanges) {
    constexpr int kWriters = 4, kAdds = 50;
    {
        TZLBArchive archive;
        // The empty archive is created, and AddFiles with an empty list writes it, before any
        // writer starts; the scope closes it first.
        archive.CreateArchive(UPath("shared.org"));
        std::vector<std::u16string> none;
        archive.AddFiles(none);
    }
    std::vector<Worker> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The writer index is captured by value because the loop variable moves on; everything
        // else is captured by reference.
        children.push_back(Start([&, writer] {
            TZLBArchive archive;
            archive.OpenArchive(UPath("shared.org"));
            for (int item = 0; item < kAdds; ++item) {
                TMemoryStream content(ContentOf(writer, item));
                archive.AddStream(U("w" + std::to_string(writer) + "-" + std::to_string(item)), content);
            }
            return true;
        }));
    }
    for (auto& child : children)
        EXPECT_EQ(Wait(child), 0);

    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("shared.org")));
    // Each writer adds 50 uniquely named entries, so 200 are expected; a writer that overwrote
    // another's registry would lower the count.
    EXPECT_EQ(archive.FileCount(), kWriters * kAdds);
    // With CRC checking on, damaged data raises during extraction instead of passing silently.
    archive.SetCheckCRC(true);
    int lost = 0;
    for (int writer = 0; writer < kWriters; ++writer)
        for (int item = 0; item < kAdds; ++item) {
            TMemoryStream out;
            try {
                archive.ExtractStreamByName(out, U("w" + std::to_string(writer) + "-" + std::to_string(item)));
                if (out.Bytes() != ContentOf(writer, item)) ++lost;
            } catch (const Exception&) {
                ++lost;
            }
        }
    EXPECT_EQ(lost, 0);
    std::cout << "[ figures  ] " << kWriters << " writers x " << kAdds << " adds: " << archive.FileCount()
              << " entries, " << lost << " lost updates\n";
}

TEST_F(Processes, KilledWriterLeavesTheOldOrTheNewArchive) {
    SKIP_UNLESS_POSIX("processes killed with SIGKILL");
#ifndef _WIN32
    const int runs = 300;
    const Bytes original = BuildArchive({{"", "old.txt", CompressibleBytes(20000)}});
    std::vector<std::u16string> files;
    for (int i = 0; i < 4; ++i) {
        // Odd-numbered files are random and incompressible, even-numbered ones compress well; with
        // the one original entry, a complete result holds 5 entries.
        WriteAll(Path("src/f" + std::to_string(i)), i % 2 ? RandomBytes(60000, i) : CompressibleBytes(200000, i));
        files.push_back(UPath("src/f" + std::to_string(i)));
    }
    auto addAll = [&] {
        TZLBArchive archive;
        archive.OpenArchive(UPath("a.org"));
        auto list = files;
        archive.AddFiles(list);
        return true;
    };
    // The kills fall anywhere in a whole run, however fast this machine is.
    WriteAll(Path("a.org"), original);
    const auto started = std::chrono::steady_clock::now();
    // One uninterrupted run is timed to size the kill window.
    ASSERT_EQ(Wait(Start(addAll)), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // The window is 1.5 times the run plus 1 microsecond, which also keeps the modulus nonzero.
    // For example, a 40000 µs run gives 60001, so some kills land after the writer has finished.
    const auto window = static_cast<uint32_t>(span.count() * 3 / 2 + 1);

    // A fixed seed makes the kill times repeat from one test run to the next.
    std::mt19937 random(20261216);
    int oldKept = 0, newWritten = 0, lost = 0;
    for (int run = 0; run < runs; ++run) {
        WriteAll(Path("a.org"), original);
        const pid_t child = Start(addAll);
        ::usleep(random() % window);
        ::kill(child, SIGKILL);
        Wait(child);

        const Bytes now = ReadAll(Path("a.org"));
        // Byte-identical to the original means the killed writer left the old archive.
        if (now == original) {
            ++oldKept;
            continue;
        }
        TZLBArchive archive;
        archive.SetCheckCRC(true);
        bool complete = false;
        try {
            // The archive counts as new only if it opens with exactly 5 entries and every entry
            // extracts with CRC checking; any exception counts it as lost.
            complete = archive.OpenArchive(UPath("a.org")) && archive.FileCount() == 5;
            for (int32_t i = 0; complete && i < 5; ++i) {
                TMemoryStream out;
                archive.ExtractStreamByIndex(out, i);
            }
        } catch (const Exception&) {
            complete = false;
        }
        complete ? ++newWritten : ++lost;
    }
    EXPECT_EQ(lost, 0);
    // Both outcomes must occur, which shows the kills were spread across the whole write.
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newWritten, 0);
    std::cout << "[ figures  ] " << runs << " killed writers: " << oldKept << " left the old archive, " << newWritten
              << " the new one, " << lost << " archives lost\n";
#endif
}

} // namespace
} // namespace zlb::test
