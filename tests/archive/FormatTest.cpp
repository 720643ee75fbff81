/*
 * Pins down the archive format the component writes and what it accepts when reading. This covers
 * the exact bytes of an empty archive, CRC-32 for entries, the checksum that guards everything
 * before the 36-byte trailer, trailers whose counts or offsets the file cannot back, plain and
 * compressed registries, records kept byte for byte, the fallback to a plain registry, and
 * progress rounding. Archives are built with BuildArchive, WithRecords and WithTrailer and
 * reopened through TZLBArchive, and failures are compared by message text.
 */
#include "Internal.h"
#include "TestSupport.h"

namespace zlb::test {
namespace {

class Format : public TempDirTest {
  protected:
    // The archive the component writes for a new name with nothing added.
    Bytes WriteEmpty(TFileCompressionLevel level) {
        // CreateArchive alone writes nothing here; AddFiles with an empty list makes the component
        // write the file.
        TZLBArchive archive;
        archive.SetCompressionLevel(level);
        archive.CreateArchive(UPath("empty.org"));
        std::vector<std::u16string> none;
        archive.AddFiles(none);
        EXPECT_EQ(archive.FileCount(), 0);
        return ReadAll(Path("empty.org"));
    }
};

TEST_F(Format, SmallestArchiveIsExactly44Bytes) {
    const Bytes expected = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, // empty zlib stream
                            0x3C, 0x0B, 0x6C, 0xC3, 0,    0,    0,    0,    // CRC, FileCount
                            1,    0,    0,    0,    8,    0,    0,    0,    // Version, RegistrySize
                            0,    0,    0,    0,    1,    0,    0,    0,    // ArchiveSize, compressed
                            0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
    // Eight bytes of empty zlib stream plus the 36-byte trailer make the 44 bytes.
    EXPECT_EQ(WriteEmpty(fcDefault), expected);
}

TEST_F(Format, SmallestArchiveAtLevelNoneHasAStoredZlibRegistry) {
    const Bytes bytes = WriteEmpty(fcNone);
    // The registry is 11 bytes and the trailer 36.
    ASSERT_EQ(bytes.size(), 11u + 36u);
    const TZLBArchiveRec trailer = TrailerOf(bytes);
    EXPECT_EQ(trailer.RegistrySize, 11);
    EXPECT_EQ(trailer.CompressedRegistry, 1);
    // The trailer's CRC covers every byte before it, which here is just the registry.
    EXPECT_EQ(static_cast<uint32_t>(trailer.CRC), Crc(Bytes(bytes.begin(), bytes.begin() + 11)));
}

TEST_F(Format, EntryCrcIsTheStandardCrc32) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream digits(Text("123456789"));
    archive.AddStream(u"digits.txt", digits);
    ASSERT_EQ(archive.FileCount(), 1);
    // 0xCBF43926 is the CRC-32 check value for "123456789".
    EXPECT_EQ(static_cast<uint32_t>(archive.Files(0).CRC), 0xCBF43926u);
}

TEST_F(Format, EveryFlippedBitBeforeTheTrailerIsCaught) {
    const Bytes good = BuildArchive({{"", "a.txt", Text("abc")}, {"", "b.bin", RandomBytes(40), false}});
    // The bound stops before the trailer, so every bit of data and registry is flipped once, each
    // in a fresh copy.
    for (size_t at = 0; at + sizeof(TZLBArchiveRec) < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bad = good;
            bad[at] ^= static_cast<uint8_t>(1 << bit);
            WriteAll(Path("bad.org"), bad);
            TZLBArchive archive;
            ASSERT_EQ(MessageOf([&] { archive.OpenArchive(UPath("bad.org")); }), Messages::ArchiveCorrupted)
                << "byte " << at << " bit " << bit;
            // A failed open leaves no archive open.
            EXPECT_TRUE(archive.ArchiveName().empty());
        }
    }
}

TEST_F(Format, FilesThatAreNoArchiveAreCorrupted) {
    const Bytes cases[] = {Text("not an archive at all, just some text that is long enough"), Text("short"),
                           BuildArchive({{"", "a", Text("x")}}) /* + 1 byte below */};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes bytes = cases[i];
        // The trailer is read from the file's end, so one extra byte makes it unreadable.
        if (i == 2) bytes.push_back(0); // anything after the trailer moves it out of place
        WriteAll(Path("x.org"), bytes);
        TZLBArchive archive;
        EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("x.org")); }), Messages::ArchiveCorrupted) << i;
    }
}

TEST_F(Format, ZeroLengthFileOpensWithoutEntries) {
    WriteAll(Path("zero.org"), {});
    TZLBArchive archive;
    // An empty file opens as an archive without entries instead of failing.
    EXPECT_TRUE(archive.OpenArchive(UPath("zero.org")));
    EXPECT_EQ(archive.FileCount(), 0);
}

