/*
 * Tests how TZLBArchive adds content through AddStream, AddFile and AddFiles, mostly in archives
 * created inside the fixture's temporary folder. Checks compare the archive file's bytes, the
 * in-memory registry read through Files and FileCount, the messages passed to the log and progress
 * handlers, and whether temporary files remain. CountingArchive overrides NewTempFileName to count
 * the temporary files requested or to hand out a path that cannot be opened. Several cases make an
 * add fail partway and expect the old archive bytes and registry to survive, with no exception
 * reaching the caller. Others compare entry data with zlib's own output or check that extracted
 * content matches the input.
 */
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zlb::test {
namespace {

// Counts the temporary files the component asks for.
class CountingArchive : public TZLBArchive {
  public:
    int tempFiles = 0;
    std::u16string failWith; // when set, handed out instead of a real temporary file

  protected:
    // Runs for each temporary file the component asks for. It counts the request, then hands out
    // failWith or falls back to the base class's name.
    void NewTempFileName(std::u16string& FileName) override {
        ++tempFiles;
        if (!failWith.empty())
            FileName = failWith;
        else
            TZLBArchive::NewTempFileName(FileName);
    }
};

class Adding : public TempDirTest {
  protected:
    // Extracts every entry into memory, in registry order.
    static std::vector<Bytes> Contents(TZLBArchive& archive) {
        // Turns on CRC checking so that every extraction also verifies the entry's checksum.
        std::vector<Bytes> out;
        archive.SetCheckCRC(true);
        for (int32_t i = 0; i < archive.FileCount(); ++i) {
            TMemoryStream stream;
            archive.ExtractStreamByIndex(stream, i);
            out.push_back(stream.Bytes());
        }
        return out;
    }
    // Joins each entry's stored path and name. With SavePaths off the path is empty, so this is
    // the bare name.
    static std::vector<std::string> Names(TZLBArchive& archive) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < archive.FileCount(); ++i)
            out.push_back(Name(archive.Files(i).path) + Name(archive.Files(i).name));
        return out;
    }
};

// Random bytes do not shrink under zlib, so entry 1 is stored while the text is compressed. Entry
// 1 starting at entry 0's csize shows that data is packed from offset 0 without gaps. The
// byte-wise record comparison shows that appending left entry 0's record as it was.
TEST_F(Adding, FirstAddWritesTheNewArchiveAndLaterOnesAppend) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    WriteAll(Path("src/one.txt"), CompressibleBytes(50000));
    WriteAll(Path("src/two.bin"), RandomBytes(3000));
    archive.AddFile(UPath("src/one.txt"));
    ASSERT_TRUE(fs::exists(Path("a.org")));
    const auto before = archive.Files(0);
    archive.AddFile(UPath("src/two.bin"));
    ASSERT_EQ(archive.FileCount(), 2);
    const auto after = archive.Files(0);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before))); // old entry untouched
    EXPECT_EQ(archive.Files(0).Status, fsCompressed);
    EXPECT_EQ(archive.Files(0).CompressionLevel, fcDefault);
    EXPECT_EQ(archive.Files(1).Status, fsStored);
    EXPECT_EQ(archive.Files(1).start, archive.Files(0).csize);
    EXPECT_EQ(Contents(archive), (std::vector<Bytes>{CompressibleBytes(50000), RandomBytes(3000)}));
    EXPECT_TRUE(TempFiles().empty());
}

// Compares the stored bytes [start, start + csize) with zlib output: fcFastest matches level 1,
// fcDefault level 6 and fcMaximum level 9. Each entry is named after the enum's integer value.
TEST_F(Adding, CompressedBytesAreZlibsOwn) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    for (const auto level : {fcFastest, fcDefault, fcMaximum}) {
        archive.SetCompressionLevel(level);
        const Bytes content = CompressibleBytes(200000, level);
        TMemoryStream stream(content);
        archive.AddStream(U("level" + std::to_string(level)), stream);
        const auto item = archive.Files(archive.FileCount() - 1);
        const Bytes file = ReadAll(Path("a.org"));
        const Bytes data(file.begin() + item.start, file.begin() + item.start + item.csize);
        EXPECT_EQ(data, Deflate(content, level == fcFastest ? 1 : level == fcMaximum ? 9 : 6));
        EXPECT_EQ(item.CompressionLevel, level);
    }
}

