/*
 * Tests extraction from TZLBArchive to files and streams, and IsSafeEntry, which decides whether a
 * stored path and name may be written below a destination. Fixtures build archives with OpenBuilt,
 * or assemble raw bytes with Deflate, Record, WithRecords and WithTrailer to plant wrong CRCs,
 * damaged or short zlib data, and out-of-range sizes. The tests fix message texts, the order of
 * progress reports and extraction events, the rule for replacing existing files, and the folder
 * rules of ExtractAll, ExtractFileByName and ExtractFileByIndex. They also cover refusing names,
 * links and folders that lead outside the destination.
 */
#include "Internal.h"
#include "TestSupport.h"

namespace zlb::test {
namespace {

class Extraction : public TempDirTest {
  protected:
    // Builds the expected output path below the temporary out folder.
    std::string Out(const std::string& name) const { return Path("out").string() + "/" + name; }
};

TEST_F(Extraction, ExtractAllWritesEveryEntryAndAnnouncesItAfterClosing) {
    const Bytes packed = CompressibleBytes(30000), raw = RandomBytes(5000);
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"\\data\\", "packed.txt", packed}, {"", "raw.bin", raw, false}});
    std::vector<std::string> announced;
    archive.SetOnFileExtracted([&](const std::u16string& name) {
        // The file is closed by now: another exclusive open succeeds.
        EXPECT_NO_THROW(
            TFileStream(U(Out(ToUtf8(NamePart(name)))), TFileMode::fmOpenReadWrite, TFileShare::shExclusive));
        announced.push_back(ToUtf8(name));
    });
    ProgressLog log;
    log.Attach(archive);
    archive.ExtractAll(UPath("out/"));
    EXPECT_EQ(ReadAll(Out("packed.txt")), packed); // stored paths are not used by default
    EXPECT_EQ(ReadAll(Out("raw.bin")), raw);
    // Events come in entry order and carry the full target name.
    EXPECT_EQ(announced, (std::vector<std::string>{Out("packed.txt"), Out("raw.bin")}));
    // The last report names the archive at 0 percent.
    EXPECT_EQ(log.calls.back(), std::make_pair(Path("a.org").string(), 0));
}

TEST_F(Extraction, TenThousandBytesAreThreeBlocks) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "big.bin", RandomBytes(10000)}});
    ProgressLog log;
    log.Attach(archive);
    archive.ExtractAll(UPath("out"));
    // Extraction proceeds in 4,096-byte blocks, so 4,096 and 8,192 of the 10,000 bytes give 41 and
    // 82 percent, then 100. A closing report names the archive at 0.
    EXPECT_EQ(log.calls, (decltype(log.calls){{"Extracting big.bin", 41},
                                              {"Extracting big.bin", 82},
                                              {"Extracting big.bin", 100},
                                              {Path("a.org").string(), 0}}));
}

TEST_F(Extraction, EmptyEntryReplacesAFileAndPassesItsCheck) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "empty", {}, false}});
    // An older file with the same name already exists, and with no replace handler it is
    // overwritten.
    WriteAll(Out("empty"), Text("old content"));
    archive.SetCheckCRC(true);
    ProgressLog log;
    log.Attach(archive);
    int announced = 0;
    archive.SetOnFileExtracted([&](const std::u16string&) { ++announced; });
    archive.ExtractAll(UPath("out"));
    EXPECT_TRUE(ReadAll(Out("empty")).empty());
    // An empty entry has no blocks to report progress on. It is still written and announced, and
    // its CRC check passes.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(log.calls.size(), 1u); // only the cleared state
}

TEST_F(Extraction, ArchiveWithoutEntriesCreatesNothing) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {});
    ProgressLog log;
    log.Attach(archive);
    archive.ExtractAll(UPath("out"));
    // With no entries, the destination folder is not even created.
    EXPECT_FALSE(fs::exists(Path("out")));
    EXPECT_EQ(log.calls.size(), 1u);
}

