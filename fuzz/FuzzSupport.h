// Shared by the fuzz targets: a private scratch folder per process and the input written
// as an archive file, its trailer checksum mended on request so that the fuzzer reaches
// past the checksum test.
#pragma once

#include "ZLIBArchive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace zlbfuzz {

namespace fs = std::filesystem;

inline const fs::path& Scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("zlb-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path / "tmp");
        ::setenv("TMPDIR", (path / "tmp").c_str(), 1);
        return path;
    }();
    return folder;
}

inline std::u16string U(const fs::path& path) { return zlb::FromUtf8(path.string()); }

// Writes the input as an archive; with `mendCrc` its last 36 bytes get a matching CRC.
inline fs::path WriteArchive(const uint8_t* data, size_t size, bool mendCrc) {
    const fs::path path = Scratch() / "input.org";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (mendCrc && bytes.size() >= 36) {
        const auto crc =
            static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 36));
        std::memcpy(&bytes[bytes.size() - 36], &crc, 4);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Nothing may appear in the scratch folder but what the target itself put there.
inline void CheckNothingEscaped(const fs::path& destination) {
    for (const auto& item : fs::directory_iterator(Scratch())) {
        const auto name = item.path().filename().string();
        if (name != "tmp" && name != "input.org" && item.path() != destination) {
            std::fprintf(stderr, "written outside the destination: %s\n", item.path().c_str());
            std::abort();
        }
    }
}

} // namespace zlbfuzz
