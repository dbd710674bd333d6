/*
 * Checks the compression helpers. gzip, zlib and raw deflate must round-trip, each with its
 * expected leading bytes, and zlib's one-call compress2 output must inflate. Compression levels
 * outside the range are clamped, empty input is refused, and each bad stream (cut short, padded,
 * damaged, plain text or over the size limit) is refused with exactly one logged error.
 */
#include "AnalyticsTestSupport.h"
#include "libanalytics/QRWCompressionUtil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

using namespace ZORBEL;
using ZORBEL::test::ScopedRecordingLogger;

namespace
{
// Joins count hit lines with newlines; the lines differ only in their z counter, so hits(2) ends
// in "z=0" and "z=1" and the text compresses well.
std::string hits(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? "\n" : "") + std::string("v=1&t=event&ec=story&ea=play&cid=abc&z=") + std::to_string(i);
    return text;
}

std::string noise(size_t size)
{
    // A fixed seed gives the same bytes on every run; random bytes leave deflate little to remove.
    std::mt19937 random(3);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}
} // namespace

TEST(AnalyticsCompression, EveryModeRoundTripsWithItsHeader)
{
    struct Case
    {
        const char* name;
        QRWCompressionUtil::EMode mode;
        std::string header;
        bool raw;
    };
    // Three payloads: repetitive text, random bytes and a single byte.
    for (const std::string& payload : {hits(20), noise(5000), std::string("x")})
    {
        // A gzip stream starts with 1F 8B followed by method 08 (deflate), and a zlib stream with
        // its default window starts with 0x78. Raw deflate has no header, so its empty prefix
        // always matches.
        for (const Case& c : {Case{"gzip", QRWCompressionUtil::MODE_GZIP, "\x1F\x8B\x08", false},
                              Case{"zlib", QRWCompressionUtil::MODE_ZLIB, "\x78", false},
                              Case{"raw", QRWCompressionUtil::MODE_RAW, "", true}})
        {
            std::optional<std::string> packed =
                QRWCompressionUtil::dataByCompressing(payload, QRWCompressionUtil::DEFAULT_LEVEL, c.mode);
            ASSERT_TRUE(packed.has_value()) << c.name;
            EXPECT_EQ(packed->compare(0, c.header.size(), c.header), 0) << c.name;
            // dataByInflating reads both the gzip and the zlib streams here; raw streams need the
            // raw inflater.
            std::optional<std::string> unpacked = c.raw ? QRWCompressionUtil::dataByRawInflating(*packed)
                                                        : QRWCompressionUtil::dataByInflating(*packed);
            ASSERT_TRUE(unpacked.has_value()) << c.name;
            EXPECT_EQ(*unpacked, payload) << c.name;
        }
    }
    // zlib's own one-call compressor is read too.
    std::string text = hits(5);
    // compressBound gives compress2 a worst-case buffer; compress2 sets size to the bytes it
    // actually wrote, and resize trims to that.
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
              Z_OK);
    packed.resize(size);
    EXPECT_EQ(QRWCompressionUtil::dataByInflating(packed), std::optional<std::string>(text));
}

TEST(AnalyticsCompression, LevelsAreClampedAndEmptyInputRefused)
{
    std::string text = hits(50);
    // Levels 0 and 42 give the same bytes as 1 and 9, so levels are clamped to 1..9. The
    // inequality shows that 1 and 9 do differ on this text, so the equalities are not trivially
    // true.
    EXPECT_EQ(QRWCompressionUtil::dataByGzipping(text, 0), QRWCompressionUtil::dataByGzipping(text, 1));
    EXPECT_EQ(QRWCompressionUtil::dataByGzipping(text, 42), QRWCompressionUtil::dataByGzipping(text, 9));
    EXPECT_NE(QRWCompressionUtil::dataByGzipping(text, 1), QRWCompressionUtil::dataByGzipping(text, 9));
    EXPECT_FALSE(QRWCompressionUtil::dataByDeflating("").has_value());
    EXPECT_FALSE(QRWCompressionUtil::dataByInflating("").has_value());
}

TEST(AnalyticsCompression, DamagedShortOrOversizedStreamsAreRefused)
{
    std::string text = hits(200);
    std::string gzip = *QRWCompressionUtil::dataByGzipping(text);
    std::string damaged = gzip;
    // XOR with 0x55 flips four bits of the middle byte, corrupting the deflate data.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    struct Case
    {
        const char* name;
        std::string input;
        size_t limit;
        const char* logged;
    };
    for (const Case& c : {
             // Cutting 10 bytes removes the 8-byte gzip trailer (CRC-32 and length) plus 2 bytes
             // of data. "junk" leaves 4 bytes unread, which the logged message reports. A limit
             // one byte below the inflated size is refused, while the final check passes with a
             // limit exactly equal to it.
             Case{"cut short", gzip.substr(0, gzip.size() - 10), QRWCompressionUtil::DEFAULT_INFLATE_LIMIT,
                  "Error trying to inflate"},
             Case{"trailing bytes", gzip + "junk", QRWCompressionUtil::DEFAULT_INFLATE_LIMIT,
                  "tfinished inflate w/o using all input, 4 bytes left"},
             Case{"damaged", damaged, QRWCompressionUtil::DEFAULT_INFLATE_LIMIT, "Error trying to inflate"},
             Case{"not compressed", text, QRWCompressionUtil::DEFAULT_INFLATE_LIMIT,
                  "Error trying to inflate"},
             Case{"over the limit", gzip, text.size() - 1, "exceeds"},
         })
    {
        // A fresh logger for each case, so errors() holds only this case's messages.
        ScopedRecordingLogger logger;
        EXPECT_FALSE(QRWCompressionUtil::dataByInflating(c.input, c.limit).has_value()) << c.name;
        ASSERT_EQ(logger->errors().size(), 1u) << c.name;
        EXPECT_NE(logger->errors()[0].find(c.logged), std::string::npos)
            << c.name << ": " << logger->errors()[0];
    }
    EXPECT_EQ(QRWCompressionUtil::dataByInflating(gzip, text.size()), std::optional<std::string>(text));
}