// At level none every entry is stored with csize equal to osize. The trailer's CompressedRegistry
// field still reads 1.
TEST_F(Adding, LevelNoneStoresEverything) {
    TZLBArchive archive;
    archive.SetCompressionLevel(fcNone);
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream stream(CompressibleBytes(100000));
    archive.AddStream(u"text", stream);
    const auto item = archive.Files(0);
    EXPECT_EQ(item.Status, fsStored);
    EXPECT_EQ(item.CompressionLevel, fcNone);
    EXPECT_EQ(item.csize, item.osize);
    EXPECT_EQ(TrailerOf(ReadAll(Path("a.org"))).CompressedRegistry, 1);
}

TEST_F(Adding, EmptyAndIncompressibleContentIsStored) {
    // A content whose zlib form is exactly as long as itself is stored, not compressed.
    Bytes tie;
    // Searches seeds 0 to 49 and zero prefixes of 0 to 299 bytes in front of 1000 random bytes for
    // a content whose zlib form has exactly its own length. Longer zero prefixes shrink the zlib
    // form.
    for (uint32_t seed = 0; seed < 50 && tie.empty(); ++seed)
        for (size_t zeros = 0; zeros < 300 && tie.empty(); ++zeros) {
            Bytes content = RandomBytes(zeros + 1000, seed);
            std::fill_n(content.begin(), zeros, uint8_t{0});
            if (Deflate(content).size() == content.size()) tie = content;
        }
    ASSERT_FALSE(tie.empty());

    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream empty, equal(tie), after(Text("after"));
    archive.AddStream(u"empty", empty);
    archive.AddStream(u"tie", equal);
    archive.AddStream(u"after", after);
    // The empty entry is stored with csize 0 and CRC 0 and shares its start with the next entry.
    // The tie is stored, so an entry is compressed only when zlib makes it strictly smaller.
    const auto e = archive.Files(0), t = archive.Files(1);
    EXPECT_EQ(e.Status, fsStored);
    EXPECT_EQ(e.csize, 0);
    EXPECT_EQ(e.CRC, 0);
    EXPECT_EQ(e.start, t.start); // takes no room
    EXPECT_EQ(t.Status, fsStored);
    EXPECT_EQ(t.csize, static_cast<int32_t>(tie.size()));
    EXPECT_EQ(Contents(archive)[1], tie);
}

TEST_F(Adding, KeysAndStoredPathsFollowSavePaths) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("x"));
    // Without SavePaths the drive and folders are dropped. "A.TXT" from another folder clashes
    // with "a.txt" because only ASCII letters are folded; "å" and "Å" stay distinct.
    archive.AddStream(u"C:\\data\\a.txt", content);
    EXPECT_EQ(Name(archive.Files(0).path), "");
    EXPECT_EQ(Name(archive.Files(0).name), "a.txt");
    EXPECT_EQ(MessageOf([&] { archive.AddStream(u"D:\\other\\A.TXT", content); }), Messages::FileAlreadyExists);
    EXPECT_NO_THROW(archive.AddStream(u"å.txt", content));
    EXPECT_NO_THROW(archive.AddStream(u"Å.txt", content)); // only A-Z fold

    archive.SetSavePaths(true);
    archive.AddStream(u"C:\\data\\b.txt", content);
    const auto item = archive.Files(archive.FileCount() - 1);
    EXPECT_EQ(Name(item.path), "\\data\\");
    // The bytes at indices 6 and 7 are the last two of "C:\data\", eight characters long, which
    // remain behind the six characters of "\data\".
    EXPECT_EQ(item.path.Chars[6], 'a'); // the longer text's last bytes stay behind the length
    EXPECT_EQ(item.path.Chars[7], '\\');
    // With SavePaths the folder becomes part of the key, though the drive still does not.
    // "D:\data\B.txt" clashes with "C:\data\b.txt", while "C:\other\b.txt" is added.
    EXPECT_EQ(MessageOf([&] { archive.AddStream(u"D:\\data\\B.txt", content); }), Messages::FileAlreadyExists);
    EXPECT_NO_THROW(archive.AddStream(u"C:\\other\\b.txt", content));
    EXPECT_EQ(Name(archive.Files(archive.FileCount() - 1).path), "\\other\\");
    archive.AddStream(u"/home/eva/c.txt", content); // POSIX folders are stored with '\'
    EXPECT_EQ(Name(archive.Files(archive.FileCount() - 1).path), "\\home\\eva\\");
}

