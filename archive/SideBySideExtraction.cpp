// ExtractAll when nobody watches its blocks: entries are decoded on several threads while
// this one makes their files, in order. What the caller sees is what extracting one entry
// after the other gives: the same files, questions and announcements in the same order, and
// after a failure nothing of the entries behind it.
//
// An entry is handed out ahead of those still being decoded only when that cannot be seen
// if one of them fails: its folder is the one just used and its file does not exist yet (it
// is made only where nothing of its name is), and is deleted again should an entry before it
// fail. Every other entry waits until those before it are done and then takes the ordinary
// steps.
#include "ExtractionCrew.h"
#include "Internal.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace zlb {

namespace {

// How many entries may be handed out at once: enough to keep every thread busy, few enough
// that little is undone after a failure.
constexpr size_t kHandedOutPerThread = 16;

} // namespace

bool TZLBArchive::ExtractAllSideBySide(const std::u16string& Destination) {
    const unsigned threads = HelperThreads();
    if (threads < 2 || FileCount() < 2) return false;
    std::vector<std::unique_ptr<TFileStream>> archives;
    for (unsigned t = 0; t < threads; ++t) {
        try {
            archives.push_back(OpenArchiveForReading());
        } catch (const Exception&) {
            break;
        }
    }
    if (archives.size() < 2) return false;

    std::deque<std::unique_ptr<TExtractionCrew::TJob>> handedOut;
    TExtractionCrew crew(std::move(archives), [this, check = fCheckCRC](TFileStream& output, const TZLBFileRec& item) {
        return !check || StreamCRC32(output, 0) == item.CRC;
    });
    const size_t limit = kHandedOutPerThread * threads;

    // The oldest job, done: announced, or its failure raised after the files made ahead of
    // it are gone again.
    auto finishOldest = [&] {
        TExtractionCrew::TJob& job = *handedOut.front();
        crew.Wait(job);
        if (job.failure) {
            for (size_t later = 1; later < handedOut.size(); ++later) {
                crew.Wait(*handedOut[later]);
                platform::DeleteFile(handedOut[later]->outputName);
            }
            const std::exception_ptr failure = job.failure;
            handedOut.clear();
            std::rethrow_exception(failure);
        }
        const std::u16string name = FromAnsi(job.item.name);
        handedOut.pop_front();
        if (fOnFileExtracted) fOnFileExtracted(Destination + name);
    };
    auto finishAll = [&] {
        while (!handedOut.empty())
            finishOldest();
    };
    // After a failure: whatever is still handed out was made ahead, so it goes again.
    auto abandon = [&] {
        for (const auto& job : handedOut) {
            crew.Wait(*job);
            platform::DeleteFile(job->outputName);
        }
        handedOut.clear();
    };

    try {
        const int32_t count = FileCount();
        std::u16string lastPath, folder;
        bool haveFolder = false;
        for (int32_t i = 0; i < count; ++i) {
            const TZLBFileRec item = GetFileItem(i);
            const std::u16string path = fExtractWithPath ? FromAnsi(item.path) : std::u16string();
            const std::u16string name = FromAnsi(item.name);
            std::u16string outputName = folder + u'/' + name;
            // The entry's file, made at once where nothing has its name yet.
            std::unique_ptr<TFileStream> made;
            const bool mayGoAhead = haveFolder && path == lastPath && IsSafeEntry(item, fExtractWithPath);
            try {
                if (mayGoAhead) made = TFileStream::CreateNew(outputName, TFileShare::shExclusive);
            } catch (...) {
                finishAll(); // an entry before this one fails first
                throw;
            }
            if (!made) {
                finishAll();
                CheckEntrySafety(i, item, fExtractWithPath);
                if (!haveFolder || path != lastPath) {
                    folder = ComposeOutputFolder(Destination, item, false, true);
                    lastPath = path;
                    haveFolder = true;
                    outputName = folder + u'/' + name;
                }
                // Only a name that is taken brings the question.
                if (!mayGoAhead) made = TFileStream::CreateNew(outputName, TFileShare::shExclusive);
                if (!made && !MayReplace(outputName)) continue;
            }
            while (handedOut.size() >= limit)
                finishOldest();
            auto job = std::make_unique<TExtractionCrew::TJob>();
            job->index = i;
            job->item = item;
            job->outputName = std::move(outputName);
            try {
                job->output =
                    made ? std::move(made)
                         : std::make_unique<TFileStream>(job->outputName, TFileMode::fmCreate, TFileShare::shExclusive);
            } catch (...) {
                finishAll(); // an entry before this one fails first
                throw;
            }
            handedOut.push_back(std::move(job));
            crew.Hand(*handedOut.back());
        }
        finishAll();
    } catch (...) {
        abandon();
        throw;
    }
    return true;
}

} // namespace zlb
