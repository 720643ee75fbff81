// Adding entries: one file, a list of files and folders, or a caller's stream.
#include "Internal.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <future>
#include <map>
#include <semaphore>
#include <thread>

namespace zlb {

namespace {

// Files above this size are compressed into a second temporary file instead of memory.
constexpr int64_t kLargeFileThreshold = 20971520;
// Two files at least this large are compressed at the same time, on two threads.
constexpr int64_t kSideBySideThreshold = 256 * 1024;

// How far ahead of the file being placed large files are opened and handed out.
constexpr size_t kLookAhead = 6;

} // namespace

// A file opened and being compressed on a thread of its own. The file is declared first
// so that it is closed only after the thread has finished with it.
struct TCompressionAhead {
    std::unique_ptr<TFileStream> file;
    std::future<TCompressedCopy> copy;
};

// The key under which a name is looked up before it is added or updated.
std::u16string TZLBArchive::KeyOfName(const std::u16string& name) const {
    return (fSavePaths ? FolderPart(name) : std::u16string()) + NamePart(name);
}

void TZLBArchive::AddFile(const std::u16string& Filename) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    if (FileInArchive(KeyOfName(Filename)) >= 0) throw Exception(Messages::FileAlreadyExists);
    Rewrite([&](TFileStream& temp) {
        CopyDataRegion(temp, TFileShare::shDenyWrite);
        std::unique_ptr<TFileStream> file;
        try {
            file = std::make_unique<TFileStream>(Filename, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        } catch (const std::exception&) {
            throw Exception(FormatMessage(Messages::UnableToOpenFile, Filename));
        }
        AppendRecord(EncodeEntry({Filename, ifAdding, false, &Filename, nullptr, true}, *file, temp));
    });
}

void TZLBArchive::AddStream(const std::u16string& Filename, TStream& InStream) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    if (FileInArchive(KeyOfName(Filename)) >= 0) throw Exception(Messages::FileAlreadyExists);
    Rewrite([&](TFileStream& temp) {
        CopyDataRegion(temp, TFileShare::shExclusive);
        AppendRecord(EncodeEntry({Filename, ifAdding, false, &Filename, nullptr, true}, InStream, temp));
    });
}

void TZLBArchive::AddFiles(std::vector<std::u16string>& FileList) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    FolderPass(FileList);
    Rewrite([&](TFileStream& temp) {
        CopyDataRegion(temp, TFileShare::shDenyWrite);
        // Items leave the list as they are taken; erased in one go, also when a handler raises.
        size_t taken = 0;
        struct EraseTaken {
            std::vector<std::u16string>& list;
            size_t& count;
            ~EraseTaken() { list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count)); }
        } eraseTaken{FileList, taken};

        // Without a progress handler nobody watches the compression, so large files are
        // compressed side by side on threads of their own; they are still placed, and
        // reported, in order.
        // The slots keep as many compressions running as the machine has cores.
        std::counting_semaphore<> slots(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 1, 8));
        std::map<size_t, TCompressionAhead> ahead;
        for (; taken < FileList.size(); ++taken) {
            if (!fOnProgress) {
                for (size_t next = taken; next < std::min(FileList.size(), taken + kLookAhead); ++next)
                    if (!ahead.contains(next)) CompressAhead(FileList[next], next, slots, ahead);
            }
            const std::u16string item = FileList[taken];
            if (FileInArchive(KeyOfName(item)) >= 0 && fOnErrorLog)
                fOnErrorLog(FromUtf8(FormatMessage(Messages::AlreadyInArchive, item)));
            try {
                std::unique_ptr<TFileStream> file;
                TCompressedCopy copy;
                const TEncoding how{item, ifAdding, false, &item, nullptr, true};
                if (auto job = ahead.extract(taken)) {
                    file = std::move(job.mapped().file);
                    copy = job.mapped().copy.get();
                } else {
                    file = std::make_unique<TFileStream>(item, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
                    copy = CompressContent({item, ifAdding, file->Size() > kLargeFileThreshold, &item, nullptr, true},
                                           *file, true);
                }
                AppendRecord(PlaceEntry(how, copy, *file, temp));
            } catch (const std::exception&) {
                if (fOnErrorLog) fOnErrorLog(FromUtf8(FormatMessage(Messages::UnableToOpenFile, item)));
            }
        }
    });
}

void TZLBArchive::CompressAhead(const std::u16string& name, size_t index, std::counting_semaphore<>& slots,
                                std::map<size_t, TCompressionAhead>& ahead) {
    if (platform::FileSize(name) < kSideBySideThreshold) return; // small: compressed at its turn
    TCompressionAhead job;
    try {
        job.file = std::make_unique<TFileStream>(name, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
    } catch (const std::exception&) {
        return; // tried again at its turn, where its failure is reported
    }
    const TEncoding how{name, ifAdding, job.file->Size() > kLargeFileThreshold, &name, nullptr, true};
    job.copy = std::async(std::launch::async, [this, how, file = job.file.get(), &slots] {
        slots.acquire();
        struct Release {
            std::counting_semaphore<>& slots;
            ~Release() { slots.release(); }
        } release{slots};
        return CompressContent(how, *file, false);
    });
    ahead.emplace(index, std::move(job));
}

void TZLBArchive::FolderPass(std::vector<std::u16string>& FileList) {
    for (size_t i = 0; i < FileList.size();) {
        if (!platform::DirectoryExists(FileList[i])) {
            ++i;
            continue;
        }
        const std::u16string folder = FileList[i];
        if (fRecursePaths) ExpandDirectory(folder, FileList);
        FileList.erase(FileList.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TZLBArchive::ExpandDirectory(const std::u16string& Folder, std::vector<std::u16string>& List) {
    std::u16string folder = Folder;
    if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    std::vector<std::u16string> own;
    for (const auto& entry : platform::ListFolder(folder)) {
        const std::u16string path = folder + u'/' + entry.name;
        if (!entry.isFolder) {
            own.push_back(path);
        } else if (fRecursePaths && !entry.isLink) {
            // A linked folder is not entered: it could lead back up the tree forever.
            ExpandDirectory(path, List);
        }
    }
    List.insert(List.end(), own.begin(), own.end());
}

} // namespace zlb
