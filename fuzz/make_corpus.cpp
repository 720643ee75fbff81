// Writes the seed corpus of the fuzz targets: valid archives of every kind and damaged
// ones, each behind the one byte of options that the targets read first.
#include "ZLIBArchive.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, because the
// stream iterator starts at its end.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes one seed file for each options byte, named after the archive kind and the byte in decimal
// (0x12 gives "mixed-18"). The rewrite target passes bit 0 to WriteArchive and reads bits 1 and 2
// as the compression level: 0x06 gives level 3, 0x12 gives 1, 0x1C gives 2 and 0x08 gives 0.
void Seed(const fs::path& folder, const std::string& name, const Bytes& archive) {
    for (const uint8_t options : {0x00, 0x02, 0x06, 0x08, 0x12, 0x1C, 0x01}) {
        Bytes seed{options};
        seed.insert(seed.end(), archive.begin(), archive.end());
        std::ofstream(folder / (name + "-" + std::to_string(options)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
}

// Removes the previous seed.org first so that each archive starts empty. The closing AddFiles with
// an empty list makes the component write the file even when no entry was added, which the "empty"
// seed relies on.
Bytes Make(const fs::path& scratch, zlb::TFileCompressionLevel level, bool savePaths,
           const std::vector<std::pair<std::u16string, Bytes>>& entries) {
    const fs::path path = scratch / "seed.org";
    fs::remove(path);
    zlb::TZLBArchive archive;
    archive.SetCompressionLevel(level);
    archive.SetSavePaths(savePaths);
    archive.CreateArchive(zlb::FromUtf8(path.string()));
    for (const auto& [name, content] : entries) {
        zlb::TMemoryStream stream(content);
        archive.AddStream(name, stream);
    }
    std::vector<std::u16string> none;
    archive.AddFiles(none);
    return ReadAll(path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const fs::path scratch = fs::temp_directory_path() / "zlb-corpus-scratch";
    fs::create_directories(scratch);
    Bytes text;
    // 3000 bytes repeating one 14-character phrase, so zlib shrinks them a lot.
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<uint8_t>("bild original "[i % 14]));
    Bytes noise;
    // 700 bytes stepping through the values 0 to 250 by multiples of 7919, less regular than the
    // text.
    for (int i = 0; i < 700; ++i)
        noise.push_back(static_cast<uint8_t>(i * 7919 % 251));

    Seed(folder, "empty", Make(scratch, zlb::fcDefault, false, {}));
    Seed(folder, "none", Make(scratch, zlb::fcNone, false, {{u"a.txt", text}}));
    Seed(folder, "mixed", Make(scratch, zlb::fcDefault, false, {{u"a.txt", text}, {u"b.bin", noise}, {u"e", {}}}));
    Seed(folder, "paths", Make(scratch, zlb::fcMaximum, true, {{u"C:\\data\\img\\a.bmp", text}, {u"\\x\\b", noise}}));
    // Two entries with the same content serve as the base of the damaged and truncated seeds.
    const Bytes mixed = Make(scratch, zlb::fcFastest, false, {{u"one", text}, {u"two", text}});
    Bytes damaged = mixed;
    // Flips bit 0x40 of the byte one third of the way in; for a 300-byte archive that is byte 100.
    damaged[damaged.size() / 3] ^= 0x40;
    Seed(folder, "damaged", damaged);
    // Keeps only the first half, so the trailer and part of the data are missing.
    Seed(folder, "truncated", Bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(mixed.size() / 2)));
    // With no archive bytes the seed is the options byte alone, so the target hands WriteArchive
    // zero bytes.
    Seed(folder, "zero", {});
    fs::remove_all(scratch);
    return 0;
}
