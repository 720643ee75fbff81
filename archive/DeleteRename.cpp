// Deleting entries (the archive is compacted) and renaming one entry.
#include "Internal.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <exception>

namespace zlb {

void TZLBArchive::DeleteFiles(std::vector<std::u16string>& FileList) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) {
        // The archive changed on disk and cannot be read: read it again, which says why.
        const std::u16string name = fArchive;
        CloseArchive();
        OpenArchive(name);
    }

    // The drive is always dropped here, whatever SavePaths says.
    std::vector<std::u16string> itemKeys;
    for (const auto& item : FileList)
        itemKeys.push_back(FoldKey(DropDrive(FolderPart(item)) + NamePart(item)));
    auto snapshot = fArchiveRegistry;
    for (size_t i = 0; i < fArchiveRegistry.size();) {
        const auto match = std::find(itemKeys.begin(), itemKeys.end(), FoldKey(EntryKey(fArchiveRegistry[i])));
        if (match == itemKeys.end()) {
            ++i;
            continue;
        }
        FileList.erase(FileList.begin() + (match - itemKeys.begin()));
        itemKeys.erase(match);
        fArchiveRegistry.Erase(i);
        RegistryChanged();
    }

    std::u16string tempName;
    std::unique_ptr<TFileStream> temp;
    try {
        temp = OpenTempFile(tempName);
    } catch (...) {
        // The archive file still holds every entry; so does the registry again.
        RestoreRegistry(std::move(snapshot));
        throw;
    }

    std::exception_ptr failure;
    try {
        try {
            TFileStream archive(fArchive, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
            const auto count = static_cast<int32_t>(fArchiveRegistry.size());
            for (int32_t i = 0; i < count; ++i) {
                TZLBFileRec item = GetFileItem(i);
                archive.SetPosition(item.start);
                item.start = static_cast<int32_t>(temp->Position());
                temp->CopyFrom(archive, item.csize);
                SetFileItem(i, item);
            }
        } catch (const std::exception&) {
            throw Exception(FormatMessage(Messages::UnableToOpenFile, fArchive));
        }
        WriteRegistry(*temp);
        temp->Sync();
        temp.reset();
        platform::InstallFile(tempName, fArchive, !fNewArchive);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened, the registry is read again from the file under the archive's name.
    temp.reset();
    const std::u16string name = fArchive;
    CloseArchive();
    OpenArchive(name);
    fProgressFlag = ifClear;
    ReportProgress();
    if (failure) std::rethrow_exception(failure);
}

void TZLBArchive::RenameFileByName(const std::u16string& Original, const std::u16string& New) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // Writers of one archive take turns, each starting from the archive as it is on disk.
    const TWriterTurn turn(fArchive, fWriting);
    if (!RefreshFromDisk()) return;
    const int32_t index = FileInArchive(Original);
    if (index < 0) return;
    Rewrite([&](TFileStream& temp) {
        CopyDataRegion(temp, TFileShare::shDenyWrite);
        TZLBFileRec item = GetFileItem(index);
        // The folder is kept as given, drive included.
        ToAnsi(NamePart(New), item.name);
        ToAnsi(ToStoredSeparators(FolderPart(New)), item.path);
        if ((item.path.Length == 0 || item.path.Chars[item.path.Length - 1] != '\\') && item.path.Length < 255)
            item.path.Chars[item.path.Length++] = '\\';
        SetFileItem(index, item);
    });
}

} // namespace zlb
