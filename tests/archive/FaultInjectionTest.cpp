// Every I/O step of every rewrite, failed in turn: the archive's name must always hold the
// old archive byte for byte or the complete new one.
#include "platform/FaultInjection.h"
#include "Internal.h"
#include "TestSupport.h"

#include <cerrno>
#include <functional>
#include <iostream>
#include <optional>

namespace zlb::test {
namespace {

using platform::TFileOperation;

int gFailAt = 0;
int gCalls = 0;

int FailNth(TFileOperation operation) {
    if (++gCalls != gFailAt) return 0;
    return operation == TFileOperation::Write ? ENOSPC : EIO;
}

using Entries = std::vector<std::pair<std::string, Bytes>>;

// What an archive holds: each entry's key and content, checked against its CRC; empty when
// the file does not open or an entry does not decode.
std::optional<Entries> Holding(const std::u16string& name) {
    try {
        TZLBArchive archive;
        archive.SetCheckCRC(true);
        if (!archive.OpenArchive(name)) return std::nullopt;
        Entries entries;
        for (int32_t i = 0; i < archive.FileCount(); ++i) {
            TMemoryStream out;
            archive.ExtractStreamByIndex(out, i);
            entries.emplace_back(ToUtf8(EntryKey(archive.Files(i))), out.Bytes());
        }
        return entries;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Whether `part` is `whole` with some of the entries after the first `kept` left out.
bool KeepsOldAndSomeNew(const Entries& part, const Entries& whole, size_t kept) {
    if (part.size() < kept || !std::equal(part.begin(), part.begin() + kept, whole.begin())) return false;
    size_t at = kept;
    for (size_t i = kept; i < part.size(); ++i) {
        while (at < whole.size() && whole[at] != part[i])
            ++at;
        if (at++ >= whole.size()) return false;
    }
    return true;
}

struct Operation {
    const char* name;
    std::function<void(TZLBArchive&, const TempDirTest&)> run;
};

class FaultInjection : public TempDirTest, public ::testing::WithParamInterface<Operation> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        original_ = BuildArchive({{"", "a.txt", CompressibleBytes(30000, 1)},
                                  {"", "b.bin", RandomBytes(5000, 2), false},
                                  {"", "empty", {}, false},
                                  {"", "c.txt", CompressibleBytes(9000, 3)}});
        WriteAll(Path("src/a.txt"), CompressibleBytes(12000, 7));
        WriteAll(Path("src/new.txt"), CompressibleBytes(70000, 8));
        WriteAll(Path("src/dir/inner.bin"), RandomBytes(4000, 9));
    }
    void TearDown() override {
        platform::SetFaultHook(nullptr);
        TempDirTest::TearDown();
    }
    // Runs the operation on a fresh copy of the archive, with the N-th I/O step failing
    // (0: none). Returns how many steps the run took.
    int RunWithFault(const Operation& operation, int failAt) {
        WriteAll(Path("a.org"), original_);
        for (const auto& name : TempFiles())
            fs::remove(Path("tmp/" + name));
        archive_ = std::make_unique<TZLBArchive>();
        archive_->SetRecursePaths(true);
        EXPECT_TRUE(archive_->OpenArchive(UPath("a.org")));
        gCalls = 0;
        gFailAt = failAt;
        platform::SetFaultHook(FailNth);
        try {
            operation.run(*archive_, *this);
        } catch (const Exception&) {
            // Only DeleteFiles and a temporary file that cannot be made pass failures on;
            // what matters here is what the file holds afterwards.
        }
        platform::SetFaultHook(nullptr);
        return gCalls;
    }
    Bytes original_;
    std::unique_ptr<TZLBArchive> archive_;
};

TEST_P(FaultInjection, NoFailedStepLosesTheArchive) {
    const Operation& operation = GetParam();
    RunWithFault(operation, 0);
    const Bytes clean = ReadAll(Path("a.org"));
    ASSERT_NE(clean, original_) << "the operation changes nothing";
    const auto cleanEntries = Holding(UPath("a.org"));
    ASSERT_TRUE(cleanEntries.has_value());
    const bool addsSeveral = std::string(operation.name) == "AddFiles";

    int injected = 0, lost = 0;
    for (int failAt = 1;; ++failAt) {
        const int steps = RunWithFault(operation, failAt);
        if (steps < failAt) break; // every step has been failed once
        ++injected;
        // The old archive byte for byte, or a complete new one: the same entries as a run
        // without faults (its registry may have had to be written plain), or, for AddFiles,
        // which skips a file it cannot add, the old entries and some of the new.
        const Bytes now = ReadAll(Path("a.org"));
        const auto holding = now == original_ ? std::nullopt : Holding(UPath("a.org"));
        const bool intact =
            now == original_ ||
            (holding && (*holding == *cleanEntries || (addsSeveral && KeepsOldAndSomeNew(*holding, *cleanEntries, 4))));
        if (!intact) ++lost;
        EXPECT_TRUE(intact) << operation.name << ": step " << failAt;

        // The registry in memory agrees with the file (or the component closed itself).
        if (!archive_->ArchiveName().empty()) {
            TZLBArchive fresh;
            ASSERT_TRUE(fresh.OpenArchive(UPath("a.org")));
            ASSERT_EQ(archive_->FileCount(), fresh.FileCount()) << operation.name << ": step " << failAt;
            for (int32_t i = 0; i < fresh.FileCount(); ++i) {
                const TZLBFileRec mine = archive_->Files(i), theirs = fresh.Files(i);
                EXPECT_EQ(0, std::memcmp(&mine, &theirs, sizeof mine)) << operation.name << ": step " << failAt;
            }
        }
        // What stays in the temporary folder is an empty file or the complete new archive,
        // except after DeleteFiles, whose temporary file stays as it was.
        if (std::string(operation.name) != "DeleteFiles") {
            for (const auto& name : TempFiles()) {
                const Bytes left = ReadAll(Path("tmp/" + name));
                EXPECT_TRUE(left.empty() || left == clean) << operation.name << ": step " << failAt << " left " << name;
            }
        }
    }
    EXPECT_GT(injected, 5);
    std::cout << "[ figures  ] " << operation.name << ": " << injected << " faults injected, " << lost
              << " archives lost\n";
}

const Operation kOperations[] = {
    {"AddFile", [](TZLBArchive& a, const TempDirTest& t) { a.AddFile(U(t.root_ / "src/new.txt")); }},
    {"AddFiles",
     [](TZLBArchive& a, const TempDirTest& t) {
         std::vector<std::u16string> list{U(t.root_ / "src/new.txt"), U(t.root_ / "src/dir")};
         a.AddFiles(list);
     }},
    {"AddStream",
     [](TZLBArchive& a, const TempDirTest&) {
         TMemoryStream content(CompressibleBytes(80000, 11));
         a.AddStream(u"stream.txt", content);
     }},
    {"UpdateFile", [](TZLBArchive& a, const TempDirTest& t) { a.UpdateFile(U(t.root_ / "src/a.txt"), 0); }},
    {"UpdateFiles",
     [](TZLBArchive& a, const TempDirTest& t) {
         std::vector<std::u16string> list{U(t.root_ / "src/a.txt")};
         a.UpdateFiles(list);
     }},
    {"UpdateStream",
     [](TZLBArchive& a, const TempDirTest&) {
         TMemoryStream content(RandomBytes(7000, 12));
         a.UpdateStream(u"b.bin", content);
     }},
    {"DeleteFiles",
     [](TZLBArchive& a, const TempDirTest&) {
         std::vector<std::u16string> list{u"a.txt"};
         a.DeleteFiles(list);
     }},
    {"RenameFileByName", [](TZLBArchive& a, const TempDirTest&) { a.RenameFileByName(u"c.txt", u"docs\\c.txt"); }},
};

INSTANTIATE_TEST_SUITE_P(EveryRewrite, FaultInjection, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zlb::test
