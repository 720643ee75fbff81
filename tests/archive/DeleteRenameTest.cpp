/*
 * Exercises DeleteFiles and RenameFileByName on a five-entry archive holding compressed and stored
 * data, an empty entry, and two entries that share the key c.txt. Deletion copies the kept entries
 * into a temporary file, replaces the archive and reads the registry again. The helpers then check
 * that entries lie back to back from offset 0, that each extracts with CRC checking on, and that
 * the trailer's ArchiveSize equals their total compressed size. Renaming only edits the registry
 * and leaves each entry's start, size and CRC as they were.
 */
#include "TestSupport.h"

namespace zlb::test {
namespace {

class DeleteRename : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Entry order matters: index 0 is a.txt, indexes 2 and 4 are the two c.txt entries, and
        // index 3 is a.txt under \data\.
        OpenBuilt(archive, "a.org",
                  {{"", "a.txt", CompressibleBytes(3000, 1)},
                   {"", "b.txt", {}, false},
                   {"", "c.txt", RandomBytes(200, 3), false},
                   {"\\data\\", "a.txt", CompressibleBytes(4000, 4)},
                   {"", "c.txt", Text("second c"), false}});
    }
    // Each key is the stored path followed by the name, the same string that lookups compare
    // against.
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (int32_t i = 0; i < archive.FileCount(); ++i)
            keys.push_back(Name(archive.Files(i).path) + Name(archive.Files(i).name));
        return keys;
    }
    // Entry i must start where entry i-1 ended, and the trailer's ArchiveSize must be the end of
    // the last entry. Each entry must also extract with its CRC checked.
    void ExpectBackToBackAndReadable() {
        archive.SetCheckCRC(true);
        int32_t next = 0;
        for (int32_t i = 0; i < archive.FileCount(); ++i) {
            EXPECT_EQ(archive.Files(i).start, next) << i;
            next += archive.Files(i).csize;
            TMemoryStream out;
            EXPECT_NO_THROW(archive.ExtractStreamByIndex(out, i)) << i;
        }
        EXPECT_EQ(TrailerOf(ReadAll(Path("a.org"))).ArchiveSize, next);
    }
    TZLBArchive archive;
};

TEST_F(DeleteRename, DeleteCompactsAndKeepsOrder) {
    std::vector<std::u16string> list{u"B.TXT", u"nothing", u"a.txt"};
    ProgressLog log;
    log.Attach(archive);
    archive.DeleteFiles(list);
    // Names that were deleted are removed from the caller's list, matched without regard to case,
    // so only the unmatched name remains.
    EXPECT_EQ(list, std::vector<std::u16string>{u"nothing"});
    EXPECT_EQ(Keys(), (std::vector<std::string>{"c.txt", "\\data\\a.txt", "c.txt"}));
    ExpectBackToBackAndReadable();
    // The rewrite ends with the report that names the archive at 0 percent, and it leaves no
    // temporary file behind.
    EXPECT_EQ(log.calls.back(), std::make_pair(Path("a.org").string(), 0));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(DeleteRename, OneItemRemovesOneOfTwoDuplicatesTwoItemsRemoveBoth) {
    std::vector<std::u16string> once{u"c.txt"};
    // One list item removes only one entry, the first match at index 2, so the later c.txt stays
    // and still extracts.
    archive.DeleteFiles(once);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a.txt", "b.txt", "\\data\\a.txt", "c.txt"}));
    TMemoryStream out;
    archive.ExtractStreamByName(out, u"c.txt");
    EXPECT_EQ(out.Bytes(), Text("second c"));

    // After the first pass only one c.txt is left, so the second c.txt finds nothing and is the
    // one item that stays in the list.
    std::vector<std::u16string> consecutive{u"a.txt", u"b.txt", u"c.txt", u"c.txt"};
    archive.DeleteFiles(consecutive);
    EXPECT_EQ(consecutive, std::vector<std::u16string>{u"c.txt"});
    EXPECT_EQ(Keys(), std::vector<std::string>{"\\data\\a.txt"});
}

TEST_F(DeleteRename, DeleteAlwaysDropsTheDriveAndKeepsTheFolder) {
    std::vector<std::u16string> list{u"C:\\data\\a.txt"};
    archive.DeleteFiles(list); // SavePaths clear, yet the drive is dropped
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "c.txt"}));
    archive.SetSavePaths(true);
    std::vector<std::u16string> rooted{u"C:\\a.txt"}; // key \a.txt: not the path-less a.txt
    archive.DeleteFiles(rooted);
    // The rooted key matches nothing, so the item stays in the list and all four entries remain.
    EXPECT_EQ(rooted.size(), 1u);
    EXPECT_EQ(archive.FileCount(), 4);
}

TEST_F(DeleteRename, DeletingEverythingLeavesAnEmptyArchive) {
    std::vector<std::u16string> list{u"a.txt", u"b.txt", u"c.txt", u"\\data\\a.txt", u"c.txt"};
    archive.DeleteFiles(list);
    EXPECT_EQ(archive.FileCount(), 0);
    TZLBArchive reader;
    ASSERT_TRUE(reader.OpenArchive(UPath("a.org")));
    EXPECT_EQ(reader.FileCount(), 0);
    // Deleting every entry still writes a readable registry, with a data size of zero.
    EXPECT_EQ(TrailerOf(ReadAll(Path("a.org"))).ArchiveSize, 0);
}

