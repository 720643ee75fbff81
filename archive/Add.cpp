// Adding entries: one file, a list of files and folders, or a caller's stream.
#include "CompressionAhead.h"
#include "Internal.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <optional>

namespace zlb {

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

        // Without a progress handler nobody watches the compression, so files are compressed
        // ahead on other threads; they are still placed, and reported, in order.
        // A listed file is added under its own name, a large one through a temporary file.
        const auto adding = [](const std::u16string& name, TFileStream& file) -> TEncoding {
            return {name, ifAdding, file.Size() > kLargeFileThreshold, &name, nullptr, true};
        };
        std::optional<TCompressionAhead> ahead;
        if (!fOnProgress) {
            ahead.emplace(FileList, [this, &FileList, adding](size_t index, TFileStream& file) {
                return CompressContent(adding(FileList[index], file), file, false);
            });
        }
        for (; taken < FileList.size(); ++taken) {
            if (ahead) ahead->LookAhead(taken);
            const std::u16string item = FileList[taken];
            if (FileInArchive(KeyOfName(item)) >= 0 && fOnErrorLog)
                fOnErrorLog(FromUtf8(FormatMessage(Messages::AlreadyInArchive, item)));
            try {
                std::unique_ptr<TFileStream> file;
                TCompressedCopy copy;
                const TEncoding how{item, ifAdding, false, &item, nullptr, true};
                if (!ahead || !ahead->Take(taken, file, copy)) {
                    file = std::make_unique<TFileStream>(item, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
                    copy = CompressContent(adding(item, *file), *file, true);
                }
                AppendRecord(PlaceEntry(how, copy, *file, temp));
            } catch (const std::exception&) {
                if (fOnErrorLog) fOnErrorLog(FromUtf8(FormatMessage(Messages::UnableToOpenFile, item)));
            }
        }
    });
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
