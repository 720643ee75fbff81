// Large entries are decoded by a faster inflater when nobody watches their blocks, and
// TestEntries checks entries on several threads: both must end exactly as zlib's stream
// does, damaged entries included.
#include "TestSupport.h"

#include <map>

namespace zlb::test {
namespace {

// One way of spoiling the large entry: `damage` edits either its compressed bytes or its record
// before the archive is assembled, and `damaged` is what TestEntriesSaysWhatExtractionSays expects
// TestEntries to report for it.
struct Variant {
    const char* what;
    bool damaged; // as extraction sees it
    std::function<void(Bytes& data, TZLBFileRec& item)> damage;
};

// One large entry (beyond the whole-entry inflater) per variant, after a small sound one.
Bytes ArchiveWith(const Variant& variant, const Bytes& content) {
    // The small entry sits first at offset 0, so the large entry's start is smallData.size(); seed
    // 7 keeps the small entry identical across variants.
    const Bytes small = CompressibleBytes(3000, 7);
    const Bytes smallData = Deflate(small);
    Bytes data = Deflate(content);
    TZLBFileRec item = Record("", "large", static_cast<int32_t>(smallData.size()), content, data, fsCompressed);
    // The record was made from the sound stream, so after a byte is flipped its size and CRC
    // fields no longer agree with the data; record-only variants change those fields instead.
    variant.damage(data, item);
    Bytes body = smallData;
    body.insert(body.end(), data.begin(), data.end());
    // The small record comes first, so it is index 0 and the large entry is index 1.
    return WithRecords(body, {Record("", "small", 0, small, smallData, fsCompressed), item});
}

// Built once and shared by every variant and test: 9 << 20 = 9,437,184 compressible bytes, with 1
// << 20 random bytes copied over offsets 4 MiB to 5 MiB.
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
         // The size is lowered by 1000 and the CRC recomputed over the first osize bytes. The
         // record is then consistent with output that stops at osize, so extraction reports
         // nothing and `damaged` is false.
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
        // A fresh archive per call keeps the two runs from sharing any state.
        TZLBArchive archive;
        EXPECT_TRUE(archive.OpenArchive(UPath("a.org")));
        archive.SetCheckCRC(checkCrc);
        // The handler does nothing; what matters is that one is set.
        if (watched) archive.SetOnProgress([](const std::u16string&, int32_t) {});
        // Returns the text of whatever extraction raised. The sound check at the end expects "",
        // so a clean run gives an empty string.
        return MessageOf([&] { archive.ExtractAll(UPath(folder)); });
    }
};

TEST_F(FastPath, LargeEntriesLeaveWhatZlibLeaves) {
    for (const auto& variant : kVariants) {
        WriteAll(Path("a.org"), ArchiveWith(variant, LargeContent()));
        for (const bool checkCrc : {false, true}) {
            // Both folders are cleared before each run, so output left by the previous variant or
            // CRC setting cannot make the exists checks agree by accident.
            fs::remove_all(Path("fast"));
            fs::remove_all(Path("zlib"));
            const std::string fast = ExtractAll("fast", false, checkCrc);
            const std::string zlib = ExtractAll("zlib", true, checkCrc);
            EXPECT_EQ(fast, zlib) << variant.what;
            // Whether the large file is left behind must match as well as the message, since
            // damaged variants may leave a partial file or none.
            EXPECT_EQ(fs::exists(Path("fast/large")), fs::exists(Path("zlib/large"))) << variant.what;
            if (fs::exists(Path("zlib/large"))) {
                // Contents are compared only when the zlib path left a file to compare against.
                EXPECT_TRUE(ReadAll(Path("fast/large")) == ReadAll(Path("zlib/large"))) << variant.what;
            }
        }
    }
    // A sound large entry comes out whole when nobody watches.
    WriteAll(Path("a.org"), ArchiveWith(kVariants[0], LargeContent()));
    // The sound variant gives no message with CRC checking on, and the fast path writes the
    // content byte for byte.
    EXPECT_EQ(ExtractAll("fast", false, true), "");
    EXPECT_TRUE(ReadAll(Path("fast/large")) == LargeContent());
}

