/*
 * Tests for the stream classes: a memory stream, an adapter over a std::iostream, a compressing
 * stream that reports progress through a callback, and a decompressing stream. They cover how
 * reads and writes move the position and resize, and where the compressor reports. They also check
 * that decompression stops at the end of the deflate data and raises an Exception on damaged
 * input.
 */
#include "TestSupport.h"
#include "ZlibStreams.h"

#include <sstream>

namespace zlb::test {
namespace {

TEST(MemoryStream, ReadsWritesSeeksAndResizes) {
    TMemoryStream stream;
    stream.Write("hello", 5);
    EXPECT_EQ(stream.Size(), 5);
    stream.SetPosition(1);
    char buffer[8] = {};
    // Reading 8 bytes from position 1 of 5 returns 4, and the zeroed buffer keeps them
    // NUL-terminated for the string comparison.
    EXPECT_EQ(stream.Read(buffer, 8), 4);
    EXPECT_STREQ(buffer, "ello");
    stream.SetSize(2);
    // Shrinking to 2 pulls the position back from 5 to 2. ReadBuffer then raises because it needs
    // the full count, whereas Read returns fewer bytes.
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_THROW(stream.ReadBuffer(buffer, 1), Exception);
}

TEST(StdStreamAdapter, WorksOverAStringStream) {
    std::stringstream backing("abcdef");
    TStdStream stream(backing);
    EXPECT_EQ(stream.Size(), 6);
    stream.SetPosition(4);
    // Writing at position 4 overwrites "ef" and extends the backing string to 7 bytes.
    stream.Write("XYZ", 3);
    EXPECT_EQ(backing.str(), "abcdXYZ");
    stream.SetPosition(0);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 7);
    EXPECT_STREQ(buffer, "abcdXYZ");
}

TEST(CompressionStream, ReportsOncePerFullOutputBufferWithInputConsumed) {
    const Bytes content = RandomBytes(200000); // incompressible: about 3 full buffers
    TMemoryStream out;
    std::vector<int64_t> positions;
    {
        TCompressionStream compressor(out, fcDefault,
                                      [&](TCompressionStream& s) { positions.push_back(s.Position()); });
        compressor.Write(content.data(), static_cast<int64_t>(content.size()));
        compressor.Finish();
    }
    // There is one report per full output buffer; the integer division drops the final partial
    // buffer, which gets no report.
    ASSERT_EQ(positions.size(), out.Size() / TCompressionStream::kOutputBufferSize);
    // Strictly increasing positions show that input was consumed between reports.
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GT(positions[i], positions[i - 1]);
    EXPECT_EQ(out.Bytes(), Deflate(content)); // the same bytes as zlib's own one-shot call
}

TEST(DecompressionStream, StopsAtTheStreamEndAndRaisesOnCorruptData) {
    const Bytes content = CompressibleBytes(50000);
    Bytes data = Deflate(content);
    data.insert(data.end(), {1, 2, 3}); // bytes after the stream are not content
    TMemoryStream source(data);
    TDecompressionStream decoder(source);
    Bytes back(60000);
    // Asking for 60000 bytes returns exactly the 50000 of content, and the three trailing bytes
    // are not delivered.
    EXPECT_EQ(decoder.Read(back.data(), 60000), 50000);
    back.resize(50000);
    EXPECT_EQ(back, content);

    Bytes damaged = Deflate(RandomBytes(50000));
    // Byte 2 is the first one after the two-byte zlib header.
    damaged[2] ^= 0xFF; // the first deflate block header
    TMemoryStream damagedSource(damaged);
    TDecompressionStream damagedDecoder(damagedSource);
    Bytes block(4096);
    EXPECT_THROW(
        {
            while (damagedDecoder.Read(block.data(), 4096) > 0) {
            }
        },
        Exception);
}

TEST(DecompressionStream, DeliversWholeRequestsBeforeTheFault) {
    const Bytes content = RandomBytes(100000);
    Bytes data = Deflate(content);
    // The last byte belongs to the Adler-32 checksum at the end of the zlib stream.
    data.back() ^= 0xFF; // the Adler-32 fails after every byte was decoded
    TMemoryStream source(data);
    TDecompressionStream decoder(source);
    Bytes block(4096);
    int64_t delivered = 0;
    bool raised = false;
    try {
        while (const int64_t got = decoder.Read(block.data(), 4096)) {
            ASSERT_EQ(0, std::memcmp(block.data(), content.data() + delivered, static_cast<size_t>(got)));
            delivered += got;
        }
    } catch (const Exception&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    // 24 × 4096 = 98304 of the 100000 bytes are delivered; the final 1696 bytes sit in the request
    // that meets the checksum fault.
    EXPECT_EQ(delivered, 24 * 4096); // the request that meets the fault delivers nothing
}

} // namespace
} // namespace zlb::test
