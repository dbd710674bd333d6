/*
 * Tests writePng, readPng and readPngMemory on four-byte-per-pixel images. A small gradient is
 * written to a per-process temporary file, either top-down or bottom-up, then read back and
 * compared row by row. A bottom-up write stores the rows in reverse order. A good file is also cut
 * short at several points, and each cut copy must fail to read, set an error and leave the pixels
 * empty. Missing directories and a zero width are refused.
 */
#include "ferrowe/service/linux/PngFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using ZORBEL::PngImage;

std::string tempPath(const char* name)
{
    // The process id in the name keeps concurrent test processes from writing to the same file.
    return std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-" + name;
}

std::vector<uint8_t> gradient(uint32_t width, uint32_t height)
{
    // The size_t cast is made before multiplying, so width * height * 4 is computed in the wider
    // type.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Each channel varies differently with x and y, so a swapped, shifted or flipped row
            // shows as a mismatch. The uint8_t casts wrap large products modulo 256.
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 60);
            p[2] = uint8_t(x + y);
            p[3] = uint8_t(255 - x);
        }
    return pixels;
}

TEST(PngFile, RoundTripsTopDownAndFlipsBottomUp)
{
    const uint32_t width = 5;
    const uint32_t height = 3;
    const std::vector<uint8_t> pixels = gradient(width, height);
    for (bool bottomUp : {false, true})
    {
        const std::string path = tempPath(bottomUp ? "up.png" : "down.png");
        std::string error;
        ASSERT_TRUE(ZORBEL::writePng(path.c_str(), pixels.data(), width, height, bottomUp, error)) << error;
        PngImage image;
        ASSERT_TRUE(ZORBEL::readPng(path.c_str(), image, error)) << error;
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        for (uint32_t y = 0; y < height; ++y)
        {
            // With bottomUp, read row y must equal source row height - 1 - y. With height 3, read
            // row 0 matches source row 2.
            const uint32_t source = bottomUp ? height - 1 - y : y;
            EXPECT_EQ(0, std::memcmp(&image.pixels[size_t(y) * width * 4],
                                     &pixels[size_t(source) * width * 4], width * 4))
                << "row " << y << (bottomUp ? " bottom-up" : "");
        }
        // Removes the file so repeated runs start with no leftovers.
        std::remove(path.c_str());
    }
}

TEST(PngFile, DamagedAndMissingFilesAreErrors)
{
    const std::vector<uint8_t> pixels = gradient(8, 8);
    const std::string path = tempPath("whole.png");
    std::string error;
    ASSERT_TRUE(ZORBEL::writePng(path.c_str(), pixels.data(), 8, 8, false, error)) << error;
    // The whole written file is loaded into memory so that shorter prefixes of it can be handed to
    // readPngMemory.
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::remove(path.c_str());

    PngImage image;
    // The PNG signature is 8 bytes and the header chunk that follows is 25, so the cuts fall
    // inside the signature, right after it, right after the header, mid-file, and 13 bytes short
    // of the end, which drops the 12-byte end chunk and one more byte.
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(33), bytes.size() / 2, bytes.size() - 13})
    {
        error.clear();
        EXPECT_FALSE(ZORBEL::readPngMemory(bytes.data(), cut, image, error)) << cut;
        EXPECT_FALSE(error.empty()) << cut;
        // image is shared by every iteration, so this checks that each failed read leaves it
        // without pixels.
        EXPECT_TRUE(image.pixels.empty()) << cut;
    }
    EXPECT_FALSE(ZORBEL::readPng("/nonexistent/frame.png", image, error));
    EXPECT_FALSE(ZORBEL::writePng("/nonexistent/frame.png", pixels.data(), 8, 8, false, error));
    // Creating a file in a missing directory fails, and the error says "cannot create".
    EXPECT_NE(error.find("cannot create"), std::string::npos);
    // A zero width is refused even though the path is writable.
    EXPECT_FALSE(ZORBEL::writePng(path.c_str(), pixels.data(), 0, 8, false, error));
}
} // namespace