// The position is set to 6, yet the whole 13-byte text is read and the stream is left at 13.
TEST_F(Adding, AddStreamReadsFromTheStartAndLeavesTheStreamAtItsEnd) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("whole content"));
    content.SetPosition(6);
    archive.AddStream(u"not/on/disk.txt", content);
    EXPECT_EQ(content.Position(), 13);
    EXPECT_EQ(Contents(archive)[0], Text("whole content"));
}

// A missing file and a folder are both skipped without a log message. The archive file stays byte
// for byte the same and no temporary file remains.
TEST_F(Adding, AddFileOfSomethingUnreadableAddsNothing) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("x"));
    archive.AddStream(u"first", content);
    const Bytes before = ReadAll(Path("a.org"));
    fs::create_directories(Path("folder"));
    int errors = 0;
    archive.SetOnErrorLogged([&](const std::u16string&) { ++errors; });
    for (const char* name : {"missing", "folder"}) {
        EXPECT_NO_THROW(archive.AddFile(UPath(name)));
        EXPECT_EQ(archive.FileCount(), 1);
    }
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ReadAll(Path("a.org")), before);
    EXPECT_TRUE(TempFiles().empty());
}

// Without recursion the folder "src" is skipped, the missing file is logged as unopenable and the
// repeated loose.txt is logged as already present. AddFiles empties the list it is given.
TEST_F(Adding, AddFilesWalksFoldersAndReportsThroughTheLog) {
    WriteAll(Path("src/top.txt"), Text("top"));
    WriteAll(Path("src/.hidden"), Text("hidden"));
    WriteAll(Path("src/sub/deep.txt"), Text("deep"));
    WriteAll(Path("src/sub/inner/top.txt"), Text("inner top"));
    WriteAll(Path("loose.txt"), Text("loose"));
    fs::create_directories(Path("emptydir"));

    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    std::vector<std::string> log;
    archive.SetOnErrorLogged([&](const std::u16string& msg) { log.push_back(ToUtf8(msg)); });

    std::vector<std::u16string> list{UPath("src"), UPath("loose.txt"), UPath("missing.txt"), UPath("loose.txt")};
    archive.SetRecursePaths(false);
    std::vector<std::u16string> flat = list;
    archive.AddFiles(flat);
    EXPECT_TRUE(flat.empty());
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"loose.txt", "loose.txt"}));
    EXPECT_EQ(log, (std::vector<std::string>{"Unable to open file (" + Path("missing.txt").string() + ")",
                                             Path("loose.txt").string() + " already exists in the archive"}));

    // CreateArchive starts a new archive on the same object. The original list is still full,
    // because the flat run used a copy.
    archive.CreateArchive(UPath("b.org"));
    archive.SetRecursePaths(true);
    log.clear();
    archive.AddFiles(list);
    auto names = Names(archive);
    // The caller's own files first, then the folder's sub-folders before its own files.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "loose.txt");
    EXPECT_EQ(names[1], "loose.txt");
    // The files from sub-folders come before the folder's own files, whose order is not fixed, so
    // they are sorted before comparing.
    const std::vector<std::string> subFirst(names.begin() + 2, names.begin() + 4);
    EXPECT_TRUE((subFirst == std::vector<std::string>{"top.txt", "deep.txt"})) << names[2] << names[3];
    std::vector<std::string> own(names.begin() + 4, names.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{".hidden", "top.txt"}));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](auto& m) { return m.find("already exists in the archive") != std::string::npos; }),
              2);
}

