// The zlb tool, run as a user runs it: through the built binary.
#include "archive/TestSupport.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace zlb::test {
namespace {

struct Result {
    int status;
    std::string out, err;
};

class Cli : public TempDirTest {
  protected:
    // Runs zlb in the test's folder through the system's shell.
    Result Run(const std::string& arguments) {
        const std::string binary = Utf8(fs::absolute(ZLB_BINARY));
#ifdef _WIN32
        // cmd.exe drops the outer pair of quotes.
        const std::string command = "\"cd /d \"" + Utf8(root_) + "\" && \"" + binary + "\" " + arguments + " >\"" +
                                    Utf8(Path("stdout")) + "\" 2>\"" + Utf8(Path("stderr")) + "\"\"";
        const std::u16string wide = FromUtf8(command); // the ANSI code page cannot hold every name
        const int status = ::_wsystem(std::wstring(wide.begin(), wide.end()).c_str());
#else
        const std::string command = "cd '" + Utf8(root_) + "' && '" + binary + "' " + arguments + " >'" +
                                    Utf8(Path("stdout")) + "' 2>'" + Utf8(Path("stderr")) + "'";
        const int raw = std::system(command.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
        const Bytes out = ReadAll(Path("stdout")), err = ReadAll(Path("stderr"));
        return {status, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
    }
    void MakeTree() {
        WriteAll(Path("photos/a.txt"), CompressibleBytes(20000));
        WriteAll(Path("photos/sub/b.bin"), RandomBytes(3000));
        WriteAll(Path("photos/sub/empty"), {});
        WriteAll(Path("notes.txt"), Text("notes"));
    }
};

TEST_F(Cli, EveryCommandRoundTrips) {
    MakeTree();
    ASSERT_EQ(Run("create t.org -r --paths photos notes.txt").status, 0);
    Result listed = Run("list t.org");
    EXPECT_NE(listed.out.find("photos/sub/b.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("4 entries"), std::string::npos) << listed.out;

    EXPECT_EQ(Run("test t.org").status, 0);
    ASSERT_EQ(Run("x t.org -d out --paths --check").status, 0);
    EXPECT_EQ(ReadAll(Path("out/photos/a.txt")), CompressibleBytes(20000));
    EXPECT_EQ(ReadAll(Path("out/photos/sub/b.bin")), RandomBytes(3000));
    const Bytes random = RandomBytes(3000);
    EXPECT_EQ(Run("cat t.org photos/sub/b.bin").out, std::string(random.begin(), random.end()));

    WriteAll(Path("more.txt"), Text("more"));
    EXPECT_EQ(Run("add t.org more.txt -l maximum").status, 0);
    WriteAll(Path("photos/a.txt"), Text("edited"));
    EXPECT_EQ(Run("u t.org --paths photos/a.txt").status, 0);
    EXPECT_EQ(Run("cat t.org photos/a.txt").out, "edited");
    EXPECT_EQ(Run("rename t.org more.txt docs/more.txt").status, 0);
    EXPECT_EQ(Run("cat t.org docs/more.txt").out, "more");
    EXPECT_EQ(Run("d t.org notes.txt photos/sub/empty").status, 0);
    listed = Run("l t.org");
    EXPECT_NE(listed.out.find("3 entries"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("notes.txt"), std::string::npos);
}

TEST_F(Cli, ListingOfAKnownArchive) {
    WriteAll(Path("in/one.txt"), Text("123456789"));
    WriteAll(Path("in/two.bin"), Text("two"));
    ASSERT_EQ(Run("create k.org -l none in/one.txt in/two.bin").status, 0);
    EXPECT_EQ(Run("list k.org").out, " Index         Size       Packed   Saved Method           CRC-32    Name\n"
                                     "     0            9            9    0.0% stored           cbf43926  one.txt\n"
                                     "     1            3            3    0.0% stored           11ca8a66  two.bin\n"
                                     "                 12           12    0.0% 2 entries\n");
    EXPECT_EQ(Run("list k.org --json").out,
              "{\"archive\":\"k.org\",\"entries\":["
              "{\"index\":0,\"name\":\"one.txt\",\"size\":9,\"packed\":9,\"saved\":0.0,\"method\":\"stored\","
              "\"level\":\"none\",\"crc32\":\"cbf43926\"},"
              "{\"index\":1,\"name\":\"two.bin\",\"size\":3,\"packed\":3,\"saved\":0.0,\"method\":\"stored\","
              "\"level\":\"none\",\"crc32\":\"11ca8a66\"}],"
              "\"total\":{\"entries\":2,\"size\":12,\"packed\":12,\"saved\":0.0}}\n");
}

TEST_F(Cli, FailuresSayWhatAndWhere) {
    MakeTree();
    ASSERT_EQ(Run("create t.org notes.txt").status, 0);
    WriteAll(Path("bad.org"), Text("this is not an archive, only some words"));
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"list missing.org", 1, "zlb: missing.org: Archive file not found\n"},
        {"test bad.org", 1, "zlb: bad.org: The archive file appears to be corrupted\n"},
        {"cat t.org nope.txt", 1, "zlb: t.org: File not found in archive\n"},
        {"create t.org notes.txt", 1, "zlb: t.org: File already exists\n"},
        {"list", 2, ""},
        {"frobnicate t.org", 2, ""},
        {"x t.org --overwrite --skip-existing", 2, ""},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        if (!c.message.empty()) {
            EXPECT_EQ(result.err, c.message) << c.arguments;
        }
    }
}

TEST_F(Cli, ExistingFilesAreKeptAndReportedUnlessAsked) {
    MakeTree();
    ASSERT_EQ(Run("create t.org notes.txt").status, 0);
    WriteAll(Path("out/notes.txt"), Text("mine"));
    Result kept = Run("x t.org -d out");
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("out/notes.txt: exists; not replaced"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadAll(Path("out/notes.txt")), Text("mine"));
    EXPECT_EQ(Run("x t.org -d out --skip-existing").status, 0);
    EXPECT_EQ(ReadAll(Path("out/notes.txt")), Text("mine"));
    EXPECT_EQ(Run("x t.org -d out --overwrite").status, 0);
    EXPECT_EQ(ReadAll(Path("out/notes.txt")), Text("notes"));
}

TEST_F(Cli, HostileNamesAreRefused) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("evil.org"));
    TMemoryStream content(Text("x"));
    archive.AddStream(u"good", content);
    archive.RenameFileByName(u"good", u"..\\..\\evil");
    archive.CloseArchive();
    const Result result = Run("x evil.org -d deep/out --paths");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zlb: evil.org: File (0) has a name that would write outside the destination folder\n");
    EXPECT_FALSE(fs::exists(Path("evil")));
}

TEST_F(Cli, SkippedSourcesAndUnwritableArchivesAreFailures) {
    MakeTree();
    Result added = Run("create t.org notes.txt missing.txt");
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err, "zlb: warning: Unable to open file (missing.txt)\n");
    EXPECT_NE(Run("list t.org").out.find("notes.txt"), std::string::npos);

