#include "TestSupport.h"

namespace zlb::test {
namespace {

class Updating : public TempDirTest {
  protected:
    // An archive of four stored entries a..d, 100 bytes each.
    void SetUp() override {
        TempDirTest::SetUp();
        OpenBuilt(archive, "a.org",
                  {{"", "a.bin", RandomBytes(100, 1), false},
                   {"", "B.bin", RandomBytes(100, 2), false},
                   {"\\data\\", "c.bin", RandomBytes(100, 3), false},
                   {"", "d.bin", RandomBytes(100, 4), false}});
    }
    std::vector<int32_t> Starts() {
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < archive.FileCount(); ++i)
            starts.push_back(archive.Files(i).start);
        return starts;
    }
    Bytes Content(int32_t index) {
        TMemoryStream out;
        archive.SetCheckCRC(true);
        archive.ExtractStreamByIndex(out, index);
        return out.Bytes();
    }
    TZLBArchive archive;
};

TEST_F(Updating, UpdateFileMovesOnlyTheEntriesBehindIt) {
    struct Case {
        std::string fileName;
        int32_t index;
        size_t newSize;
    };
    const Case cases[] = {{"a.bin", 0, 30}, {"B.bin", 1, 250}, {"d.bin", 3, 7}};
    for (const auto& c : cases) {
        const auto before = Starts();
        const Bytes content = RandomBytes(c.newSize, 99);
        WriteAll(Path("new/" + c.fileName), content);
        archive.UpdateFile(UPath("new/" + c.fileName), c.index);
        const auto after = Starts();
        for (int32_t i = 0; i <= c.index; ++i)
            EXPECT_EQ(after[i], before[i]) << c.fileName;
        for (int32_t i = c.index + 1; i < 4; ++i)
            EXPECT_EQ(after[i], after[i - 1] + archive.Files(i - 1).csize) << c.fileName;
        EXPECT_EQ(Content(c.index), content);
        EXPECT_EQ(archive.Files(c.index).Status, fsStored); // random bytes do not compress
        EXPECT_EQ(archive.Files(c.index).CompressionLevel, fcNone);
    }
    EXPECT_EQ(Content(2), RandomBytes(100, 3));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Updating, StoredSpellingSurvivesAndCompressibleContentIsCompressed) {
    const Bytes content = CompressibleBytes(5000);
    WriteAll(Path("new/b.BIN"), content);
    archive.UpdateFile(UPath("new/b.BIN"), 1);
    EXPECT_EQ(Name(archive.Files(1).name), "B.bin");
    EXPECT_EQ(archive.Files(1).Status, fsCompressed);
    EXPECT_EQ(Content(1), content);
}

TEST_F(Updating, UpdateFileChecksItsIndexAndKey) {
    WriteAll(Path("new/a.bin"), Text("x"));
    WriteAll(Path("new/zzz"), Text("x"));
    EXPECT_EQ(MessageOf([&] { archive.UpdateFile(UPath("new/a.bin"), 1); }), Messages::FileNotFoundInArchive);
    EXPECT_EQ(MessageOf([&] { archive.UpdateFile(UPath("new/zzz"), -1); }), Messages::IndexOutOfBounds);
    EXPECT_EQ(MessageOf([&] { archive.UpdateFile(UPath("new/zzz"), 0); }), Messages::FileNotFoundInArchive);
    // With SavePaths the folder counts: only \data\c.bin, which a POSIX path cannot name.
    archive.SetSavePaths(true);
    EXPECT_EQ(MessageOf([&] { archive.UpdateFile(UPath("new/c.bin"), 2); }), Messages::FileNotFoundInArchive);
    TMemoryStream content(Text("drive"));
    archive.UpdateStream(u"C:\\data\\c.bin", content);
    EXPECT_EQ(Content(2), Text("drive"));
}

TEST_F(Updating, UpdateFileOfTheNotFirstDuplicateIsNotFound) {
    TZLBArchive dup;
    OpenBuilt(dup, "dup.org", {{"", "same", Text("1")}, {"", "same", Text("2")}});
    WriteAll(Path("new/same"), Text("3"));
    EXPECT_EQ(MessageOf([&] { dup.UpdateFile(UPath("new/same"), 1); }), Messages::FileNotFoundInArchive);
}

TEST_F(Updating, UpdateStreamReadsFromTheStartAndLeavesTheStreamAtItsEnd) {
    TMemoryStream content(Text("new content"));
    content.SetPosition(4);
    archive.UpdateStream(u"D.BIN", content);
    EXPECT_EQ(content.Position(), 11);
    EXPECT_EQ(Content(3), Text("new content"));
    TMemoryStream other(Text("x"));
    EXPECT_EQ(MessageOf([&] { archive.UpdateStream(u"missing", other); }), Messages::FileNotFoundInArchive);
}

TEST_F(Updating, UpdateFilesMatchesItemsToEntries) {
    WriteAll(Path("new/a.bin"), Text("new a"));
    WriteAll(Path("new/d.bin"), Text("new d"));
    WriteAll(Path("new/unmatched"), Text("?"));
    fs::create_directories(Path("folder"));
    std::vector<std::u16string> list{UPath("new/unmatched"), UPath("new/d.bin"), UPath("folder"), UPath("new/a.bin"),
                                     UPath("new/d.bin")};
    archive.UpdateFiles(list);
    EXPECT_EQ(list, (std::vector<std::u16string>{UPath("new/unmatched"), UPath("new/d.bin")}));
    EXPECT_EQ(archive.FileCount(), 4);
    EXPECT_EQ(Content(0), Text("new a"));
    EXPECT_EQ(Content(3), Text("new d"));
    EXPECT_EQ(Content(1), RandomBytes(100, 2));
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(archive.Files(i).start, archive.Files(i - 1).start + archive.Files(i - 1).csize);

    std::vector<std::u16string> none;
    int opened = 0;
    archive.SetOnArchiveOpened([&](TZLBArchive&) { ++opened; });
    archive.UpdateFiles(none);
    EXPECT_EQ(opened, 1); // rewritten and reopened all the same
}

TEST_F(Updating, UnreadableSourceChangesNothing) {
    const Bytes before = ReadAll(Path("a.org"));
    std::vector<std::u16string> list{UPath("gone/a.bin")};
    EXPECT_NO_THROW(archive.UpdateFiles(list));
    EXPECT_NO_THROW(archive.UpdateFile(UPath("gone/a.bin"), 0));
    EXPECT_EQ(ReadAll(Path("a.org")), before);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 100, 200, 300}));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Updating, NeverWrittenArchive) {
    TZLBArchive fresh;
    fresh.CreateArchive(UPath("new.org"));
    TMemoryStream content(Text("x"));
    EXPECT_EQ(MessageOf([&] { fresh.UpdateStream(u"x", content); }), Messages::FileNotFoundInArchive);
    std::vector<std::u16string> list{UPath("x")};
    EXPECT_NO_THROW(fresh.UpdateFiles(list));
    EXPECT_FALSE(fs::exists(Path("new.org")));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Updating, GapBetweenEntriesIsNeverTakenForData) {
    // Bytes between two entries, as a failed add leaves them.
    const Bytes a = RandomBytes(50, 1), b = RandomBytes(60, 2), c = CompressibleBytes(4000, 3);
    const Bytes cData = Deflate(c);
    Bytes body = a;
    body.insert(body.end(), 37, 0xEE); // the gap
    const auto bStart = static_cast<int32_t>(body.size());
    body.insert(body.end(), b.begin(), b.end());
    body.insert(body.end(), 11, 0xDD); // another
    const auto cStart = static_cast<int32_t>(body.size());
    body.insert(body.end(), cData.begin(), cData.end());
    const std::vector<TZLBFileRec> records = {Record("", "a", 0, a, a, fsStored),
                                              Record("", "b", bStart, b, b, fsStored),
                                              Record("", "c", cStart, c, cData, fsCompressed)};
    WriteAll(Path("gap.org"), WithRecords(body, records));

    TZLBArchive gap;
    ASSERT_TRUE(gap.OpenArchive(UPath("gap.org")));
    TMemoryStream newA(Text("A"));
    gap.UpdateStream(u"a", newA);
    gap.SetCheckCRC(true);
    const std::vector<Bytes> expected = {Text("A"), b, c};
    for (int32_t i = 0; i < 3; ++i) {
        TMemoryStream out;
        gap.ExtractStreamByIndex(out, i);
        EXPECT_EQ(out.Bytes(), expected[static_cast<size_t>(i)]) << i;
    }
}

} // namespace
} // namespace zlb::test