// Even with nothing to add, the archive is rewritten and reopened, firing OnArchiveOpened once and
// keeping its single entry.
TEST_F(Adding, AddFilesWithAnEmptyListStillRewrites) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("x"));
    archive.AddStream(u"x", content);
    int opened = 0;
    archive.SetOnArchiveOpened([&](TZLBArchive&) { ++opened; });
    std::vector<std::u16string> none;
    archive.AddFiles(none);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(archive.FileCount(), 1);
}

TEST_F(Adding, LargeFilesGoThroughASecondTemporaryFile) {
    // 20971520 bytes is 20 × 1024 × 1024. A file of exactly this size uses one temporary file; one
    // byte more uses two.
    const size_t threshold = 20971520;
    WriteAll(Path("exact.bin"), CompressibleBytes(threshold));
    WriteAll(Path("above.bin"), CompressibleBytes(threshold + 1));
    for (const auto& [name, expectedTemps] : {std::pair{"exact.bin", 1}, std::pair{"above.bin", 2}}) {
        CountingArchive archive;
        archive.SetCompressionLevel(fcFastest);
        archive.CreateArchive(UPath(std::string(name) + ".org"));
        std::vector<std::u16string> list{UPath(name)};
        archive.AddFiles(list);
        EXPECT_EQ(archive.tempFiles, expectedTemps) << name;
        ASSERT_EQ(archive.FileCount(), 1);
        EXPECT_EQ(archive.Files(0).Status, fsCompressed);
        EXPECT_TRUE(TempFiles().empty()) << name;
        archive.SetCheckCRC(true);
        EXPECT_NO_THROW(archive.ExtractFileByName(UPath("out"), U(std::string(name)))) << name;
    }
}

// resize_file makes a sparse file of 2^31 bytes without writing its data. It is logged as
// unopenable while small.txt is still added, and AddFile of the same file adds nothing.
TEST_F(Adding, ContentOf2GiBIsRefusedWithoutReadingIt) {
    { std::ofstream sparse(Path("huge.bin"), std::ios::binary); }
    fs::resize_file(Path("huge.bin"), (uint64_t{1} << 31));
    WriteAll(Path("small.txt"), Text("small"));
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    std::vector<std::string> log;
    archive.SetOnErrorLogged([&](const std::u16string& msg) { log.push_back(ToUtf8(msg)); });
    std::vector<std::u16string> list{UPath("huge.bin"), UPath("small.txt")};
    archive.AddFiles(list);
    EXPECT_EQ(Names(archive), std::vector<std::string>{"small.txt"});
    EXPECT_EQ(log, std::vector<std::string>{"Unable to open file (" + Path("huge.bin").string() + ")"});
    archive.AddFile(UPath("huge.bin"));
    EXPECT_EQ(archive.FileCount(), 1);
    EXPECT_TRUE(TempFiles().empty());
}