// Five entries, the third with a wrong CRC.
class WrongCrc : public Extraction {
  protected:
    void SetUp() override {
        Extraction::SetUp();
        std::vector<Entry> entries;
        for (int i = 0; i < 5; ++i)
            entries.push_back({"", "f" + std::to_string(i), CompressibleBytes(3000, i)});
        Bytes bytes = BuildArchive(entries, false);
        // Plain registry: record 2's CRC sits at a known place.
        const size_t crcAt = static_cast<size_t>(TrailerOf(bytes).ArchiveSize) + 2 * 532 + 524;
        // The last 36 bytes are dropped, and WithTrailer appends the trailer of an unaltered
        // build, so only the flipped CRC bit differs.
        bytes.resize(bytes.size() - 36);
        bytes[crcAt] ^= 1;
        TZLBArchiveRec trailer = TrailerOf(BuildArchive(entries, false));
        WriteAll(Path("a.org"), WithTrailer(bytes, trailer));
        ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
        archive.SetCheckCRC(true);
    }
    TZLBArchive archive;
};

TEST_F(WrongCrc, ExtractAllStopsAtTheEntryAndKeepsItsFile) {
    std::vector<std::string> announced;
    archive.SetOnFileExtracted([&](const std::u16string& name) { announced.push_back(ToUtf8(name)); });
    ProgressLog log;
    log.Attach(archive);
    // ExtractAll reports the CRC mismatch as corruption once the entry's file has been written,
    // and it stops before the later entries.
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("out/")); }), "File (2) is corrupt");
    EXPECT_EQ(announced, (std::vector<std::string>{Out("f0"), Out("f1")}));
    // The bad entry's file stays on disk with its real content; only its announcement is withheld.
    EXPECT_EQ(ReadAll(Out("f2")), CompressibleBytes(3000, 2));
    EXPECT_FALSE(fs::exists(Out("f3")));
    EXPECT_FALSE(fs::exists(Out("f4")));
    EXPECT_EQ(log.calls.back(), std::make_pair(Path("a.org").string(), 0));
}

TEST_F(WrongCrc, SingleEntryOperationsSayFailedCrcCheck) {
    fs::create_directories(Path("out"));
    // Single-entry operations call the failure a CRC check and also keep the written file.
    EXPECT_EQ(MessageOf([&] { archive.ExtractFileByIndex(UPath("out"), 2); }), "File (2) failed CRC check");
    EXPECT_EQ(ReadAll(Out("f2")), CompressibleBytes(3000, 2));
    TMemoryStream stream;
    // The name lookup folds case, so F2 finds f2.
    EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByName(stream, u"F2"); }), "File (2) failed CRC check");
    // Only the record with the damaged CRC fails, and its neighbour extracts normally.
    EXPECT_NO_THROW(archive.ExtractFileByName(UPath("out"), u"f3"));
}