// What extracting each entry into a stream says about it: the reference for TestEntries.
std::vector<std::pair<int32_t, std::string>> ProblemsByExtraction(TZLBArchive& archive) {
    std::vector<std::pair<int32_t, std::string>> problems;
    for (int32_t i = 0; i < archive.FileCount(); ++i) {
        TMemoryStream out;
        // Each entry is decoded on its own into memory, so a failure in one entry cannot hide
        // another.
        std::string problem = MessageOf([&] { archive.ExtractStreamByIndex(out, i); });
        const TZLBFileRec item = archive.Files(i);
        // An extraction that raises nothing still counts as a problem when its length differs from
        // osize (negative sizes count as 0) or its CRC differs. The text must equal what
        // TestEntries reports, because the pairs are compared exactly.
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
        // TestEntries returns how many entries it found damaged and passes each one to the
        // callback.
        const int32_t damaged = archive.TestEntries(
            [&](int32_t index, const std::string& message) { reported.emplace_back(index, message); });
        // Indices, messages and their order must all match the one-by-one reference.
        EXPECT_EQ(reported, ProblemsByExtraction(archive)) << variant.what;
        EXPECT_EQ(damaged, static_cast<int32_t>(reported.size()));
        // Sound, cut-csize and smaller-size variants report nothing; every other variant reports
        // at least one entry.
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
    // Opened once only to read each victim's start offset in the sound bytes.
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    // Three entries get a flipped data byte, and the trailer a checksum that fits again.
    std::vector<int32_t> victims = {5, 77, 150};
    for (const int32_t victim : victims)
        bytes[static_cast<size_t>(archive.Files(victim).start) + 3] ^= 0xFF;
    const Bytes trailerFixed = [&] {
        Bytes body(bytes.begin(), bytes.end() - sizeof(TZLBArchiveRec));
        return WithTrailer(body, TrailerOf(bytes));
    }();
    WriteAll(Path("a.org"), trailerFixed);
    // Reopened because the file on disk has changed.
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    std::vector<int32_t> reported;
    ProgressLog log;
    log.Attach(archive);
    archive.TestEntries([&](int32_t index, const std::string&) { reported.push_back(index); });
    // Entries are checked on several threads, yet the callback must see the victims in ascending
    // index order.
    EXPECT_EQ(reported, victims);
    // One progress call per entry, with the first at 0 percent and the last at 100.
    ASSERT_EQ(log.calls.size(), 200u);
    EXPECT_EQ(log.calls.front(), std::make_pair(std::string("Testing e0"), 0));
    EXPECT_EQ(log.calls.back(), std::make_pair(std::string("Testing e199"), 100));
}

TEST_F(FastPath, TestEntriesNeedsAnOpenArchive) {
    TZLBArchive archive;
    // The open-archive check comes before the callback is used, so even a null callback gets
    // NoArchiveOpen.
    EXPECT_EQ(MessageOf([&] { archive.TestEntries(nullptr); }), Messages::NoArchiveOpen);
}

} // namespace
} // namespace zlb::test

namespace zlb::test {
namespace {

// ExtractAll without a progress handler decodes entries on several threads; with one, one
// after the other. Everything a caller can see must be the same.
struct Outcome {
    std::string message;
    std::vector<std::string> events; // questions and announcements, in order
    std::map<std::string, Bytes> tree;
    // Defaulted equality compares the message, the event list in order, and the whole tree.
    bool operator==(const Outcome&) const = default;
};

// Maps each path under `root`, relative and in UTF-8, to its bytes. Folders map to the text
// "<folder>", so an extra empty folder also counts as a difference. A missing root gives an empty
// map.
std::map<std::string, Bytes> TreeOf(const fs::path& root) {
    std::map<std::string, Bytes> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root))
        tree[Utf8(fs::relative(item.path(), root))] = item.is_directory() ? Text("<folder>") : ReadAll(item.path());
    return tree;
}

class SideBySide : public TempDirTest {
  protected:
    // `prepare` fills the destination first; `stopAt` makes the announcement of that entry raise.
    Outcome Extract(bool watched, bool withPath, bool checkCrc, const std::function<void(const fs::path&)>& prepare,
                    int stopAt = -1) {
        const fs::path destination = Path("out"); // announcements carry its name
        // Every run starts from an empty destination, so the two runs compared see the same
        // starting files.
        fs::remove_all(destination);
        fs::create_directories(destination);
        if (prepare) prepare(destination);
        Outcome outcome;
        TZLBArchive archive;
        EXPECT_TRUE(archive.OpenArchive(UPath("a.org")));
        archive.SetExtractWithPath(withPath);
        archive.SetCheckCRC(checkCrc);
        if (watched) archive.SetOnProgress([](const std::u16string&, int32_t) {});
        // Each replace question is logged. Only a file named "keep" is refused, so the prepared
        // a/keep keeps the text "mine".
        archive.SetOnReplaceFile([&](const std::u16string& name, bool& replace) {
            outcome.events.push_back("replace? " + ToUtf8(NamePart(name)));
            replace = NamePart(name) != u"keep";
        });
        int announced = 0;
        archive.SetOnFileExtracted([&](const std::u16string& name) {
            outcome.events.push_back("done " + ToUtf8(NamePart(name)));
            // The counter starts at 0, so stopAt 9 raises on the tenth announcement; -1 never
            // matches.
            if (announced++ == stopAt) throw std::runtime_error("stop");
        });
        try {
            archive.ExtractAll(U(destination));
        } catch (const std::exception& error) {
            outcome.message = error.what();
        }
        outcome.tree = TreeOf(destination);
        return outcome;
    }
};

