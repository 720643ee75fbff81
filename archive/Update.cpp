// Updating entries: new content for entries already in the archive, which keep their place,
// name and path.
#include "Internal.h"
#include "Text.h"

#include <algorithm>

namespace zlb {

void TZLBArchive::ReplaceEntry(int32_t index, const std::u16string& progressName, TStream& content, TStream& archive,
                               TFileStream& temp) {
    const TZLBFileRec old = GetFileItem(index);
    archive.SetPosition(0);
    temp.CopyFrom(archive, old.start);
    SetFileItem(index, EncodeEntry({progressName, ifUpdating, false, nullptr, &old, false}, content, temp));
    // Each following entry is read from its own start, so bytes that lie between two
    // entries (left by a failed add) are never taken for an entry's data.
    const auto count = static_cast<int32_t>(fArchiveRegistry.size());
    for (int32_t i = index + 1; i < count; ++i) {
        TZLBFileRec item = GetFileItem(i);
        archive.SetPosition(item.start);
        item.start = static_cast<int32_t>(temp.Position());
        SetFileItem(i, item);
        temp.CopyFrom(archive, item.csize);
    }
}

void TZLBArchive::UpdateFile(const std::u16string& FileName, int32_t FileIndex) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    if (FileInArchive(KeyOfName(FileName)) != FileIndex) throw Exception(Messages::FileNotFoundInArchive);
    GetFileItem(FileIndex); // "Index out of bounds" before anything is made
    Rewrite([&](TFileStream& temp) {
        TFileStream archive(fArchive, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        TFileStream file(FileName, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        ReplaceEntry(FileIndex, FileName, file, archive, temp);
    });
}

void TZLBArchive::UpdateStream(const std::u16string& FileName, TStream& InStream) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    const int32_t index = FileInArchive(KeyOfName(FileName));
    if (index < 0) throw Exception(Messages::FileNotFoundInArchive);
    Rewrite([&](TFileStream& temp) {
        TFileStream archive(fArchive, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        ReplaceEntry(index, FileName, InStream, archive, temp);
    });
}

void TZLBArchive::UpdateFiles(std::vector<std::u16string>& FileList) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    FolderPass(FileList);
    Rewrite([&](TFileStream& temp) {
        TFileStream archive(fArchive, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        std::vector<std::u16string> itemKeys;
        for (const auto& item : FileList) {
            const std::u16string folder = fSavePaths ? DropDrive(FolderPart(item)) : std::u16string();
            itemKeys.push_back(FoldKey(folder + NamePart(item)));
        }
        const auto count = static_cast<int32_t>(fArchiveRegistry.size());
        for (int32_t i = 0; i < count; ++i) {
            TZLBFileRec entry = GetFileItem(i);
            const auto match = std::find(itemKeys.begin(), itemKeys.end(), FoldKey(EntryKey(entry)));
            if (match == itemKeys.end()) {
                archive.SetPosition(entry.start);
                entry.start = static_cast<int32_t>(temp.Position());
                temp.CopyFrom(archive, entry.csize);
                SetFileItem(i, entry);
                continue;
            }
            const auto at = match - itemKeys.begin();
            const std::u16string item = FileList[static_cast<size_t>(at)];
            TFileStream file(item, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
            // A used item leaves the list even when its encoding then fails.
            FileList.erase(FileList.begin() + at);
            itemKeys.erase(match);
            SetFileItem(i, EncodeEntry({item, ifUpdating, false, nullptr, &entry, true}, file, temp));
        }
    });
}

} // namespace zlb