TEST_F(Extraction, DamagedAndShortZlibData) {
    const Bytes content = RandomBytes(20000);
    Bytes damaged = Deflate(content);
    damaged[damaged.size() - 1] ^= 0xFF; // the Adler-32 no longer matches
    const Bytes shortened = [] {
        // A stored deflate block of 3000 bytes marked final: the stream ends after 3000 bytes.
        Bytes out = {0x78, 0x01, 0x01, 0xB8, 0x0B, 0x47, 0xF4};
        const Bytes part = CompressibleBytes(3000);
        out.insert(out.end(), part.begin(), part.end());
        // zlib's adler32 gives the checksum of the 3,000 stored bytes. The loop appends it high
        // byte first, the order a zlib stream's trailer uses.
        const uLong adler = adler32(adler32(0, nullptr, 0), part.data(), 3000);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(adler >> shift));
        return out;
    }();
    Bytes body = damaged;
    body.insert(body.end(), shortened.begin(), shortened.end());
    std::vector<TZLBFileRec> records = {
        Record("", "damaged", 0, content, damaged, fsCompressed),
        Record("", "short", static_cast<int32_t>(damaged.size()), CompressibleBytes(5000), shortened, fsCompressed)};
    WriteAll(Path("a.org"), WithRecords(body, records));

    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    fs::create_directories(Path("out"));
    EXPECT_EQ(MessageOf([&] { archive.ExtractFileByIndex(UPath("out"), 0); }), "File (0) is corrupt");
    // Output is written one 4,096-byte block at a time. Of the 20,000 bytes, four whole blocks
    // (16,384 bytes) are on disk when the checksum error is raised, and the remainder is not.
    EXPECT_EQ(ReadAll(Out("damaged")), Bytes(content.begin(), content.begin() + 4 * 4096));

    // Without CheckCRC, a stream that ends early is accepted and the output is simply short.
    EXPECT_NO_THROW(archive.ExtractFileByIndex(UPath("out"), 1));
    EXPECT_EQ(ReadAll(Out("short")), CompressibleBytes(3000));
    archive.SetCheckCRC(true);
    // With CheckCRC, the CRC of the 3,000 bytes written differs from the one recorded for 5,000.
    EXPECT_EQ(MessageOf([&] { archive.ExtractFileByIndex(UPath("out"), 1); }), "File (1) failed CRC check");
}

TEST_F(Extraction, StreamLongerThanItsSizeGivesTheFirstBytesOnly) {
    // Decoding stops after osize bytes, before the stream's end and its checksum.
    const Bytes content = CompressibleBytes(50000);
    const Bytes data = Deflate(content);
    TZLBFileRec item = Record("", "long", 0, content, data, fsCompressed);
    // The record claims 20,000 bytes with the CRC of that prefix, so the check passes although the
    // stream holds more.
    item.osize = 20000;
    item.CRC = static_cast<int32_t>(Crc(Bytes(content.begin(), content.begin() + 20000)));
    WriteAll(Path("a.org"), WithRecords(data, {item}));
    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));
    archive.SetCheckCRC(true);
    archive.ExtractAll(UPath("out"));
    EXPECT_EQ(ReadAll(Out("long")), Bytes(content.begin(), content.begin() + 20000));
}

TEST_F(Extraction, HostileSizesGiveShortOutputWithoutHanging) {
    Bytes bytes = BuildArchive({{"", "a", Text("abc"), false}}, false);
    const size_t recordAt = static_cast<size_t>(TrailerOf(bytes).ArchiveSize);
    bytes.resize(bytes.size() - 36);
    int32_t huge = 0x7FFFFFFF, negativeStart = -100;
    TZLBArchiveRec trailer = TrailerOf(BuildArchive({{"", "a", Text("abc"), false}}, false));
    // A huge value is planted 512 bytes into the record.
    std::memcpy(&bytes[recordAt + 512], &huge, 4);
    WriteAll(Path("huge.org"), WithTrailer(bytes, trailer));
    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("huge.org")));
    TMemoryStream out;
    archive.ExtractStreamByIndex(out, 0);
    // Reading stops where the file's bytes run out.
    EXPECT_LE(out.Size(), int64_t(fs::file_size(Path("huge.org")))); // what the file holds, no more

    // The negative start is planted 520 bytes into the record, on top of the huge value already
    // there.
    std::memcpy(&bytes[recordAt + 520], &negativeStart, 4);
    WriteAll(Path("neg.org"), WithTrailer(bytes, trailer));
    ASSERT_TRUE(archive.OpenArchive(UPath("neg.org")));
    TMemoryStream out2;
    // A start before the data is reported as corruption.
    EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByIndex(out2, 0); }), "File (0) is corrupt");
}