TEST_F(Format, PlainRegistryOpensAndExtracts) {
    const Bytes content = CompressibleBytes(9000);
    // The false argument builds the registry plain.
    WriteAll(Path("plain.org"), BuildArchive({{"", "a.txt", content}, {"", "b.txt", Text("bee"), false}}, false));
    TZLBArchive archive;
    ASSERT_TRUE(archive.OpenArchive(UPath("plain.org")));
    ASSERT_EQ(archive.FileCount(), 2);
    EXPECT_EQ(Name(archive.Files(1).name), "b.txt");
    TMemoryStream out;
    archive.ExtractStreamByIndex(out, 0);
    EXPECT_EQ(out.Bytes(), content);
}

// Trailers whose checksum is right but whose promises the file cannot keep.
TEST_F(Format, HostileTrailersFailWithoutReservingWhatTheyPromise) {
    const Bytes good = BuildArchive({{"", "a.txt", Text("abc")}});
    // Drops the 36-byte trailer, leaving data and registry.
    const Bytes registryOnly(good.begin(), good.end() - 36);
    const TZLBArchiveRec base = TrailerOf(good);
    struct Case {
        const char* what;
        int32_t fileCount;
        int32_t archiveSize;
        uint8_t compressed;
    };
    const Case cases[] = {
        {"negative ArchiveSize", 1, -5, 1},
        {"ArchiveSize beyond the file", 1, 100000, 1},
        {"huge count, compressed", 0x7FFFFFFF, base.ArchiveSize, 1},
        {"count whose size overflows", 0x10000000, base.ArchiveSize, 1},
        {"huge count, plain", 0x7FFFFFFF, base.ArchiveSize, 0},
        {"more records than the registry holds", 2, base.ArchiveSize, 1},
        {"plain registry cut short", 1, base.ArchiveSize, 0},
    };
    for (const auto& c : cases) {
        TZLBArchiveRec trailer = base;
        trailer.FileCount = c.fileCount;
        trailer.ArchiveSize = c.archiveSize;
        trailer.CompressedRegistry = c.compressed;
        Bytes body = registryOnly;
        // For the plain cases the body is cut to ArchiveSize + 100 bytes, which is fewer than one
        // record, so even one record cannot fit.
        if (c.compressed == 0) body.resize(static_cast<size_t>(base.ArchiveSize) + 100); // too few bytes
        WriteAll(Path("h.org"), WithTrailer(body, trailer));
        TZLBArchive archive;
        EXPECT_EQ(MessageOf([&] { archive.OpenArchive(UPath("h.org")); }), Messages::UnableToReadFileList) << c.what;
        EXPECT_TRUE(archive.ArchiveName().empty()) << c.what;
        // After the failure nothing is open, so FileCount raises.
        EXPECT_THROW(archive.FileCount(), Exception) << c.what;
    }
}

TEST_F(Format, NegativeCountGivesAnEmptyRegistry) {
    TZLBArchiveRec trailer{};
    // The other trailer fields stay zero; a negative count is treated as no entries.
    trailer.FileCount = -3;
    WriteAll(Path("n.org"), WithTrailer({}, trailer));
    TZLBArchive archive;
    EXPECT_TRUE(archive.OpenArchive(UPath("n.org")));
    EXPECT_EQ(archive.FileCount(), 0);
}

TEST_F(Format, LongNamesAreCutTo255Bytes) {
    TZLBArchive archive;
    archive.CreateArchive(UPath("a.org"));
    TMemoryStream content(Text("x"));
    archive.AddStream(std::u16string(300, u'n'), content);
    ASSERT_EQ(archive.FileCount(), 1);
    // 300 characters come back as a 255-byte name.
    EXPECT_EQ(archive.Files(0).name.Length, 255);
}