TEST_F(DeleteRename, EmptyListStillRewritesAndReports) {
    std::vector<std::u16string> none;
    ProgressLog log;
    log.Attach(archive);
    archive.DeleteFiles(none);
    // An empty list still goes through the full rewrite and produces at least three progress
    // reports.
    EXPECT_EQ(archive.FileCount(), 5);
    ASSERT_GE(log.calls.size(), 3u);
    EXPECT_EQ(log.calls.back(), std::make_pair(Path("a.org").string(), 0));
    ExpectBackToBackAndReadable();
}

TEST_F(DeleteRename, DeleteOnANeverWrittenArchiveReportsTheMissingFile) {
    TZLBArchive fresh;
    fresh.CreateArchive(UPath("new.org"));
    std::vector<std::u16string> list{u"x"};
    // A created archive has no file on disk, so the reopen after deletion fails and the component
    // ends up closed.
    EXPECT_EQ(MessageOf([&] { fresh.DeleteFiles(list); }), Messages::ArchiveNotFound);
    EXPECT_TRUE(fresh.ArchiveName().empty());
}

TEST_F(DeleteRename, DeleteFailuresReachTheCallerAndTheRegistryIsReadAgain) {
    const Bytes before = ReadAll(Path("a.org"));
    fs::resize_file(Path("a.org"), 100); // the entries' bytes are gone
    std::vector<std::u16string> list{u"a.txt"};
    EXPECT_EQ(MessageOf([&] { archive.DeleteFiles(list); }),
              Messages::ArchiveCorrupted); // the reopen fails on the damaged file instead
    WriteAll(Path("a.org"), before);
    // The original bytes are written back and reopened before the next case.
    ASSERT_TRUE(archive.OpenArchive(UPath("a.org")));

    // Another opener holds the file shared while the entries are copied: the copy works,
    // the replacement cannot happen, and the old archive is read again.
    {
        TFileStream holder(UPath("a.org"), TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        std::vector<std::u16string> items{u"a.txt"};
        EXPECT_NO_THROW(archive.DeleteFiles(items));
    }
    // The failed replacement raises nothing. The registry that is read again still lists all five
    // entries, and the file is unchanged byte for byte.
    EXPECT_EQ(archive.FileCount(), 5);
    EXPECT_EQ(ReadAll(Path("a.org")), before);
}

TEST_F(DeleteRename, DeleteWhoseTemporaryFileFailsKeepsTheRegistry) {
    class NoTemp : public TZLBArchive {
      protected:
        // Points the temporary file into a folder that does not exist, so creating it fails.
        void NewTempFileName(std::u16string& FileName) override { FileName = u"/no/such/folder/ZLB"; }
    } broken;
    ASSERT_TRUE(broken.OpenArchive(UPath("a.org")));
    std::vector<std::u16string> list{u"a.txt"};
    EXPECT_THROW(broken.DeleteFiles(list), EFileError);
    // The found name has already left the list when the failure occurs, yet the open registry
    // still holds all five entries.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(broken.FileCount(), 5);
    EXPECT_EQ(broken.FileInArchive(u"a.txt"), 0);
}

TEST_F(DeleteRename, RenameSetsNameAndPathAsGiven) {
    struct Case {
        std::u16string original, renamed;
        std::string key;
    };
    const Case cases[] = {
        {u"b.txt", u"plain.txt", "\\plain.txt"}, // no folder part: the path becomes "\"
        {u"\\plain.txt", u"C:\\data\\drive.txt", "C:\\data\\drive.txt"},
        {u"C:\\data\\drive.txt", u"sub/x.txt", "sub\\x.txt"},
        {u"sub\\x.txt", u"\\data\\a.txt", "\\data\\a.txt"}, // onto another entry's key
    };
    // Index 1 is the empty b.txt, and each rename must change only its key.
    const TZLBFileRec data = archive.Files(1);
    for (const auto& c : cases) {
        archive.RenameFileByName(c.original, c.renamed);
        EXPECT_EQ(Keys()[1], c.key) << c.key;
        const TZLBFileRec item = archive.Files(1);
        EXPECT_EQ(item.start, data.start);
        EXPECT_EQ(item.csize, data.csize);
        EXPECT_EQ(item.CRC, data.CRC);
    }
    EXPECT_EQ(archive.FileInArchive(u"\\data\\a.txt"), 1); // the earlier of the two wins
    // After the renames, the old name no longer matches any entry.
    EXPECT_EQ(archive.FileInArchive(u"b.txt"), -1);
    ExpectBackToBackAndReadable();
}

TEST_F(DeleteRename, RenameWithADriveIsFoundOnlyWithoutSavePaths) {
    archive.RenameFileByName(u"b.txt", u"C:\\data\\b.txt");
    // Without SavePaths the stored drive matches the whole given text. With SavePaths the query's
    // drive is dropped, so it no longer lines up with the stored key.
    EXPECT_EQ(archive.FileInArchive(u"C:\\data\\b.txt"), 1);
    archive.SetSavePaths(true);
    EXPECT_EQ(archive.FileInArchive(u"C:\\data\\b.txt"), -1);
}

TEST_F(DeleteRename, RenameOfAMissingNameDoesNothing) {
    const auto modified = fs::last_write_time(Path("a.org"));
    int opened = 0;
    archive.SetOnArchiveOpened([&](TZLBArchive&) { ++opened; });
    // A missing original raises nothing, fires no opened event and leaves the file's write time
    // unchanged.
    archive.RenameFileByName(u"missing", u"x");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(fs::last_write_time(Path("a.org")), modified);
    archive.CloseArchive();
    EXPECT_EQ(MessageOf([&] { archive.RenameFileByName(u"a", u"b"); }), Messages::NoArchiveOpen);
}

} // namespace
} // namespace zlb::test
