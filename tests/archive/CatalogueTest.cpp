/*
 * Checks the catalogue side of TZLBArchive: its default properties, opening, creating and closing
 * an archive, and looking entries up by index or name. Each test writes an archive into a
 * temporary folder with BuildArchive or OpenBuilt. It then watches the component through its
 * progress and opened events, with ProgressLog recording each message and percent pair. MessageOf
 * runs a call and yields the message of what it threw, so failures are compared by their text.
 */
#include "TestSupport.h"

namespace zlb::test {
namespace {

class Catalogue : public TempDirTest {};

TEST_F(Catalogue, DefaultsAreThoseOfANewComponent) {
    TZLBArchive archive;
    EXPECT_EQ(archive.CompressionLevel(), fcDefault);
    EXPECT_FALSE(archive.ExtractWithPath());
    EXPECT_FALSE(archive.CheckCRC());
    EXPECT_FALSE(archive.SavePaths());
    EXPECT_FALSE(archive.RecursePaths());
    EXPECT_TRUE(archive.ArchiveName().empty());
    EXPECT_FALSE(archive.OnProgress());
    // With nothing open, a catalogue query raises an error instead of returning zero.
    EXPECT_EQ(MessageOf([&] { archive.FileCount(); }), Messages::NoArchiveOpen);
}

TEST_F(Catalogue, OpenWithAnEmptyNameReturnsFalseAfterOneClearedReport) {
    TZLBArchive archive;
    ProgressLog log;
    log.Attach(archive);
    EXPECT_FALSE(archive.OpenArchive(u""));
    // A failed open still sends exactly one progress report, with an empty message and 0 percent:
    // the cleared state.
    EXPECT_EQ(log.calls, (decltype(log.calls){{"", 0}}));
    EXPECT_THROW(archive.FileCount(), Exception);
}

TEST_F(Catalogue, OpenOfAMissingFileLeavesTheComponentClosed) {
    TZLBArchive archive;
    EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("missing.org")); }), Messages::ArchiveNotFound);
    EXPECT_TRUE(archive.ArchiveName().empty());
    EXPECT_EQ(MessageOf([&] { archive.FileCount(); }), Messages::NoArchiveOpen);
    fs::create_directories(Path("folder.org"));
    EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("folder.org")); }), Messages::ArchiveNotFound);
}

TEST_F(Catalogue, OpenOfAFileInUseNamesIt) {
    WriteAll(Path("a.org"), BuildArchive({}));
    // The writer holds a.org exclusively, so the component cannot open it, and the message carries
    // the full path of the file.
    TFileStream writer(UPath("a.org"), TFileMode::fmOpenReadWrite, TFileShare::shExclusive);
    TZLBArchive archive;
    EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("a.org")); }),
              "Unable to open file (" + Path("a.org").string() + ")");
}

TEST_F(Catalogue, SuccessfulOpenReportsInOrder) {
    // 20 records are 10,640 bytes: three pieces of at most 4,096 while the registry is read.
    std::vector<Entry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"", "f" + std::to_string(i), Text("x")});
    WriteAll(Path("a.org"), BuildArchive(entries));
    TZLBArchive archive;
    std::vector<std::string> events;
    archive.SetOnProgress([&](const std::u16string& msg, int32_t percent) {
        events.push_back(ToUtf8(msg) + ":" + std::to_string(percent));
    });
    archive.SetOnArchiveOpened([&](TZLBArchive& sender) {
        EXPECT_EQ(&sender, &archive);
        events.push_back("opened");
    });
    EXPECT_TRUE(archive.OpenArchive(UPath("a.org")));
    const std::string name = Path("a.org").string();
    // Registry progress follows the bytes read: 4,096 of 10,640 is 38 percent, 8,192 is 77, then
    // 100. The opened event comes before the final report, which names the archive at 0.
    EXPECT_EQ(events,
              (std::vector<std::string>{":0", "Extracting archive registry:38", "Extracting archive registry:77",
                                        "Extracting archive registry:100", "opened", name + ":0"}));
    EXPECT_EQ(archive.FileCount(), 20);
}

