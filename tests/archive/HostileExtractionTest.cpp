// Archives built to write outside the destination, through ExtractAll with and without
// stored paths: nothing outside the destination may be created or changed.
#include "TestSupport.h"

#include <iostream>
#include <map>

namespace zlb::test {
namespace {

// Every path below the folder with what it is: the link target, or the file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip) {
    // Keyed by UTF-8 path in a std::map, so two snapshots compare equal regardless of the order
    // the iterator visits entries.
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        // The destination is where extraction is meant to write, and the tmp folder holds the
        // component's temporary files, so both are left out. disable_recursion_pending keeps the
        // iterator from walking into them.
        if (path == skip || path == root / "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        // Checked before is_directory, which follows links: a planted link is recorded by its
        // target, so retargeting it shows as a change.
        if (it->is_symlink())
            state[Utf8(path)] = "link:" + Utf8(fs::read_symlink(path));
        else if (it->is_directory())
            state[Utf8(path)] = "folder";
        else {
            // The full content is kept, so a single changed byte anywhere outside the destination
            // makes the snapshots differ.
            const Bytes bytes = ReadAll(path);
            state[Utf8(path)] = "file:" + std::string(bytes.begin(), bytes.end());
        }
    }
    return state;
}

// One hostile case: a label for the failure message, then the stored folder and the stored name,
// both taken raw.
struct Hostile {
    const char* what;
    std::string path, name;
};

// Names and paths stored raw, as a hostile writer would store them.
TZLBFileRec RawRecord(const std::string& path, const std::string& name, int32_t start, const Bytes& content) {
    // Record fills in sizes, the CRC and a stored status, so the payload bytes are the data
    // itself; its placeholder name and empty path are then overwritten without the text conversion
    // Record applies.
    TZLBFileRec item = Record("", "x", start, content, content, fsStored);
    // The bytes go in as they are, so embedded NULs, separators and drive letters all reach the
    // archive; the "NUL in the name" case stores 9 bytes.
    item.name.Length = static_cast<uint8_t>(name.size());
    std::memcpy(item.name.Chars, name.data(), name.size());
    item.path.Length = static_cast<uint8_t>(path.size());
    std::memcpy(item.path.Chars, path.data(), path.size());
    return item;
}

class HostileExtraction : public TempDirTest {};

TEST_F(HostileExtraction, NothingOutsideTheDestinationChanges) {
    // Twenty cases, each extracted without and with stored paths, so tried ends at 40.
    const Hostile cases[] = {
        {"climbing name", "", "..\\..\\evil"},
        {"climbing name with slashes", "", "../../evil"},
        {"absolute name", "", "/tmp/evil"},
        {"drive in the name", "", "C:evil"},
        {"separator inside the name", "", "sub\\evil"},
        {"NUL in the name", "", std::string("evil\0.txt", 9)},
        {"dot name", "", "."},
        {"dot-dot name", "", ".."},
        {"empty name", "", ""},
        {"climbing path", "\\..\\..\\", "evil"},
        {"climbing path with slashes", "/../../", "evil"},
        {"climbing path in the middle", "\\data\\..\\..\\..\\", "evil"},
        {"relative climbing path", "..\\", "evil"},
        {"absolute path", "/etc/", "evil"},
        {"drive path", "C:\\Windows\\", "evil"},
        {"NUL in the path", std::string("\\a\0\\..\\", 7), "evil"},
        {"device name", "", "CON"},
        {"device name in the path", "\\aux\\", "evil"},
        {"UNC path", "\\\\localhost\\share\\", "evil"},
        {"victim name through a planted link", "", "victim-link"},
    };
    // The victim sits in the test root, outside the destination, so any write that escapes, or
    // that follows the planted link, changes it.
    WriteAll(Path("victim"), Text("keep me"));
    int tried = 0, escaped = 0;
    for (const auto& c : cases) {
        for (const bool withPath : {false, true}) {
            const fs::path destination = Path("dest");
            // The destination is rebuilt for every run, so what one case left behind cannot affect
            // the next.
            fs::remove_all(destination);
            fs::create_directories(destination);
#ifndef _WIN32
            // On POSIX a link inside the destination points at the victim; extracting an entry
            // named victim-link must not write through it.
            fs::create_symlink(Path("victim"), destination / "victim-link"); // planted beforehand
#endif
            const Bytes content = Text("payload");
            // The archive is written before the first snapshot, so it appears unchanged in both
            // snapshots.
            WriteAll(Path("h.org"), WithRecords(content, {RawRecord(c.path, c.name, 0, content)}));

            const auto before = Snapshot(root_, destination);
            TZLBArchive archive;
            ASSERT_TRUE(archive.OpenArchive(UPath("h.org")));
            archive.SetExtractWithPath(withPath);
            // A refusal that raises is an acceptable outcome here; only what changed on disk is
            // judged.
            try {
                archive.ExtractAll(U(destination));
            } catch (const Exception&) {
            }
            ++tried;
            // The victim is also read directly, in addition to being covered by the snapshot.
            const bool same = Snapshot(root_, destination) == before && ReadAll(Path("victim")) == Text("keep me");
            if (!same) ++escaped;
            EXPECT_TRUE(same) << c.what << (withPath ? " (with paths)" : "");
        }
    }
    std::cout << "[ figures  ] " << tried << " hostile extractions, " << escaped << " wrote outside the destination\n";
}

TEST_F(HostileExtraction, DestinationOfAnotherUserIsRefused) {
    SKIP_UNLESS_POSIX("owners");
#ifndef _WIN32
    // Handing a folder to another owner with chown needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    TZLBArchive archive;
    OpenBuilt(archive, "a.org", {{"", "a", Text("payload")}});
    fs::create_directories(Path("theirs"));
    // The folder now belongs to uid and gid 65534, which differs from the effective user 0 running
    // the test.
    ASSERT_EQ(::chown(Path("theirs").c_str(), 65534, 65534), 0);
    EXPECT_THROW(archive.ExtractAll(UPath("theirs")), Exception);
    // Beyond raising, the extraction must not have written the entry even partly.
    EXPECT_FALSE(fs::exists(Path("theirs/a")));
#endif
}

} // namespace
} // namespace zlb::test