    const Bytes before = ReadAll(Path("t.org"));
    fs::permissions(Path("t.org"), fs::perms(0444));
    for (const std::string arguments :
         {"add t.org photos/a.txt", "delete t.org notes.txt", "rename t.org notes.txt n.txt"}) {
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_NE(result.err.find("could not be rewritten"), std::string::npos) << arguments << result.err;
        EXPECT_EQ(ReadAll(Path("t.org")), before) << arguments;
    }
}

TEST_F(Cli, NamesOutsideTheCodePageAreReportedNotMangled) {
    WriteAll(Path("łódź.txt"), Text("x"));
    const Result result = Run("create t.org łódź.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot be stored in the archive's code page"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(Path("t.org")));
    WriteAll(Path("åäö.txt"), Text("svenska"));
    ASSERT_EQ(Run("create s.org åäö.txt").status, 0);
    EXPECT_NE(Run("list s.org").out.find("åäö.txt"), std::string::npos);
}

TEST_F(Cli, TestReportsEachDamagedEntry) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("d.org"));
    for (const char* name : {"a", "b", "c"}) {
        TMemoryStream content(CompressibleBytes(8000));
        archive.AddStream(U(std::string(name)), content);
    }
    const TZLBFileRec b = archive.Files(1);
    archive.CloseArchive();
    Bytes bytes = ReadAll(Path("d.org"));
    bytes[static_cast<size_t>(b.start + b.csize / 2)] ^= 0x55;
    bytes.resize(bytes.size() - 36);
    TZLBArchiveRec trailer = TrailerOf(ReadAll(Path("d.org")));
    WriteAll(Path("d.org"), WithTrailer(bytes, trailer));
    const Result result = Run("test d.org");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zlb: d.org: b: File (1) is corrupt\n");
    EXPECT_EQ(result.out, "d.org: 3 entries tested, 1 damaged\n");
}

} // namespace
} // namespace zlb::test