TEST_F(Extraction, CheckCrcCoversTheWholeStream) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"\\p\\", "a", Text("abc")}});
    archive.SetCheckCRC(true);
    std::vector<std::string> keys;
    archive.SetOnStreamExtracted([&](const std::u16string& key) { keys.push_back(ToUtf8(key)); });
    TMemoryStream empty;
    // An empty target receives exactly the entry, so its CRC matches. The extracted event carries
    // the stored path plus name.
    archive.ExtractStreamByIndex(empty, 0);
    EXPECT_EQ(empty.Bytes(), Text("abc"));
    EXPECT_EQ(keys, std::vector<std::string>{"\\p\\a"});
    TMemoryStream used(Text("xyz"));
    used.Seek(0, TSeekOrigin::soEnd);
    // The check reads the target stream from its start, so the leading xyz makes it fail even
    // though abc has already been appended.
    EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByIndex(used, 0); }), "File (0) failed CRC check");
    EXPECT_EQ(used.Bytes(), Text("xyzabc"));
}

TEST_F(Extraction, IndexAndNameLookups) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "Bild.TXT", Text("1")}, {"", "Å.txt", Text("2")}});
    TMemoryStream out;
    for (const int32_t index : {-1, 2}) {
        // Bad indexes fail before anything reaches the stream.
        EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByIndex(out, index); }), Messages::IndexOutOfBounds);
        EXPECT_EQ(MessageOf([&] { archive.ExtractFileByIndex(UPath("out"), index); }), Messages::IndexOutOfBounds);
    }
    EXPECT_EQ(out.Size(), 0);
    archive.ExtractStreamByName(out, u"bild.txt");
    EXPECT_EQ(out.Bytes(), Text("1"));
    // Only A to Z fold, so å does not find Å.
    EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByName(out, u"å.txt"); }), Messages::FileNotFoundInArchive);
    EXPECT_EQ(MessageOf([&] { archive.ExtractFileByName(UPath("out"), u"nope"); }), Messages::FileNotFoundInArchive);
    archive.CloseArchive();
    // Extraction calls check for an open archive before the index, unlike Files.
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("out")); }), Messages::NoArchiveOpen);
    EXPECT_EQ(MessageOf([&] { archive.ExtractStreamByIndex(out, 0); }), Messages::NoArchiveOpen);
}

TEST_F(Extraction, ReplacementRule) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("new a")}, {"", "b", Text("new b")}});
    WriteAll(Out("a"), Text("old a"));
    archive.ExtractAll(UPath("out")); // no handler: overwritten
    EXPECT_EQ(ReadAll(Out("a")), Text("new a"));

    WriteAll(Out("a"), Text("old a"));
    fs::remove(Out("b"));
    std::vector<std::string> asked, announced;
    archive.SetOnFileExtracted([&](const std::u16string& name) { announced.push_back(ToUtf8(name)); });
    archive.SetOnReplaceFile([&](const std::u16string& name, bool& replace) {
        // The handler is called with replace set to false, and leaving it so keeps the existing
        // file.
        EXPECT_FALSE(replace);
        asked.push_back(ToUtf8(name));
    });
    archive.ExtractAll(UPath("out"));
    // Only an existing target raises the question, so b, which was removed, is written without
    // asking.
    EXPECT_EQ(asked, std::vector<std::string>{Out("a")});
    EXPECT_EQ(ReadAll(Out("a")), Text("old a"));
    // With a destination given without a trailing slash, the announced name is that destination
    // joined straight to the entry name.
    EXPECT_EQ(announced, std::vector<std::string>{Path("out").string() + "b"});

    // Setting replace to true overwrites the file.
    archive.SetOnReplaceFile([&](const std::u16string&, bool& replace) { replace = true; });
    archive.ExtractFileByName(UPath("out"), u"a");
    EXPECT_EQ(ReadAll(Out("a")), Text("new a"));
}