// b.txt is taken from the list first. The duplicate a.txt is then logged, the handler throws, and
// the whole add is dropped: b.txt is never written and the untaken a.txt and c.txt stay in the
// list.
TEST_F(Adding, RaisingLogHandlerEndsTheWholeAdd) {
    WriteAll(Path("a.txt"), Text("a"));
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    archive.AddFile(UPath("a.txt"));
    const Bytes before = ReadAll(Path("a.org"));
    archive.SetOnErrorLogged([](const std::u16string&) { throw std::runtime_error("stop"); });
    WriteAll(Path("b.txt"), Text("b"));
    std::vector<std::u16string> list{UPath("b.txt"), UPath("a.txt"), UPath("c.txt")};
    EXPECT_NO_THROW(archive.AddFiles(list));
    EXPECT_EQ(list, (std::vector<std::u16string>{UPath("a.txt"), UPath("c.txt")}));
    EXPECT_EQ(ReadAll(Path("a.org")), before);
    EXPECT_EQ(archive.FileCount(), 1); // the registry agrees with the unchanged file
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Adding, AbsorbedFailuresLeaveTheOldArchiveAndNoTemporaryFile) {
    WriteAll(Path("a.txt"), RandomBytes(300000)); // reports progress while it is compressed
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream seed(Text("seed"));
    archive.AddStream(u"seed", seed);
    const Bytes before = ReadAll(Path("a.org"));

    // The compressor's progress handler raises while an entry is encoded.
    archive.SetOnProgress([](const std::u16string& msg, int32_t) {
        // rfind at position 0 tests for the "Updating" prefix, so the handler throws only on those
        // reports.
        if (msg.rfind(u"Updating", 0) == 0) throw std::runtime_error("stop");
    });
    TMemoryStream big(RandomBytes(300000));
    EXPECT_NO_THROW(archive.AddStream(u"big", big));
    EXPECT_NO_THROW(archive.AddFile(UPath("a.txt")));
    archive.SetOnProgress({});

    // Another opener holds the archive: AddStream cannot even copy it.
    {
        // Holding the archive open with shDenyWrite makes the copy fail before any compression.
        TFileStream holder(UPath("a.org"), TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        TMemoryStream small(Text("small"));
        EXPECT_NO_THROW(archive.AddStream(u"small", small));
    }
    EXPECT_EQ(ReadAll(Path("a.org")), before);
    EXPECT_EQ(archive.FileCount(), 1);
    EXPECT_TRUE(TempFiles().empty());

    // The registry in memory went back to the file: the next add writes a sound archive.
    archive.AddFile(UPath("a.txt"));
    TZLBArchive reader;
    ASSERT_TRUE(reader.OpenArchive(UPath("a.org")));
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"seed", "a.txt"}));

    // The archive is shorter than its trailer says by the time it is copied.
    fs::resize_file(Path("a.org"), 10);
    TMemoryStream late(Text("late"));
    EXPECT_NO_THROW(archive.AddStream(u"late", late));
    EXPECT_EQ(fs::file_size(Path("a.org")), 10u);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Adding, TemporaryFileThatCannotBeOpenedReachesTheCaller) {
    CountingArchive archive;
    archive.CreateArchive(UPath("a.org"));
    // The folder does not exist, so the temporary file cannot be opened and EFileError reaches the
    // caller. a.org is never created, because this is the first add.
    archive.failWith = UPath("no/such/folder/ZLB1.tmp");
    TMemoryStream content(Text("x"));
    EXPECT_THROW(archive.AddStream(u"x", content), EFileError);
    EXPECT_FALSE(fs::exists(Path("a.org")));
}

TEST_F(Adding, ArchiveThatCannotBeReplacedKeepsItsOldContent) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("x"));
    archive.AddStream(u"x", content);
    const Bytes before = ReadAll(Path("a.org"));
    // A read-only archive cannot be replaced. The add is absorbed, and both the file and the
    // registry keep their old content.
    fs::permissions(Path("a.org"), fs::perms(0444));
    TMemoryStream more(Text("y"));
    EXPECT_NO_THROW(archive.AddStream(u"y", more));
    EXPECT_EQ(ReadAll(Path("a.org")), before);
    EXPECT_EQ(archive.FileCount(), 1);
    EXPECT_EQ(archive.FileInArchive(u"y"), -1);

    // Once the archive is writable again the add succeeds, and the replaced file keeps the 0640
    // permissions it had.
    fs::permissions(Path("a.org"), fs::perms(0640));
    archive.AddStream(u"y", more);
    EXPECT_EQ(archive.FileCount(), 2);
#ifndef _WIN32 // Windows files have no such bits, only the read-only attribute
    EXPECT_EQ(static_cast<int>(fs::status(Path("a.org")).permissions()), 0640);
