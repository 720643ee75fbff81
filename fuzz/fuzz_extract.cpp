// Every extraction, with every combination of ExtractWithPath and CheckCRC; nothing may be
// written outside the destination.
#include "FuzzSupport.h"

// The first byte picks the options. Bit 0 mends the checksum, bit 1 extracts with paths, bit 2
// checks CRCs, and bits 3-4 choose the mode. For example 0x0B = 1 + 2 + 8 gives a mended checksum,
// paths, and mode 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    const auto path = zlbfuzz::WriteArchive(data + 1, size - 1, options & 1);
    const auto destination = zlbfuzz::Scratch() / "out";
    zlb::TZLBArchive archive;
    archive.SetExtractWithPath(options & 2);
    archive.SetCheckCRC(options & 4);
    try {
        archive.OpenArchive(zlbfuzz::U(path));
        const int32_t count = archive.FileCount();
        switch ((options >> 3) & 3) {
        case 0: archive.ExtractAll(zlbfuzz::U(destination)); break;
        case 1:
            // At most 8 entries are tried. Each is caught on its own, so one damaged entry does
            // not stop the rest.
            for (int32_t i = 0; i < count && i < 8; ++i) {
                try {
                    archive.ExtractFileByIndex(zlbfuzz::U(destination), i);
                } catch (const zlb::Exception&) {
                }
            }
            break;
        case 2:
            for (int32_t i = 0; i < count && i < 8; ++i) {
                const zlb::TZLBFileRec item = archive.Files(i);
                try {
                    archive.ExtractFileByName(zlbfuzz::U(destination),
                                              zlb::FromAnsi(item.path) + zlb::FromAnsi(item.name));
                } catch (const zlb::Exception&) {
                }
            }
            break;
        default:
            for (int32_t i = 0; i < count && i < 8; ++i) {
                zlb::TMemoryStream out;
                try {
                    archive.ExtractStreamByIndex(out, i);
                } catch (const zlb::Exception&) {
                }
            }
        }
    } catch (const zlb::Exception&) {
    }
    // Runs after every mode, failed ones too, and aborts if anything was written outside the
    // destination.
    zlbfuzz::CheckNothingEscaped(destination);
    std::error_code ignored;
    // The destination is removed, so the next input starts from an empty folder.
    std::filesystem::remove_all(destination, ignored);
    return 0;
}
