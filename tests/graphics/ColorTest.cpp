/*
 * Checks that Color packs red, green, blue and alpha into one u32, red in the highest byte and
 * alpha in the lowest. The checks also cover toVector4, which divides each byte by 255 into x, y,
 * z and w.
 */
#include "graphics/Color.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

TEST(ColorTest, BytesAreReadRedFirstAndScaledBy255)
{
    struct Case
    {
        u32 value;
        Vector4 expected;
    };
    // For example 0x00FF0080 gives green 1 and an alpha of 128/255, about 0.502.
    const Case cases[] = {
        {0xFF0000FFu, {1.0f, 0.0f, 0.0f, 1.0f}},
        {0x00FF0080u, {0.0f, 1.0f, 0.0f, 128.0f / 255.0f}},
        {0x12345678u, {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0x78 / 255.0f}},
        {0x00000000u, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        const Vector4 v = Color(c.value).toVector4();
        EXPECT_FLOAT_EQ(c.expected.x, v.x) << std::hex << c.value;
        EXPECT_FLOAT_EQ(c.expected.y, v.y) << std::hex << c.value;
        EXPECT_FLOAT_EQ(c.expected.z, v.z) << std::hex << c.value;
        EXPECT_FLOAT_EQ(c.expected.w, v.w) << std::hex << c.value;
    }
    EXPECT_EQ(Color(0x11, 0x22, 0x33, 0x44), Color(0x11223344u));
    // BLUE has only its blue and alpha bytes set.
    EXPECT_EQ(0x0000FFFFu, Color::BLUE.value);
}

TEST(ColorTest, ChannelsComeFromTheirBytes)
{
    const Color c(0xFF804000u);
    EXPECT_EQ(c.r(), 0xFF);
    EXPECT_EQ(c.g(), 0x80);
    EXPECT_EQ(c.b(), 0x40);
    // Alpha is the lowest byte, so 0xFF804000 is red, green and blue with an alpha of zero.
    EXPECT_EQ(c.a(), 0x00);
    EXPECT_EQ(Color(1, 2, 3, 4).value, 0x01020304u);
}
