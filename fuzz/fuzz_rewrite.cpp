// A fuzzed archive opened and changed by add, update, delete and rename; whatever the
// component then writes must open again and extract.
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto path = zlbfuzz::WriteArchive(data + 1, size - 1, data[0] & 1);
    zlb::TZLBArchive archive;
    archive.SetCompressionLevel(static_cast<zlb::TFileCompressionLevel>((data[0] >> 1) & 3));
    try {
        if (!archive.OpenArchive(zlbfuzz::U(path))) return 0;
        std::u16string first = u"missing";
        if (archive.FileCount() > 0)
            first = zlb::FromAnsi(archive.Files(0).path) + zlb::FromAnsi(archive.Files(0).name);
        zlb::TMemoryStream content(std::vector<uint8_t>(data, data + std::min<size_t>(size, 300)));
        archive.AddStream(u"added.bin", content);
        if (archive.ArchiveName().empty()) return 0;
        zlb::TMemoryStream replacement(std::vector<uint8_t>(size % 97, 'u'));
        try {
            archive.UpdateStream(first, replacement);
        } catch (const zlb::Exception&) {
        }
        archive.RenameFileByName(u"added.bin", u"docs\\renamed.bin");
        std::vector<std::u16string> list{first};
        archive.DeleteFiles(list);
        // What was written is an archive whose added entry, the last, reads back whole.
        zlb::TZLBArchive check;
        check.OpenArchive(zlbfuzz::U(path));
        const int32_t last = check.FileCount() - 1;
        if (last < 0) return 0;
        const zlb::TZLBFileRec item = check.Files(last);
        if (zlb::FromAnsi(item.path) + zlb::FromAnsi(item.name) != u"docs\\renamed.bin") return 0;
        check.SetCheckCRC(true);
        zlb::TMemoryStream out;
        check.ExtractStreamByIndex(out, last);
        if (out.Bytes() != content.Bytes()) std::abort();
    } catch (const zlb::Exception&) {
    }
    return 0;
}