std::vector<Entry> ManyEntries() {
    std::vector<Entry> entries;
    for (int i = 0; i < 40; ++i) {
        // Entries 0–14 go in \a\, 15–29 in \b\, and 30–39 in \a\c\.
        const std::string folder = i < 15 ? "\\a\\" : i < 30 ? "\\b\\" : "\\a\\c\\";
        // Every seventh entry (0, 7, 14, 21, 28, 35) is 3 MiB plus i bytes; the rest are 500 +
        // 300·i bytes.
        const size_t size = i % 7 == 0 ? (3u << 20) + static_cast<size_t>(i) : 500 + static_cast<size_t>(i) * 300;
        entries.push_back({folder, "f" + std::to_string(i), CompressibleBytes(size, i), i % 4 != 3});
    }
    entries.push_back({"\\a\\", "keep", Text("from the archive")});
    // f16 is entry 16, which is already in \b\, so this puts two entries with the same folder and
    // name in the archive.
    entries.push_back({"\\b\\", "f16", Text("a second f16")}); // the same name again
    return entries;
}

TEST_F(SideBySide, ExtractAllSeesTheSameAsOneEntryAfterTheOther) {
    const Bytes sound = BuildArchive(ManyEntries());
    Bytes damaged = sound;
    {
        TZLBArchive archive;
        WriteAll(Path("a.org"), sound);
        ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
        // Entry 21 is one of the 3 MiB entries. Byte 40 of its data is inverted in the copy, whose
        // layout matches the sound archive.
        damaged[static_cast<size_t>(archive.Files(21).start) + 40] ^= 0xFF; // entry 21 decodes wrong
        damaged = WithTrailer(Bytes(damaged.begin(), damaged.end() - sizeof(TZLBArchiveRec)), TrailerOf(damaged));
    }
    // a/keep and b/f20 meet archive entries when paths are kept. f3 at the top only meets the
    // archive's f3 when everything goes into one folder.
    auto existing = [](const fs::path& destination) {
        WriteAll(destination / "a" / "keep", Text("mine"));
        WriteAll(destination / "b" / "f20", Text("old f20"));
        WriteAll(destination / "f3", Text("old f3"));
    };
    struct Case {
        const char* what;
        const Bytes* archive;
        bool withPath, checkCrc;
        std::function<void(const fs::path&)> prepare;
        int stopAt;
    };
    const Case cases[] = {
        {"sound, with paths", &sound, true, false, nullptr, -1},
        {"sound, one folder", &sound, false, true, nullptr, -1},
        {"existing files", &sound, true, false, existing, -1},
        {"existing files, one folder", &sound, false, false, existing, -1},
        {"damaged entry", &damaged, true, false, nullptr, -1},
        {"damaged entry, CRC checked", &damaged, true, true, existing, -1},
        {"announcement raises", &sound, true, false, nullptr, 9},
    };
    for (const auto& c : cases) {
        WriteAll(Path("a.org"), *c.archive);
        // The watched run decodes one entry after the other and is the reference; the unwatched
        // run decodes side by side.
        const Outcome oneByOne = Extract(true, c.withPath, c.checkCrc, c.prepare, c.stopAt);
        const Outcome sideBySide = Extract(false, c.withPath, c.checkCrc, c.prepare, c.stopAt);
        EXPECT_EQ(sideBySide.message, oneByOne.message) << c.what;
        EXPECT_EQ(sideBySide.events, oneByOne.events) << c.what;
        EXPECT_TRUE(sideBySide.tree == oneByOne.tree) << c.what;
        // Only the sound archive with no raising announcement may finish without a message; the
        // damaged entry raises even with CRC checking off.
        EXPECT_EQ(oneByOne.message.empty(), c.archive == &sound && c.stopAt < 0) << c.what;
    }
}

} // namespace
} // namespace zlb::test