TEST_F(Extraction, FolderRulesOfTheThreeFileOperations) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"\\data\\img\\", "a.bmp", Text("A")}, {"rel\\", "b.bmp", Text("B")}});
    std::vector<std::string> announced;
    archive.SetOnFileExtracted([&](const std::u16string& name) { announced.push_back(ToUtf8(name)); });

    archive.SetExtractWithPath(true);
    // With ExtractWithPath, the stored folder is recreated below the destination.
    archive.ExtractFileByName(UPath("byname/"), u"\\data\\img\\a.bmp");
    EXPECT_EQ(ReadAll(Path("byname/data/img/a.bmp")), Text("A"));
    // The announced name is the destination plus the bare name, without the stored folder.
    EXPECT_EQ(announced.back(), Path("byname/").string() + "a.bmp");

    // A stored folder without a leading separator still lands below the destination.
    archive.ExtractAll(UPath("all"));
    EXPECT_EQ(ReadAll(Path("all/data/img/a.bmp")), Text("A"));
    EXPECT_EQ(ReadAll(Path("all/rel/b.bmp")), Text("B"));
    EXPECT_FALSE(fs::exists(Path("allrel")));

    archive.SetExtractWithPath(false);
    // ExtractFileByName creates a missing destination folder.
    archive.ExtractFileByName(UPath("made/by/name"), u"rel\\b.bmp");
    EXPECT_EQ(ReadAll(Path("made/by/name/b.bmp")), Text("B"));
    // ExtractFileByIndex does not create one, and its error names the target it could not open.
    const std::string message = MessageOf([&] { archive.ExtractFileByIndex(UPath("not/made"), 0); });
    EXPECT_NE(message.find("not/made/a.bmp"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(Path("not")));

    // An empty destination is refused before any file is touched.
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(u""); }), Messages::EmptyDestination);
    WriteAll(Path("file-not-folder"), Text("x"));
    // A destination that is a file cannot be used as a folder.
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("file-not-folder")); }), Messages::UnableToCreatePath);
}

TEST_F(Extraction, ProgressHandlerThatRaisesBecomesCorrupt) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("abc")}, {"", "b", Text("def")}});
    // An exception at the second entry's progress report surfaces as corruption of that entry,
    // after the first entry has been written.
    archive.SetOnProgress([](const std::u16string& msg, int32_t) {
        if (msg == u"Extracting b") throw std::runtime_error("stop");
    });
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("out")); }), "File (1) is corrupt");
    EXPECT_EQ(ReadAll(Out("a")), Text("abc"));
}

// Builds a record holding only the raw bytes of path and name, each with its length byte. Every
// other field is zero.
TZLBFileRec RawEntry(const std::string& path, const std::string& name) {
    TZLBFileRec item{};
    item.name.Length = static_cast<uint8_t>(name.size());
    std::memcpy(item.name.Chars, name.data(), name.size());
    item.path.Length = static_cast<uint8_t>(path.size());
    std::memcpy(item.path.Chars, path.data(), path.size());
    return item;
}

TEST(EntrySafety, RefusesNamesThatLeaveTheDestination) {
    struct Case {
        std::string path, name;
        bool withPath, safe;
    };
    const Case cases[] = {
        {"", "bild.bmp", false, true},
        {"", "", false, false},
        {"", ".", false, false},
        {"", "..", false, false},
        {"", "..\\evil", false, false},
        {"", "../evil", false, false},
        {"", "c:evil", false, false},
        {"", std::string("a\0b", 3), false, false},
        {"\\..\\", "a", false, true}, // the folder is not used without paths
        {"\\..\\", "a", true, false},
        {"x\\..\\..\\", "a", true, false},
        {"/../", "a", true, false},
        {"\\data\\..x\\", "a", true, true},
        {std::string("\\a\0\\", 4), "a", true, false},
        {"\\data\\img\\", "a", true, true},
    };
    // Each case must give the same answer under both rule sets.
    for (const auto& c : cases)
        for (const bool windowsRules : {false, true})
            EXPECT_EQ(IsSafeEntry(RawEntry(c.path, c.name), c.withPath, windowsRules), c.safe)
                << c.path << "|" << c.name << "|" << c.withPath << "|" << windowsRules;
}

