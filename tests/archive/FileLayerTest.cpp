/*
 * Exercises the platform file layer that the archive code uses: temporary folders and files,
 * existence tests, folder listing, InstallFile moving a finished file onto a name, TFileStream's
 * imitated sharing modes and error texts, refusing links on create, CreateNew, and buffered
 * reading and writing. Every test works inside the fixture's root_. Within the fixture, TempFolder
 * resolves to root_/tmp with a trailing separator. POSIX-only behaviour is guarded by _WIN32
 * checks or SKIP_UNLESS_POSIX.
 */
#include "TestSupport.h"
#include "platform/FileSystem.h"

#ifdef _WIN32
#include "platform/Win32Text.h"
#else
#include <sys/stat.h>
#endif

namespace zlb::test {
namespace {

class FileLayer : public TempDirTest {};

TEST_F(FileLayer, TempFilesAreNewPrivateAndStartWithZLB) {
#ifdef _WIN32
    EXPECT_TRUE(platform::TempFolder() == U(Utf8(root_ / "tmp") + "\\"));
#else
    EXPECT_TRUE(platform::TempFolder() == U(Utf8(root_ / "tmp") + "/"));
#endif
    // Two calls with the same prefix must give different names, because each name is taken by
    // creating the file.
    const std::u16string first = platform::MakeTempFile(platform::TempFolder(), "ZLB");
    const std::u16string second = platform::MakeTempFile(platform::TempFolder(), "ZLB");
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(first == second);
    const fs::path path(ToUtf8(first));
    EXPECT_EQ(path.filename().string().rfind("ZLB", 0), 0u);
    EXPECT_EQ(fs::file_size(path), 0u);
#ifndef _WIN32 // Windows gives every user a temporary folder of their own
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read and write the new file (0600).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST_F(FileLayer, TempFolderFallsBackWhenTMPDIRIsNoFolder) {
    SKIP_UNLESS_POSIX("$TMPDIR");
    SetEnvironment("TMPDIR", Utf8(Path("missing")));
    // When TMPDIR names a path that is not a folder, /tmp/ is used instead.
    EXPECT_TRUE(platform::TempFolder() == u"/tmp/");
}

TEST_F(FileLayer, FileAndFolderTests) {
    WriteAll(Path("f"), Text("x"));
    fs::create_directories(Path("d"));
    EXPECT_TRUE(platform::FileExists(UPath("f")));
    // FileExists is false for a folder, and DirectoryExists is false for a file.
    EXPECT_FALSE(platform::FileExists(UPath("d")));
    EXPECT_TRUE(platform::DirectoryExists(UPath("d")));
#ifndef _WIN32 // links to folders are made differently there
    fs::create_symlink(Path("d"), Path("link-to-d"));
    // DirectoryExists follows a link to a folder.
    EXPECT_TRUE(platform::DirectoryExists(UPath("link-to-d")));
#endif
    EXPECT_FALSE(platform::DirectoryExists(UPath("f")));
    // Both separators are accepted, and every missing level is made.
    platform::ForceDirectories(UPath("a\\b/c"));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    // An empty name raises instead of doing nothing.
    EXPECT_THROW(platform::ForceDirectories(u""), Exception);
}

TEST_F(FileLayer, ListsHiddenFilesAndMarksFolders) {
    WriteAll(Path("dir/.hidden"), Text("x"));
    WriteAll(Path("dir/plain"), Text("x"));
    fs::create_directories(Path("dir/sub"));
    auto entries = platform::ListFolder(UPath("dir"));
    // Sorted because listing order is not fixed. The count of 3 also shows that "." and ".." are
    // left out.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].name == u".hidden" && !entries[0].isFolder);
    EXPECT_TRUE(entries[2].name == u"sub" && entries[2].isFolder);
    // A folder that does not exist lists as empty rather than raising.
    EXPECT_TRUE(platform::ListFolder(UPath("missing")).empty());
}

TEST_F(FileLayer, InstallWithoutReplaceNeverTakesAnExistingName) {
    WriteAll(Path("new"), Text("new"));
    WriteAll(Path("taken"), Text("old"));
    // Without replace, a taken name returns false and leaves both files untouched.
    EXPECT_FALSE(platform::InstallFile(UPath("new"), UPath("taken"), false));
    EXPECT_EQ(ReadAll(Path("taken")), Text("old"));
    EXPECT_TRUE(fs::exists(Path("new")));
    EXPECT_TRUE(platform::InstallFile(UPath("new"), UPath("free"), false));
    EXPECT_EQ(ReadAll(Path("free")), Text("new"));
    // On success the source name is gone, so the file was moved, not copied.
    EXPECT_FALSE(fs::exists(Path("new")));
}

TEST_F(FileLayer, InstallReplacesAndKeepsThePermissionBits) {
    WriteAll(Path("new"), Text("new"));
    WriteAll(Path("target"), Text("old"));
    fs::permissions(Path("target"), fs::perms(0640));
    EXPECT_TRUE(platform::InstallFile(UPath("new"), UPath("target"), true));
    EXPECT_EQ(ReadAll(Path("target")), Text("new"));
#ifndef _WIN32 // Windows files have no such bits, only the read-only attribute
    // The target's 0640 bits survive, not those of the file moved in.
    EXPECT_EQ(static_cast<int>(fs::status(Path("target")).permissions()), 0640);
#endif
}

TEST_F(FileLayer, InstallLeavesATargetThatIsInUseOrReadOnly) {
    WriteAll(Path("new"), Text("new"));
    WriteAll(Path("target"), Text("old"));
    {
        TFileStream reader(UPath("target"), TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        // A target held open with shDenyWrite is refused.
        EXPECT_FALSE(platform::InstallFile(UPath("new"), UPath("target"), true));
    }
    fs::permissions(Path("target"), fs::perms(0444));
    // A read-only (0444) target is refused as well. Both refusals leave the old content, and the
    // new file stays where it was.
    EXPECT_FALSE(platform::InstallFile(UPath("new"), UPath("target"), true));
    EXPECT_EQ(ReadAll(Path("target")), Text("old"));
    EXPECT_TRUE(fs::exists(Path("new")));
}

TEST_F(FileLayer, SharingModesAreImitatedWithLocks) {
    WriteAll(Path("f"), Text("content"));
    const auto name = UPath("f");
    {
        TFileStream reader(name, TFileMode::fmOpenRead, TFileShare::shDenyWrite);
        // Two shDenyWrite readers can hold the file at once, but an exclusive open is refused
        // while one does.
        EXPECT_NO_THROW(TFileStream(name, TFileMode::fmOpenRead, TFileShare::shDenyWrite));
        EXPECT_THROW(TFileStream(name, TFileMode::fmOpenReadWrite, TFileShare::shExclusive), EFileError);
    }
    {
        TFileStream exclusive(name, TFileMode::fmOpenReadWrite, TFileShare::shExclusive);
        EXPECT_THROW(TFileStream(name, TFileMode::fmOpenRead, TFileShare::shDenyWrite), EFileError);
        // A create that meets a lock must not empty the file in use.
        EXPECT_THROW(TFileStream(name, TFileMode::fmCreate, TFileShare::shExclusive), EFileError);
    }
    // Neither the refused opens nor the refused create changed the content.
    EXPECT_EQ(ReadAll(Path("f")), Text("content"));
}

TEST_F(FileLayer, FileStreamErrorsNameTheFileAndTheReason) {
    const std::string message =
        MessageOf([&] { TFileStream(UPath("missing/f"), TFileMode::fmCreate, TFileShare::shExclusive); });
    // The message carries the path and the system's reason text.
    EXPECT_NE(message.find("missing/f"), std::string::npos);
#ifdef _WIN32
    EXPECT_NE(message.find(platform::SystemErrorText(ERROR_PATH_NOT_FOUND)), std::string::npos) << message;
#else
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
#endif
    fs::create_directories(Path("d"));
    // Opening a folder as a file raises EFileError.
    EXPECT_THROW(TFileStream(UPath("d"), TFileMode::fmOpenRead, TFileShare::shDenyWrite), EFileError);
}

TEST_F(FileLayer, CreateDoesNotFollowALink) {
    SKIP_UNLESS_POSIX("symbolic links");
    WriteAll(Path("victim"), Text("keep"));
    fs::create_symlink(Path("victim"), Path("link"));
    // Creating through a link raises instead of emptying the link's target.
    EXPECT_THROW(TFileStream(UPath("link"), TFileMode::fmCreate, TFileShare::shExclusive), EFileError);
    EXPECT_EQ(ReadAll(Path("victim")), Text("keep"));
}

// CreateNew makes only a file that did not exist; whatever has the name already (a file, a
// folder, a link even to nowhere) is left as it is and answered with nullptr.
TEST_F(FileLayer, CreateNewTakesOnlyAFreeName) {
    WriteAll(Path("file"), Text("keep"));
    fs::create_directories(Path("folder"));
#ifdef _WIN32
    const bool links = false; // symbolic links need a right most users lack
#else
    const bool links = true;
#endif
    // A link to a name that does not exist, so it tests whether CreateNew notices the name even
    // when nothing is behind it.
    if (links) fs::create_symlink(Path("nowhere"), Path("dangling"));
    {
        auto made = TFileStream::CreateNew(UPath("new"), TFileShare::shExclusive);
        ASSERT_TRUE(made != nullptr);
        made->Write("abc", 3);
        // Held as a create holds it: another open that wants to share is refused.
        EXPECT_THROW(TFileStream(UPath("new"), TFileMode::fmOpenRead, TFileShare::shDenyWrite), EFileError);
    }
    EXPECT_EQ(ReadAll(Path("new")), Text("abc"));
    for (const char* taken : {"file", "folder", "dangling"}) {
        if (std::string(taken) == "dangling" && !links) continue;
        SCOPED_TRACE(taken);
        // Every taken name gives nullptr.
        EXPECT_TRUE(TFileStream::CreateNew(UPath(taken), TFileShare::shExclusive) == nullptr);
    }
    EXPECT_EQ(ReadAll(Path("file")), Text("keep"));
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    if (links) {
        // CreateNew did not create the link's target either.
        EXPECT_FALSE(fs::exists(Path("nowhere")));
    }
    // A missing parent folder raises instead of giving nullptr, which keeps "name taken" apart
    // from failure.
    EXPECT_THROW(TFileStream::CreateNew(UPath("missing/f"), TFileShare::shExclusive), EFileError);
}

TEST_F(FileLayer, BufferedFileStreamReadsBackWhatItWrote) {
    const Bytes content = RandomBytes(700000);
    TFileStream file(UPath("f"), TFileMode::fmCreate, TFileShare::shExclusive);
    for (size_t done = 0; done < content.size(); done += 4096)
        file.Write(content.data() + done, static_cast<int64_t>(std::min<size_t>(4096, content.size() - done)));
    EXPECT_EQ(file.Size(), 700000);
    file.SetPosition(123);
    Bytes back(1000);
    file.ReadBuffer(back.data(), 1000);
    EXPECT_EQ(0, std::memcmp(back.data(), content.data() + 123, 1000));
    file.SetPosition(10);
    file.Write("XY", 2);
    file.SetPosition(9);
    char three[3];
    file.ReadBuffer(three, 3);
    // three[1] is byte 10, just rewritten to 'X', so a read after seeking sees the earlier
    // buffered write.
    EXPECT_EQ(three[1], 'X');
    file.SetSize(5);
    EXPECT_EQ(file.Size(), 5);
}

} // namespace
} // namespace zlb::test