// Records come back byte for byte as the file held them, bytes a writer left behind a name's
// length included: when listed, and when a rewrite writes them out again. Enough records
// that some straddle the blocks in which a registry is read.
TEST_F(Format, RecordsKeepEveryByteThroughReadingAndRewriting) {
    std::vector<TZLBFileRec> records;
    Bytes data;
    for (int i = 0; i < 150; ++i) {
        const Bytes content = Text("entry " + std::to_string(i));
        TZLBFileRec item =
            Record(i % 7 == 0 ? "" : "\\folder" + std::to_string(i / 10) + "\\", "name" + std::to_string(i) + ".txt",
                   static_cast<int32_t>(data.size()), content, content, fsStored);
        // Every third record gets a byte at Chars[200], beyond its short name's length.
        if (i % 3 == 0) item.name.Chars[200] = static_cast<char>(0x5A + i % 5); // left behind the name
        // Every fifth record gets a byte near the end of its path buffer.
        if (i % 5 == 0) item.path.Chars[253] = 1;
        records.push_back(item);
        data.insert(data.end(), content.begin(), content.end());
    }
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed registry" : "plain registry");
        Bytes archiveBytes = WithRecords(data, records);
        if (compressed) {
            // The same records as a compressed registry.
            Bytes registry(records.size() * sizeof(TZLBFileRec));
            std::memcpy(registry.data(), records.data(), registry.size());
            registry = Deflate(registry);
            Bytes body = data;
            body.insert(body.end(), registry.begin(), registry.end());
            TZLBArchiveRec trailer = TrailerOf(archiveBytes);
            trailer.CompressedRegistry = 1;
            trailer.RegistrySize = static_cast<int32_t>(registry.size());
            archiveBytes = WithTrailer(body, trailer);
        }
        WriteAll(Path("junk.org"), archiveBytes);
        TZLBArchive archive;
        ASSERT_TRUE(archive.OpenArchive(UPath("junk.org")));
        ASSERT_EQ(archive.FileCount(), 150);
        for (int32_t i = 0; i < 150; ++i) {
            const TZLBFileRec item = archive.Files(i);
            EXPECT_EQ(std::memcmp(&item, &records[static_cast<size_t>(i)], sizeof(item)), 0) << "record " << i;
        }

        TMemoryStream added(Text("added"));
        // Adding an entry rewrites the archive, which writes the 150 old records out again.
        archive.AddStream(u"added.txt", added);
        const Bytes rewritten = ReadAll(Path("junk.org"));
        const TZLBArchiveRec trailer = TrailerOf(rewritten);
        ASSERT_EQ(trailer.FileCount, 151);
        // The rewrite keeps the registry compressed.
        ASSERT_EQ(trailer.CompressedRegistry, 1);
        Bytes registry(151 * sizeof(TZLBFileRec));
        uLongf size = static_cast<uLongf>(registry.size());
        // The output buffer holds exactly 151 records, and the decoded size must fill it.
        ASSERT_EQ(uncompress(registry.data(), &size, rewritten.data() + trailer.ArchiveSize,
                             static_cast<uLong>(trailer.RegistrySize)),
                  Z_OK);
        ASSERT_EQ(size, registry.size());
        for (size_t i = 0; i < 150; ++i) {
            TZLBFileRec item{};
            std::memcpy(&item, registry.data() + i * sizeof(TZLBFileRec), sizeof(item));
            item.start = records[i].start; // the data region was copied, so starts may move
            EXPECT_EQ(std::memcmp(&item, &records[i], sizeof(item)), 0) << "record " << i;
        }
    }
}

TEST_F(Format, RegistryIsWrittenPlainWhenItsCompressionFails) {
    // A registry whose compressed form passes 65,536 bytes reports progress while it is
    // written; a handler that raises there leaves the registry to be written plain.
    std::vector<std::u16string> list;
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    for (int i = 0; i < 600; ++i) {
        // Each name is 200 characters drawn from 64 symbols (b % 64). Random names compress
        // poorly, so the compressed registry of 600 of them passes 65,536 bytes.
        const Bytes random = RandomBytes(200, static_cast<uint32_t>(i));
        std::string name;
        for (const uint8_t b : random)
            name += alphabet[b % 64];
        WriteAll(Path("files/" + name), Text("x"));
        list.push_back(UPath("files/" + name));
    }
    TZLBArchive archive;
    archive.CreateArchive(UPath("big.org"));
    std::vector<std::string> texts;
    archive.SetOnProgress([&](const std::u16string& msg, int32_t percent) {
        texts.push_back(ToUtf8(msg));
        if (msg == u"Writing archive registry") {
            EXPECT_EQ(percent, 0);
            // Raising at the registry's first progress call, at 0 percent, gives up on compressing
            // it.
            throw std::runtime_error("stop");
        }
    });
    archive.AddFiles(list);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Writing archive registry"), texts.end());
    const TZLBArchiveRec trailer = TrailerOf(ReadAll(Path("big.org")));
    EXPECT_EQ(trailer.CompressedRegistry, 0);
    // A plain registry is marked by CompressedRegistry 0 and RegistrySize 0, and it still reopens
    // with all 600 entries.
    EXPECT_EQ(trailer.RegistrySize, 0);
    EXPECT_EQ(trailer.FileCount, 600);
    TZLBArchive reader;
    ASSERT_TRUE(reader.OpenArchive(UPath("big.org")));
    EXPECT_EQ(reader.FileCount(), 600);
}

TEST(ProgressPercentage, RoundsHalfToEven) {
    // 1/8 is 12.5 and rounds to even 12, while 3/8 is 37.5 and rounds to 38. Thirds round normally
    // to 33 and 67, and 0 of 0 gives 0 rather than dividing by zero.
    EXPECT_EQ(ProgressPercentage(1, 8), 12);
    EXPECT_EQ(ProgressPercentage(3, 8), 38);
    EXPECT_EQ(ProgressPercentage(1, 3), 33);
    EXPECT_EQ(ProgressPercentage(2, 3), 67);
    EXPECT_EQ(ProgressPercentage(10000, 10000), 100);
    EXPECT_EQ(ProgressPercentage(0, 0), 0);
}

} // namespace
} // namespace zlb::test