#endif
}

// Without a progress handler large files are compressed side by side on several threads:
// the archive and the reports must be those of one file after the other.
TEST_F(Adding, FilesCompressedSideBySideGiveTheSameArchiveAndReports) {
    std::vector<std::string> names;
    // Seven files from 300000 to 840000 bytes in steps of 90000; files 1 and 4 hold random bytes.
    // After the insertions the order is f0 f1 f2 missing f3 f0 small0 small1 also-missing small2
    // to small5 f4 f5 f6, which gives three log messages.
    for (int i = 0; i < 7; ++i) {
        const std::string name = "in/f" + std::to_string(i);
        const size_t size = 300000 + static_cast<size_t>(i) * 90000;
        WriteAll(Path(name), i % 3 == 1 ? RandomBytes(size, i) : CompressibleBytes(size, i));
        names.push_back(name);
    }
    names.insert(names.begin() + 3, "in/missing"); // fails at its turn
    names.insert(names.begin() + 5, "in/f0");      // already in the archive by then
    // Small files travel in groups, one that cannot be opened among them.
    for (int i = 0; i < 6; ++i) {
        WriteAll(Path("in/small" + std::to_string(i)), CompressibleBytes(100 + static_cast<size_t>(i) * 1000, i));
        names.insert(names.begin() + 6 + i, "in/small" + std::to_string(i));
    }
    names.insert(names.begin() + 8, "in/also-missing");

    // A no-op progress handler is enough to make the watched build compress one file after the
    // other. Only the name part of each log message is kept for comparison.
    auto build = [&](const std::string& archiveName, bool watched) {
        TZLBArchive archive;
        archive.CreateArchive(UPath(archiveName));
        if (watched) archive.SetOnProgress([](const std::u16string&, int32_t) {});
        std::vector<std::string> log;
        archive.SetOnErrorLogged([&](const std::u16string& msg) { log.push_back(ToUtf8(NamePart(msg))); });
        std::vector<std::u16string> list;
        for (const auto& name : names)
            list.push_back(UPath(name));
        archive.AddFiles(list);
        EXPECT_TRUE(list.empty());
        return log;
    };
    const auto oneByOne = build("one-by-one.org", true);
    const auto sideBySide = build("side-by-side.org", false);
    EXPECT_EQ(sideBySide, oneByOne);
    EXPECT_EQ(oneByOne.size(), 3u);
    // Both builds must give byte-identical archives.
    EXPECT_TRUE(ReadAll(Path("side-by-side.org")) == ReadAll(Path("one-by-one.org")));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Adding, RoundTripOfManyShapes) {
    std::vector<std::u16string> list;
    std::vector<Bytes> expected;
    for (int i = 0; i < 24; ++i) {
        // Sizes come from (i × 7919) mod 150000: i = 0 gives an empty file and i = 19 gives 461
        // bytes. Every third file is random.
        const size_t size = (i * 7919) % 150000;
        Bytes content = i % 3 == 0 ? RandomBytes(size, i) : CompressibleBytes(size, i);
        WriteAll(Path("src/f" + std::to_string(i)), content);
        list.push_back(UPath("src/f" + std::to_string(i)));
        expected.push_back(content);
    }
    for (const auto level : {fcNone, fcFastest, fcDefault, fcMaximum}) {
        TZLBArchive archive;
        archive.SetCompressionLevel(level);
        archive.CreateArchive(UPath("rt" + std::to_string(level) + ".org"));
        auto copy = list;
        archive.AddFiles(copy);
        TZLBArchive reader;
        // Each archive is reopened by a separate reader and extracted with CRC checks, so the
        // comparison checks what was written to the file rather than the registry held in memory.
        ASSERT_TRUE(reader.OpenArchive(archive.ArchiveName()));
        EXPECT_EQ(Contents(reader), expected) << int(level);
    }
}

} // namespace
} // namespace zlb::test
