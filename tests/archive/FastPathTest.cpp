// Large entries are decoded by a faster inflater when nobody watches their blocks, and
// TestEntries checks entries on several threads: both must end exactly as zlib's stream
// does, damaged entries included.
#include "TestSupport.h"

namespace zlb::test {
namespace {

struct Variant {
    const char* what;
    bool damaged; // as extraction sees it
    std::function<void(Bytes& data, TZLBFileRec& item)> damage;
};

// One large entry (beyond the whole-entry inflater) per variant, after a small sound one.
Bytes ArchiveWith(const Variant& variant, const Bytes& content) {
    const Bytes small = CompressibleBytes(3000, 7);
    const Bytes smallData = Deflate(small);
    Bytes data = Deflate(content);
    TZLBFileRec item = Record("", "large", static_cast<int32_t>(smallData.size()), content, data, fsCompressed);
    variant.damage(data, item);
    Bytes body = smallData;
    body.insert(body.end(), data.begin(), data.end());
    return WithRecords(body, {Record("", "small", 0, small, smallData, fsCompressed), item});
}

const Bytes& LargeContent() {
    static const Bytes content = [] {
        Bytes bytes = CompressibleBytes(9 << 20, 3);
        const Bytes noise = RandomBytes(1 << 20, 4); // some stored blocks among the coded ones
        std::copy(noise.begin(), noise.end(), bytes.begin() + (4 << 20));
        return bytes;
    }();
    return content;
}

const Variant kVariants[] = {
    {"sound", false, [](Bytes&, TZLBFileRec&) {}},
    {"Adler-32 damaged", true, [](Bytes& data, TZLBFileRec&) { data.back() ^= 0x5A; }},
    {"byte damaged in the middle", true, [](Bytes& data, TZLBFileRec&) { data[data.size() / 2] ^= 0x10; }},
    {"header damaged", true, [](Bytes& data, TZLBFileRec&) { data[1] ^= 0x01; }},
    {"csize cut short (the stream reads on past it)", false, [](Bytes&, TZLBFileRec& item) { item.csize /= 2; }},
    {"size smaller than the stream", false,
     [](Bytes&, TZLBFileRec& item) {
         item.osize -= 1000;
         item.CRC = static_cast<int32_t>(Crc(Bytes(LargeContent().begin(), LargeContent().end() - 1000)));
     }},
    {"size larger than the stream", true, [](Bytes&, TZLBFileRec& item) { item.osize += 1000; }},
    {"wrong CRC", true, [](Bytes&, TZLBFileRec& item) { item.CRC ^= 1; }},
    {"marked stored", true, [](Bytes&, TZLBFileRec& item) { item.Status = fsStored; }},
};

class FastPath : public TempDirTest {
  protected:
    // ExtractAll into `folder`; with a progress handler every block is watched, which keeps
    // every entry on zlib's stream.
    std::string ExtractAll(const std::string& folder, bool watched, bool checkCrc) {
        TZLBArchive archive;
        EXPECT_TRUE(archive.OpenArchive(UPath("a.org")));
        archive.SetCheckCRC(checkCrc);
        if (watched) archive.SetOnProgress([](const std::u16string&, int32_t) {});
        return MessageOf([&] { archive.ExtractAll(UPath(folder)); });
    }
};

TEST_F(FastPath, LargeEntriesLeaveWhatZlibLeaves) {
    for (const auto& variant : kVariants) {
        WriteAll(Path("a.org"), ArchiveWith(variant, LargeContent()));
        for (const bool checkCrc : {false, true}) {
            fs::remove_all(Path("fast"));
            fs::remove_all(Path("zlib"));
            const std::string fast = ExtractAll("fast", false, checkCrc);
            const std::string zlib = ExtractAll("zlib", true, checkCrc);
            EXPECT_EQ(fast, zlib) << variant.what;
            EXPECT_EQ(fs::exists(Path("fast/large")), fs::exists(Path("zlib/large"))) << variant.what;
            if (fs::exists(Path("zlib/large"))) {
                EXPECT_TRUE(ReadAll(Path("fast/large")) == ReadAll(Path("zlib/large"))) << variant.what;
            }
        }
    }
    // A sound large entry comes out whole when nobody watches.
    WriteAll(Path("a.org"), ArchiveWith(kVariants[0], LargeContent()));
    EXPECT_EQ(ExtractAll("fast", false, true), "");
    EXPECT_TRUE(ReadAll(Path("fast/large")) == LargeContent());
}

// What extracting each entry into a stream says about it: the reference for TestEntries.
std::vector<std::pair<int32_t, std::string>> ProblemsByExtraction(TZLBArchive& archive) {
    std::vector<std::pair<int32_t, std::string>> problems;
    for (int32_t i = 0; i < archive.FileCount(); ++i) {
        TMemoryStream out;
        std::string problem = MessageOf([&] { archive.ExtractStreamByIndex(out, i); });
        const TZLBFileRec item = archive.Files(i);
        if (problem.empty() && (static_cast<int64_t>(out.Bytes().size()) != std::max(item.osize, 0) ||
                                Crc(out.Bytes()) != static_cast<uint32_t>(item.CRC)))
            problem = "File (" + std::to_string(i) + ") failed CRC check";
        if (!problem.empty()) problems.emplace_back(i, problem);
    }
    return problems;
}

TEST_F(FastPath, TestEntriesSaysWhatExtractionSays) {
    for (const auto& variant : kVariants) {
        WriteAll(Path("a.org"), ArchiveWith(variant, LargeContent()));
        TZLBArchive archive;
        ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
        std::vector<std::pair<int32_t, std::string>> reported;
        const int32_t damaged = archive.TestEntries(
            [&](int32_t index, const std::string& message) { reported.emplace_back(index, message); });
        EXPECT_EQ(reported, ProblemsByExtraction(archive)) << variant.what;
        EXPECT_EQ(damaged, static_cast<int32_t>(reported.size()));
        EXPECT_EQ(!reported.empty(), variant.damaged) << variant.what;
    }
}

TEST_F(FastPath, TestEntriesOverManyEntriesReportsInIndexOrder) {
    std::vector<Entry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back({"\\d\\", "e" + std::to_string(i), CompressibleBytes(100 + i * 37, i), i % 3 != 0});
    Bytes bytes = BuildArchive(entries, true);
    WriteAll(Path("a.org"), bytes);
    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    // Three entries get a flipped data byte, and the trailer a checksum that fits again.
    std::vector<int32_t> victims = {5, 77, 150};
    for (const int32_t victim : victims) bytes[static_cast<size_t>(archive.Files(victim).start) + 3] ^= 0xFF;
    const Bytes trailerFixed = [&] {
        Bytes body(bytes.begin(), bytes.end() - sizeof(TZLBArchiveRec));
        return WithTrailer(body, TrailerOf(bytes));
    }();
    WriteAll(Path("a.org"), trailerFixed);
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    std::vector<int32_t> reported;
    ProgressLog log;
    log.Attach(archive);
    archive.TestEntries([&](int32_t index, const std::string&) { reported.push_back(index); });
    EXPECT_EQ(reported, victims);
    ASSERT_EQ(log.calls.size(), 200u);
    EXPECT_EQ(log.calls.front(), std::make_pair(std::string("Testing e0"), 0));
    EXPECT_EQ(log.calls.back(), std::make_pair(std::string("Testing e199"), 100));
}

TEST_F(FastPath, TestEntriesNeedsAnOpenArchive) {
    TZLBArchive archive;
    EXPECT_EQ(MessageOf([&] { archive.TestEntries(nullptr); }), Messages::NoArchiveOpen);
}

} // namespace
} // namespace zlb::test
