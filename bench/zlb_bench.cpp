// Side-by-side measurements of the component against the bare library calls (and cp) doing
// the same work in the same run. Each figure is printed as a ratio: above 1 is faster
// (or, for memory, the share of the allowed peak that was used).
#include "WholeEntryInflater.h"
#include "ZLIBArchive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Widens each byte to one UTF-16 unit, which keeps the name only while the path is ASCII.
std::u16string U(const fs::path& path) {
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end()); // bench paths are ASCII
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `runs`, alternating the two so that neither always runs on a warmer machine.
std::pair<double, double> Race(int runs, const std::function<void()>& ours, const std::function<void()>& reference) {
    // Each run keeps only the fastest time seen so far for each side; 1e30 means no run has been
    // made yet.
    double bestOurs = 1e30, bestReference = 1e30;
    for (int i = 0; i < runs; ++i) {
        // Each run starts with no dirty pages left by the one before.
        ::sync();
        // The reference runs first in every run, and a sync comes before each timing, so that
        // dirty pages left by one side are not paid for by the other.
        bestReference = std::min(bestReference, Seconds(reference));
        ::sync();
        bestOurs = std::min(bestOurs, Seconds(ours));
    }
    return {bestOurs, bestReference};
}

void Report(const char* what, double bytes, double ours, double reference, double required) {
    // The reference time divided by ours: ours at 2.0 s against a reference at 1.8 s gives 0.90,
    // which passes a limit of 0.9.
    const double ratio = reference / ours;
    std::printf("%-44s %8.1f MB/s vs %8.1f MB/s  ratio %.2f (needs >= %.2f) %s\n", what, bytes / ours / 1e6,
                bytes / reference / 1e6, ratio, required, ratio >= required ? "ok" : "BELOW");
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
    Bytes bytes(static_cast<size_t>(fs::file_size(path)));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// An uncompressed 24-bit bitmap of a smooth picture with sensor-like noise: the kind of
// image that deflate shrinks to a third or so.
Bytes Bitmap(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    // Rows are padded to a multiple of 4 bytes: width 1000 gives 3003 bytes, rounded up to 3004;
    // width 1024 gives exactly 3072.
    const int row = (width * 3 + 3) & ~3;
    // 54 header bytes (the 14-byte file header and the 40-byte info header) come before the pixel
    // rows.
    Bytes bmp(54 + static_cast<size_t>(row) * height);
    const uint32_t fileSize = static_cast<uint32_t>(bmp.size());
    bmp[0] = 'B', bmp[1] = 'M';
    std::memcpy(&bmp[2], &fileSize, 4);
    bmp[10] = 54, bmp[14] = 40;
    std::memcpy(&bmp[18], &width, 4);
    std::memcpy(&bmp[22], &height, 4);
    bmp[26] = 1, bmp[28] = 24;
    // The seed varies the wave frequencies, so different images in a corpus do not repeat each
    // other's content.
    const double fx = 0.01 + (seed % 7) * 0.003, fy = 0.013 + (seed % 5) * 0.002;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bmp[54 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3];
            const double base = 128 + 90 * std::sin(x * fx) * std::cos(y * fy);
            // Noise in -4..4 is added to all three channels of each pixel, on top of a smooth
            // wave.
            const int noise = static_cast<int>(random() % 9) - 4;
            p[0] = static_cast<uint8_t>(std::clamp(base + noise, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(base * 0.8 + 20 + noise, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(255 - base + noise, 0.0, 255.0));
        }
    return bmp;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937_64 random(seed);
    Bytes bytes(size);
    // Fills only whole 8-byte words; when the size is not a multiple of 8, the last few bytes keep
    // their initial zero.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

std::vector<fs::path> MakeCorpus(const fs::path& folder, double megabytes, bool photos) {
    fs::create_directories(folder);
    std::vector<fs::path> files;
    double written = 0;
    // Adds files until their total size reaches the wanted megabytes, so the corpus can be
    // slightly larger than asked for.
    for (uint32_t i = 0; written < megabytes * 1e6; ++i) {
        const fs::path path = folder / ((photos ? "photo" : "image") + std::to_string(i) + (photos ? ".jpg" : ".bmp"));
        // Existing files are reused, so repeated runs in the same folder skip generating them
        // again.
        if (!fs::exists(path))
            WriteFile(path, photos ? RandomBytes(1500000 + i * 3001 % 500000, i) : Bitmap(1024, 512, i));
        written += static_cast<double>(fs::file_size(path));
        files.push_back(path);
    }
    return files;
}

double TotalSize(const std::vector<fs::path>& files) {
    double total = 0;
    for (const auto& f : files)
        total += static_cast<double>(fs::file_size(f));
    return total;
}

// The bare zlib work of adding: read, deflate at level 6 into memory, write.
void BareDeflate(const std::vector<fs::path>& files, const fs::path& out) {
    std::ofstream sink(out, std::ios::binary | std::ios::trunc);
    for (const auto& f : files) {
        const Bytes content = ReadFile(f);
        // compressBound gives room for the worst case, and compress2 shrinks size to the bytes
        // actually produced, which are all that is written.
        uLongf size = compressBound(static_cast<uLong>(content.size()));
        Bytes packed(size);
        compress2(packed.data(), &size, content.data(), static_cast<uLong>(content.size()), 6);
        sink.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
    }
}

// The bare zlib work of extracting: each entry's bytes inflated into its own file.
void BareInflate(const fs::path& archivePath, const std::vector<zlb::TZLBFileRec>& items, const fs::path& outFolder) {
    fs::create_directories(outFolder);
    std::ifstream in(archivePath, std::ios::binary);
    Bytes packed, plain;
    for (const auto& item : items) {
        // Each entry's compressed bytes are read from its start offset into a buffer reused from
        // one entry to the next.
        packed.resize(static_cast<size_t>(item.csize));
        in.seekg(item.start);
        in.read(reinterpret_cast<char*>(packed.data()), item.csize);
        plain.resize(static_cast<size_t>(item.osize));
        if (item.Status == zlb::fsCompressed) {
            uLongf size = static_cast<uLongf>(plain.size());
            uncompress(plain.data(), &size, packed.data(), static_cast<uLong>(packed.size()));
        } else {
            // An entry that is not compressed is written out as it was stored.
            plain = packed;
        }
        const std::string name(item.name.Chars, item.name.Length);
        WriteFile(outFolder / name, plain);
    }
}

// A hostile archive: one record with the given fields over the given data bytes.
void WriteHostile(const fs::path& path, const Bytes& data, int32_t osize, uint8_t status, int32_t fileCount,
                  bool compressedRegistry) {
    zlb::TZLBFileRec item{};
    item.name.Length = 1;
    item.name.Chars[0] = 'x';
    item.osize = osize;
    item.csize = static_cast<int32_t>(data.size());
    item.Status = status;
    Bytes body = data;
    // The registry is the one record's raw bytes; fileCount may claim far more records than are
    // present.
    Bytes registry(reinterpret_cast<const uint8_t*>(&item), reinterpret_cast<const uint8_t*>(&item) + sizeof item);
    zlb::TZLBArchiveRec trailer{};
    if (compressedRegistry) {
        uLongf size = compressBound(static_cast<uLong>(registry.size()));
        Bytes packed(size);
        compress2(packed.data(), &size, registry.data(), static_cast<uLong>(registry.size()), 6);
        packed.resize(size);
        registry = packed;
        trailer.CompressedRegistry = 1;
    }
    // ArchiveSize counts only the data bytes, while the CRC covers both the data and the registry,
    // and the trailer is appended after them uncompressed.
    trailer.ArchiveSize = static_cast<int32_t>(body.size());
    trailer.FileCount = fileCount;
    trailer.Version = 1;
    body.insert(body.end(), registry.begin(), registry.end());
    trailer.CRC = static_cast<int32_t>(crc32_z(0, body.data(), body.size()));
    const auto* raw = reinterpret_cast<const uint8_t*>(&trailer);
    body.insert(body.end(), raw, raw + sizeof trailer);
    WriteFile(path, body);
}

// Zeros that deflate to about a thousandth of their size.
Bytes ZeroBomb(size_t size) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes zeros(1 << 20), out;
    Bytes buffer(1 << 16);
    // Feeds the zeros 1 MiB at a time; for 1 GiB, offsets 0 to 1023 MiB pass whole blocks, and at
    // 1 GiB the last pass has 0 bytes left and only finishes the stream.
    for (size_t done = 0; done <= size; done += zeros.size()) {
        const bool last = done + zeros.size() > size;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(last ? size - done : zeros.size());
        int rc;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
        if (last) break;
    }
    deflateEnd(&z);
    return out;
}

// Declared first so that PeakKilobytesOfChild can call it before its definition.
std::pair<long, double> PeakKilobytesAndSecondsOfChild(const std::vector<std::string>& args);

long PeakKilobytesOfChild(const std::vector<std::string>& args) { return PeakKilobytesAndSecondsOfChild(args).first; }

std::pair<long, double> PeakKilobytesAndSecondsOfChild(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, which is why Run is given an absolute path; a failed exec
        // ends the child with 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the child's resource usage, whose ru_maxrss is the peak resident size of that
    // child alone.
    wait4(child, &status, 0, &usage);
    return {usage.ru_maxrss, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

void Run(const std::string& program, const std::string& command, const fs::path& dir, double scale) {
    if (command == "crc" || command == "all") {
        // The scale is in GiB: 1.0 gives 1024 << 20 bytes, written in 16 MiB pieces.
        const size_t size = static_cast<size_t>(1024.0 * scale) << 20;
        const fs::path path = dir / "crc.org";
        // The file is kept when its length already matches, so later runs skip regenerating it.
        if (!fs::exists(path) || fs::file_size(path) != size + 36) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            uLong crc = crc32(0, nullptr, 0);
            for (size_t done = 0; done < size; done += 1 << 24) {
                const Bytes piece = RandomBytes(1 << 24, static_cast<uint32_t>(done >> 24));
                crc = crc32_z(crc, piece.data(), piece.size());
                out.write(reinterpret_cast<const char*>(piece.data()), 1 << 24);
            }
            zlb::TZLBArchiveRec trailer{};
            // The trailer's CRC is the checksum of the data, so opening the file checks all of it.
            trailer.CRC = static_cast<int32_t>(crc);
            trailer.ArchiveSize = static_cast<int32_t>(size);
            trailer.Version = 1;
            out.write(reinterpret_cast<const char*>(&trailer), sizeof(trailer));
        }
        auto [ours, reference] = Race(
            3,
            [&] {
                zlb::TZLBArchive archive;
                archive.OpenArchive(U(path));
            },
            [&] {
                std::FILE* file = std::fopen(path.c_str(), "rb");
                Bytes buffer(1 << 20);
                uLong crc = crc32(0, nullptr, 0);
                while (size_t got = std::fread(buffer.data(), 1, buffer.size(), file))
                    crc = crc32_z(crc, buffer.data(), got);
                std::fclose(file);
                // Uses the checksum's value, so the reference loop's work is not discarded.
                if (crc == 1) std::puts("");
            });
        Report("OpenArchive checksum vs crc32_z", static_cast<double>(size), ours, reference, 0.9);
    }
    if (command == "images" || command == "all") {
        const auto files = MakeCorpus(dir / "images", 300 * scale, false);
        const double bytes = TotalSize(files);
        const fs::path archivePath = dir / "images.org";
        auto [ours, reference] = Race(
            1,
            [&] {
                // The archive is removed before each run, so every run starts from an empty one.
                fs::remove(archivePath);
                zlb::TZLBArchive archive;
                archive.CreateArchive(U(archivePath));
                std::vector<std::u16string> list;
                for (const auto& f : files)
                    list.push_back(U(f));
                archive.AddFiles(list);
            },
            [&] { BareDeflate(files, dir / "bare-deflate.out"); });
        Report("AddFiles of bitmaps vs deflate level 6", bytes, ours, reference, 0.9);
        {
            zlb::TZLBArchive archive;
            archive.OpenArchive(U(archivePath));
            // The first entry's stored bytes are compared with compress2 at level 6 on the same
            // file, which checks that the component and zlib produce the same output.
            const auto item = archive.Files(0);
            const Bytes all = ReadFile(archivePath);
            const Bytes content = ReadFile(files[0]);
            uLongf size = compressBound(static_cast<uLong>(content.size()));
            Bytes packed(size);
            compress2(packed.data(), &size, content.data(), static_cast<uLong>(content.size()), 6);
            packed.resize(size);
            const bool same = Bytes(all.begin() + item.start, all.begin() + item.start + item.csize) == packed;
            std::printf("%-44s %s\n", "entry bytes identical to zlib's", same ? "yes" : "NO");
        }
        // Opening (the checksum pass) is measured on its own above; this is ExtractAll.
        zlb::TZLBArchive opened;
        opened.OpenArchive(U(archivePath));
        std::vector<zlb::TZLBFileRec> items;
        for (int32_t i = 0; i < opened.FileCount(); ++i)
            items.push_back(opened.Files(i));
        // The archive is opened once, outside the timing, so ExtractAll is measured without the
        // opening pass.
        std::tie(ours, reference) = Race(
            5, [&] { opened.ExtractAll(U(dir / "x-ours")); }, [&] { BareInflate(archivePath, items, dir / "x-bare"); });
        Report("ExtractAll of bitmaps vs bare inflate", bytes, ours, reference, 0.9);
    }
    if (command == "photos" || command == "all") {
        const auto files = MakeCorpus(dir / "photos", 300 * scale, true);
        const double bytes = TotalSize(files);
        const fs::path archivePath = dir / "photos.org";
        if (!fs::exists(archivePath)) {
            zlb::TZLBArchive archive;
            archive.CreateArchive(U(archivePath));
            std::vector<std::u16string> list;
            for (const auto& f : files)
                list.push_back(U(f));
            archive.AddFiles(list);
        }
        zlb::TZLBArchive opened;
        opened.OpenArchive(U(archivePath));
        auto [ours, reference] = Race(
            5, [&] { opened.ExtractAll(U(dir / "p-ours")); },
            [&] {
                fs::create_directories(dir / "p-cp");
                // The cp command runs through the shell, which expands the wildcard.
                const std::string cmd = "cp " + (dir / "photos").string() + "/* " + (dir / "p-cp").string();
                if (std::system(cmd.c_str()) != 0) std::puts("cp failed");
            });
        Report("ExtractAll of stored photos vs cp", bytes, ours, reference, 0.8);
    }
    if (command == "many" || command == "all") {
        auto addMany = [&](int count) {
            const fs::path folder = dir / ("many" + std::to_string(count));
            fs::create_directories(folder);
            std::vector<std::u16string> list;
            for (int i = 0; i < count; ++i) {
                const fs::path f = folder / ("header" + std::to_string(i) + ".h");
                if (!fs::exists(f)) WriteFile(f, Bytes(200 + i % 300, static_cast<uint8_t>('a' + i % 26)));
                list.push_back(U(f));
            }
            double best = 1e30;
            for (int run = 0; run < 2; ++run) {
                fs::remove(dir / "many.org");
                zlb::TZLBArchive archive;
                archive.CreateArchive(U(dir / "many.org"));
                // A fresh copy of the list is given to each run.
                auto copy = list;
                best = std::min(best, Seconds([&] { archive.AddFiles(copy); }));
            }
            return best;
        };
        const int small = static_cast<int>(5000 * scale), large = static_cast<int>(20000 * scale);
        const double tSmall = addMany(small), tLarge = addMany(large);
        // Cost per file at the small count divided by cost per file at the large count: 200 us
        // against 250 us gives 0.80, which passes; a value below 1 means the larger count cost
        // more per file.
        const double ratio = (tSmall / small) / (tLarge / large);
        std::printf("%-44s %8.1f us/file at %d vs %8.1f us/file at %d  ratio %.2f (linear is 1; needs >= 0.70) %s\n",
                    "AddFiles cost per file, small files", tSmall / small * 1e6, small, tLarge / large * 1e6, large,
                    ratio, ratio >= 0.7 ? "ok" : "BELOW");
    }
    if (command == "bounds" || command == "all") {
        struct Case {
            const char* what;
            Bytes data;
            int32_t osize;
            uint8_t status;
            int32_t fileCount;
            bool compressedRegistry;
        };
        // Built once and shared by both cases that use it.
        const Bytes bomb = ZeroBomb(size_t{1} << 30);
        const Case cases[] = {
            {"FileCount 0x7FFFFFFF, compressed registry", {}, 0, 1, 0x7FFFFFFF, true},
            {"FileCount 0x7FFFFFFF, plain registry", {}, 0, 1, 0x7FFFFFFF, false},
            {"osize 0x7FFFFFFF over 10 stored bytes", Bytes(10, 'x'), 0x7FFFFFFF, 1, 1, true},
            {"osize 0x7FFFFFFF over a short zlib stream", Bytes{0x78, 0x9C, 0x4B, 0x04, 0x00}, 0x7FFFFFFF, 0, 1, true},
            {"1 GiB of zeros inflated, osize 4096", bomb, 4096, 0, 1, true},
            {"1 GiB of zeros inflated, osize 1 GiB", bomb, 1 << 30, 0, 1, true},
        };
        for (const auto& c : cases) {
            const fs::path path = dir / "hostile.org";
            WriteHostile(path, c.data, c.osize, c.status, c.fileCount, c.compressedRegistry);
            fs::remove_all(dir / "hostile-out");
            // Each hostile archive is extracted in its own child process, so its peak memory is
            // measured on its own and a failure in it does not end the bench.
            const auto [peak, seconds] = PeakKilobytesAndSecondsOfChild(
                {program, "child-extract", path.string(), (dir / "hostile-out").string()});
            std::printf("%-44s %8.1f MiB peak %8.2f s\n", c.what, peak / 1024.0, seconds);
        }
    }
    if (command == "memory" || command == "all") {
        const size_t size = static_cast<size_t>(1024.0 * scale) << 20;
        const fs::path big = dir / "big.bmp";
        // The picture is repeated until the file reaches the wanted size, and the last piece is
        // cut short.
        if (!fs::exists(big) || fs::file_size(big) != size) {
            std::ofstream out(big, std::ios::binary | std::ios::trunc);
            const Bytes picture = Bitmap(2048, 1024, 7);
            for (size_t done = 0; done < size; done += picture.size())
                out.write(reinterpret_cast<const char*>(picture.data()),
                          static_cast<std::streamsize>(std::min(picture.size(), size - done)));
        }
        fs::remove(dir / "big.org");
        const long addPeak = PeakKilobytesOfChild({program, "child-add", (dir / "big.org").string(), big.string()});
        const long extractPeak =
            PeakKilobytesOfChild({program, "child-extract", (dir / "big.org").string(), (dir / "big-out").string()});
        // The largest entry that is decoded in one piece: its whole content and data are in
        // memory at once, the most extraction ever holds.
        const int32_t wholeSize = zlb::TWholeEntryInflater::kLargestContent;
        Bytes whole = RandomBytes(static_cast<size_t>(wholeSize), 3);
        // Positions 3 to 7 of every 8 bytes are zeroed, so five-eighths of the content is zero.
        for (size_t at = 0; at < whole.size(); ++at)
            if (at % 8 >= 3) whole[at] = 0; // compresses to well under half
        WriteFile(dir / "whole.bin", whole);
        fs::remove(dir / "whole.org");
        PeakKilobytesOfChild({program, "child-add", (dir / "whole.org").string(), (dir / "whole.bin").string()});
        fs::remove_all(dir / "whole-out");
        const long wholePeak = PeakKilobytesOfChild(
            {program, "child-extract", (dir / "whole.org").string(), (dir / "whole-out").string()});
        // ExtractAll on every thread: entries of every size up to that one, so that each
        // thread meets the largest it decodes whole.
        fs::remove_all(dir / "sizes");
        fs::create_directories(dir / "sizes");
        // Sizes start at 512 KiB and step by 256 KiB up to the largest size decoded whole, each
        // cut from the same content.
        for (int32_t size = 1 << 19; size <= wholeSize; size += 1 << 18)
            WriteFile(dir / "sizes" / (std::to_string(size) + ".bin"), Bytes(whole.begin(), whole.begin() + size));
        fs::remove(dir / "sizes.org");
        // child-add is given the folder, so every file in it becomes an entry.
        PeakKilobytesOfChild({program, "child-add", (dir / "sizes.org").string(), (dir / "sizes").string()});
        fs::remove_all(dir / "sizes-out");
        const long sizesPeak = PeakKilobytesOfChild(
            {program, "child-extract", (dir / "sizes.org").string(), (dir / "sizes-out").string()});
        std::printf("%-44s %8.1f MiB of 64 MiB  ratio %.2f %s\n", "peak memory, AddFiles of a 1 GiB file",
                    addPeak / 1024.0, addPeak / 1024.0 / 64, addPeak < 64 * 1024 ? "ok" : "ABOVE");
        std::printf("%-44s %8.1f MiB of 16 MiB  ratio %.2f %s\n", "peak memory, extracting a 1 GiB entry",
                    extractPeak / 1024.0, extractPeak / 1024.0 / 16, extractPeak < 16 * 1024 ? "ok" : "ABOVE");
        std::printf("%-44s %8.1f MiB of 16 MiB  ratio %.2f %s\n", "peak memory, the largest entry decoded whole",
                    wholePeak / 1024.0, wholePeak / 1024.0 / 16, wholePeak < 16 * 1024 ? "ok" : "ABOVE");
        std::printf("%-44s %8.1f MiB of 16 MiB  ratio %.2f %s\n", "peak memory, ExtractAll of entries up to that",
                    sizesPeak / 1024.0, sizesPeak / 1024.0 / 16, sizesPeak < 16 * 1024 ? "ok" : "ABOVE");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "child-add") {
        zlb::TZLBArchive archive;
        archive.CreateArchive(U(argv[2]));
        std::vector<std::u16string> list;
        if (fs::is_directory(argv[3])) {
            for (const auto& file : fs::directory_iterator(argv[3]))
                list.push_back(U(file.path()));
        } else {
            list.push_back(U(argv[3]));
        }
        const auto wanted = static_cast<int32_t>(list.size());
        archive.AddFiles(list);
        // The exit status is 0 only if the archive ended with as many entries as files were
        // listed.
        return archive.FileCount() == wanted ? 0 : 1;
    }
    if (argc >= 4 && std::string(argv[1]) == "child-extract") {
        try {
            zlb::TZLBArchive archive;
            archive.OpenArchive(U(argv[2]));
            archive.ExtractAll(U(argv[3]));
        } catch (const zlb::Exception&) {
            return 1; // hostile input may be refused; the figure is what it cost
        }
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s all|crc|images|photos|many|bounds|memory FOLDER [SCALE]\n", argv[0]);
        return 2;
    }
    // A scale given as the third argument shrinks or grows every corpus; 1.0 is the default.
    const double scale = argc >= 4 ? std::stod(argv[3]) : 1.0;
    fs::create_directories(argv[2]);
    // The absolute path to the program lets the child processes start it again with execv.
    Run(fs::absolute(argv[0]).string(), argv[1], argv[2], scale);
    return 0;
}
