// Shared pieces of the component's tests: a fresh folder per test (also the temporary
// folder the component uses), file helpers and archives built in code.
#pragma once

#include "Text.h"
#include "ZLIBArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zlb::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
inline std::u16string U(const std::string& utf8) { return FromUtf8(utf8); }
inline std::u16string U(const fs::path& path) { return FromUtf8(Utf8(path)); }

// Marks a test about POSIX alone (links, owners, O_NOFOLLOW, processes): skipped on Windows.
#ifdef _WIN32
#define SKIP_UNLESS_POSIX(what) GTEST_SKIP() << "about POSIX: " << (what)
#else
#define SKIP_UNLESS_POSIX(what) static_cast<void>(what)
#endif

inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str()); // an empty value removes the variable
#else
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
#endif
}
inline std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes RandomBytes(size_t size, uint32_t seed = 1) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Text-like bytes that deflate shrinks well.
inline Bytes CompressibleBytes(size_t size, uint32_t seed = 1) {
    static const char* words[] = {"bild ", "original ", "pixel ", "rad ", "kolumn ", "färg "};
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const std::string word = words[random() % 6];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

inline uint32_t Crc(const Bytes& bytes) { return static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size())); }

inline std::string Name(const TShortString& text) { return ToUtf8(FromAnsi(text)); }

inline TZLBArchiveRec TrailerOf(const Bytes& archive) {
    TZLBArchiveRec trailer{};
    std::memcpy(&trailer, archive.data() + archive.size() - sizeof(trailer), sizeof(trailer));
    return trailer;
}

// Writes a correct trailer (its CRC over `body`) after `body`.
inline Bytes WithTrailer(Bytes body, TZLBArchiveRec trailer) {
    trailer.CRC = static_cast<int32_t>(Crc(body));
    const auto* raw = reinterpret_cast<const uint8_t*>(&trailer);
    body.insert(body.end(), raw, raw + sizeof(trailer));
    return body;
}

inline TZLBFileRec Record(const std::string& path, const std::string& name, int32_t start, const Bytes& content,
                          const Bytes& data, uint8_t status) {
    TZLBFileRec item{};
    ToAnsi(FromUtf8(name), item.name);
    ToAnsi(FromUtf8(path), item.path);
    item.osize = static_cast<int32_t>(content.size());
    item.csize = static_cast<int32_t>(data.size());
    item.start = start;
    item.CRC = static_cast<int32_t>(Crc(content));
    item.Status = status;
    return item;
}

// An archive of hand-made records (a plain registry) over the data region `data`.
inline Bytes WithRecords(Bytes data, const std::vector<TZLBFileRec>& records) {
    TZLBArchiveRec trailer{};
    trailer.ArchiveSize = static_cast<int32_t>(data.size());
    trailer.FileCount = static_cast<int32_t>(records.size());
    const auto* raw = reinterpret_cast<const uint8_t*>(records.data());
    data.insert(data.end(), raw, raw + records.size() * sizeof(TZLBFileRec));
    return WithTrailer(data, trailer);
}

inline Bytes Deflate(const Bytes& content, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level);
    out.resize(size);
    return out;
}

struct Entry {
    std::string path; // stored folder, e.g. "\\data\\"
    std::string name;
    Bytes content;
    bool compress = true;
};

// An archive built byte by byte, without the component: the fixture for reading tests.
inline Bytes BuildArchive(const std::vector<Entry>& entries, bool compressedRegistry = true) {
    Bytes body;
    std::vector<TZLBFileRec> records;
    for (const auto& entry : entries) {
        const Bytes data = entry.compress ? Deflate(entry.content) : entry.content;
        records.push_back(Record(entry.path, entry.name, static_cast<int32_t>(body.size()), entry.content, data,
                                 entry.compress ? fsCompressed : fsStored));
        body.insert(body.end(), data.begin(), data.end());
    }
    TZLBArchiveRec trailer{};
    trailer.ArchiveSize = static_cast<int32_t>(body.size());
    trailer.FileCount = static_cast<int32_t>(records.size());
    trailer.Version = 1;
    Bytes registry(records.size() * sizeof(TZLBFileRec));
    if (!records.empty()) std::memcpy(registry.data(), records.data(), registry.size());
    if (compressedRegistry) {
        registry = Deflate(registry);
        trailer.CompressedRegistry = 1;
        trailer.RegistrySize = static_cast<int32_t>(registry.size());
    }
    body.insert(body.end(), registry.begin(), registry.end());
    return WithTrailer(body, trailer);
}

// Every OnProgress call, in order.
struct ProgressLog {
    std::vector<std::pair<std::string, int32_t>> calls;
    void Attach(TZLBArchive& archive) {
        archive.SetOnProgress(
            [this](const std::u16string& msg, int32_t percent) { calls.emplace_back(ToUtf8(msg), percent); });
    }
};

inline long ProcessId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return ::getpid();
#endif
}

// A fresh folder per test that is also the component's temporary folder ($TMPDIR), so that
// a test sees every temporary file the component leaves.
class TempDirTest : public ::testing::Test {
  public:
    void SetUp() override {
        const char* base = std::getenv("ZLB_TEST_ROOT");
        root_ = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                ("zlbtest-" + std::to_string(ProcessId()) + "-" + std::to_string(counter_++));
        RemoveTree(root_); // left by an earlier process with the same id
        fs::create_directories(root_ / "tmp");
        for (const char* variable : kTempVariables) {
            saved_.push_back(Environment(variable));
            SetEnvironment(variable, Utf8(root_ / "tmp"));
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            SetEnvironment(kTempVariables[i], saved_[i]);
        RemoveTree(root_);
    }
    // Names are UTF-8, on Windows too.
    fs::path Path(const std::string& relative) const {
        return root_ / fs::path(std::u8string(relative.begin(), relative.end()));
    }
    std::u16string UPath(const std::string& relative) const { return U(Path(relative)); }
    // Files the component left in its temporary folder.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root_ / "tmp"))
            names.push_back(Utf8(item.path().filename()));
        return names;
    }
    // Writes `entries` as an archive file and opens it.
    void OpenBuilt(TZLBArchive& archive, const std::string& name, const std::vector<Entry>& entries) {
        WriteAll(Path(name), BuildArchive(entries));
        ASSERT_TRUE(archive.OpenArchive(UPath(name)));
    }

    fs::path root_;

  protected:
    // Read-only files and folders that tests made are removed too (Windows refuses to
    // delete a read-only file).
    static void RemoveTree(const fs::path& root) {
        std::error_code ignored;
        if (!fs::exists(root, ignored)) return;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            if (!it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
    // Where the system looks for the temporary folder.
#ifdef _WIN32
    static constexpr const char* kTempVariables[] = {"TMP", "TEMP"};
#else
    static constexpr const char* kTempVariables[] = {"TMPDIR"};
#endif
    std::vector<std::string> saved_;
    static inline int counter_ = 0;
};

// Runs `action` and returns the message of the zlb::Exception it raised ("" when none).
template <typename Action> std::string MessageOf(Action&& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "";
}

} // namespace zlb::test