TEST_F(Catalogue, RaisingOpenedHandlerMakesTheOpenFailClosed) {
    WriteAll(Path("a.org"), BuildArchive({{"", "a", Text("x")}}));
    TZLBArchive archive;
    archive.SetOnArchiveOpened([](TZLBArchive&) { throw std::runtime_error("no"); });
    // An exception from the opened handler is turned into the unreadable-file-list message, and
    // the component stays closed.
    EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("a.org")); }), Messages::UnableToReadFileList);
    EXPECT_TRUE(archive.ArchiveName().empty());
    // Once the registry is dropped, Files reports the index as out of range, not that no archive
    // is open.
    EXPECT_EQ(MessageOf([&] { archive.Files(0); }), Messages::IndexOutOfBounds);
}

TEST_F(Catalogue, CreateArchive) {
    WriteAll(Path("exists.org"), {});
    TZLBArchive archive;
    int opened = 0;
    archive.SetOnArchiveOpened([&](TZLBArchive&) { ++opened; });
    EXPECT_EQ(MessageOf([&] { archive.CreateArchive(UPath("exists.org")); }), Messages::FileAlreadyExists);
    EXPECT_TRUE(archive.ArchiveName().empty());
    // A new name opens an empty registry and fires the opened event once, yet nothing is written
    // to disk.
    archive.CreateArchive(UPath("new.org"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(archive.FileCount(), 0);
    EXPECT_FALSE(fs::exists(Path("new.org")));
    // An empty name leaves the component closed instead of raising an error.
    archive.CreateArchive(u"");
    EXPECT_TRUE(archive.ArchiveName().empty());
}

TEST_F(Catalogue, FilesOutsideTheRegistryAreOutOfBounds) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("x")}, {"", "b", Text("y")}});
    // Valid indexes run from 0 to FileCount - 1, so with two entries both -1 and 2 fail.
    for (const int32_t index : {-1, 2})
        EXPECT_EQ(MessageOf([&] { archive.Files(index); }), Messages::IndexOutOfBounds);
    EXPECT_EQ(Name(archive.Files(1).name), "b");
}

TEST_F(Catalogue, FileInArchiveBuildsItsKeyBySavePaths) {
    TZLBArchive archive;
    OpenBuilt(archive, "a.org",
              {{"", "plain.txt", Text("1")},
               {"\\x\\", "A.TXT", Text("2")},
               {"", "Å.txt", Text("3")},
               {"", "twice", Text("4")},
               {"", "TWICE", Text("5")}});
    struct Case {
        bool savePaths;
        std::u16string name;
        int32_t index;
    };
    // Without SavePaths the given text is compared whole against the stored path plus name, so a
    // drive letter prevents a match. With SavePaths the drive is dropped and forward slashes match
    // backslashes.
    const Case cases[] = {
        {false, u"plain.txt", 0},
        {false, u"PLAIN.TXT", 0},
        {false, u"C:\\data\\plain.txt", -1}, // stored without a path: only the bare name finds it
        {false, u"\\x\\a.txt", 1},
        {false, u"D:\\x\\a.txt", -1},
        {true, u"D:\\x\\a.txt", 1},
        {true, u"D:/x/a.txt", 1},
        {false, u"Å.txt", 2},
        {false, u"å.txt", -1}, // only A-Z fold
        {false, u"twice", 3},  // the lower index wins
        {false, u"missing", -1},
    };
    for (const auto& c : cases) {
        archive.SetSavePaths(c.savePaths);
        EXPECT_EQ(archive.FileInArchive(c.name), c.index) << ToUtf8(c.name) << " savePaths " << c.savePaths;
    }
    archive.CloseArchive();
    EXPECT_EQ(MessageOf([&] { archive.FileInArchive(u"plain.txt"); }), Messages::NoArchiveOpen);
}

TEST_F(Catalogue, CloseAndDestroyReleaseTheRegistry) {
    auto archive = std::make_unique<TZLBArchive>();
    OpenBuilt(*archive, "a.org", {{"", "a", Text("x")}});
    ProgressLog log;
    log.Attach(*archive);
    archive->CloseArchive();
    // Closing sends the cleared progress report once.
    EXPECT_EQ(log.calls, (decltype(log.calls){{"", 0}}));
    EXPECT_EQ(MessageOf([&] { archive->Files(0); }), Messages::IndexOutOfBounds);

    ASSERT_TRUE(archive->OpenArchive(UPath("a.org")));
    log.calls.clear();
    archive.reset(); // an open archive is closed without any event
    EXPECT_TRUE(log.calls.empty());
}

} // namespace
} // namespace zlb::test