// Names that only Windows gives another meaning: refused there, written as they are elsewhere.
TEST(EntrySafety, WindowsRulesRefuseDevicesTrailingDotsAndPrefixes) {
    struct Case {
        std::string path, name;
        bool withPath, safeOnWindows;
    };
    const Case cases[] = {
        {"", "CON", false, false},
        {"", "nul.txt", false, false},
        {"", "Com1.log", false, false},
        {"", "lpt9", false, false},
        {"", "AUX .h", false, false},
        {"", "prn.tar.gz", false, false},
        {"", "name.", false, false},
        {"", "name ", false, false},
        {"", "COM0", false, true},
        {"", "CONSOLE", false, true},
        {"", "auxiliary.h", false, true},
        {"", "LPT10", false, true},
        {"", ".config", false, true},
        {"\\con\\", "a", true, false},
        {"\\data.\\", "a", true, false},
        {"\\data \\", "a", true, false},
        {"\\con\\", "a", false, true}, // the folder is not used without paths
        {"C:\\Windows\\", "a", true, false},
        {"\\data\\c:x\\", "a", true, false},
        {"\\\\server\\share\\", "a", true, false},
        {"//server/share/", "a", true, false},
        {"\\.\\data\\", "a", true, true},
        {"\\data\\nul1\\", "a", true, true},
    };
    for (const auto& c : cases) {
        const TZLBFileRec item = RawEntry(c.path, c.name);
        // Windows rules refuse reserved device names with or without an extension, trailing dots
        // or spaces, and drive and UNC prefixes. COM0, LPT10 and names that merely begin the same
        // way pass.
        EXPECT_EQ(IsSafeEntry(item, c.withPath, true), c.safeOnWindows) << c.path << "|" << c.name;
        // Without Windows rules, every one of these passes.
        EXPECT_TRUE(IsSafeEntry(item, c.withPath, false)) << c.path << "|" << c.name;
    }
}

TEST_F(Extraction, HostileEntryIsRefusedAndNothingIsWrittenForIt) {
    TZLBArchive archive;
    // The escaping entry comes second, so the first is written before the refusal.
    OpenBuilt(archive, "a.org", {{"", "good", Text("1")}, {"\\..\\..\\", "escape", Text("2")}});
    archive.SetExtractWithPath(true);
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("deep/out")); }),
              "File (1) has a name that would write outside the destination folder");
    EXPECT_FALSE(fs::exists(Path("escape")));
    EXPECT_FALSE(fs::exists(Path("deep/escape")));
    EXPECT_TRUE(fs::exists(Path("deep/out/good")));
}

TEST_F(Extraction, PlantedLinksAreNotFollowed) {
    SKIP_UNLESS_POSIX("symbolic links");
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("payload")}});
    WriteAll(Path("victim"), Text("keep"));
    fs::create_directories(Path("out"));
    // A link is planted where the entry would land, pointing at a file outside the destination.
    fs::create_symlink(Path("victim"), Path("out/a"));
    // Extraction raises an error instead of writing through the link, and the file the link points
    // to keeps its content.
    EXPECT_THROW(archive.ExtractAll(UPath("out")), EFileError);
    EXPECT_EQ(ReadAll(Path("victim")), Text("keep"));
}

TEST_F(Extraction, FolderOfAnotherUserIsRefused) {
    SKIP_UNLESS_POSIX("owners");
#ifndef _WIN32
    // Handing a folder to another user needs root, so the test skips otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("payload")}});
    fs::create_directories(Path("elsewhere"));
    fs::create_symlink(Path("elsewhere"), Path("out"));
    // lchown gives the link named out to another user; it changes the link itself, not the folder
    // it points to.
    ASSERT_EQ(::lchown(Path("out").c_str(), 65534, 65534), 0);
    EXPECT_EQ(MessageOf([&] { archive.ExtractAll(UPath("out")); }),
              "Destination folder is a link or folder owned by another user (" + Path("out").string() + ")");
    // Nothing lands in the folder the link points to.
    EXPECT_FALSE(fs::exists(Path("elsewhere/a")));
#endif
}

} // namespace
} // namespace zlb::test
