// Opening an archive and reading every record of its registry.
#include "FuzzSupport.h"

// Bit 0 of the first byte chooses whether the checksum is mended. Each record's path and name is
// then looked up again, so the search runs over every stored name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto path = zlbfuzz::WriteArchive(data + 1, size - 1, data[0] & 1);
    zlb::TZLBArchive archive;
    try {
        archive.OpenArchive(zlbfuzz::U(path));
        for (int32_t i = 0; i < archive.FileCount(); ++i) {
            const zlb::TZLBFileRec item = archive.Files(i);
            archive.FileInArchive(zlb::FromAnsi(item.path) + zlb::FromAnsi(item.name));
        }
    } catch (const zlb::Exception&) {
    }
    return 0;
}
