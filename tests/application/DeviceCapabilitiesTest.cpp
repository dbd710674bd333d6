/*
 * Tests the device capability table: the mapping between capability numbers and names, the one
 * shared instance that create makes and destroy clears, the facts filled in from the operating
 * system, and "-cap NAME=value" overrides read from a command line. The fixture destroys the
 * shared instance before and after each test and resets the registered hooks on teardown, so a
 * hook one test installs, such as a graphics callback, cannot reach the next test. Values are
 * stored with one type and read with another. The tests pin down which reads go through the
 * value's text and when the caller's default comes back instead.
 */
#include "capabilities/DeviceCapabilities.h"

#include "capabilities/CapabilitiesHooks.h"

#include <gtest/gtest.h>

#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace ZORBEL;

namespace
{
class DeviceCapabilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override { DeviceCapabilities::destroy(); }
    void TearDown() override
    {
        DeviceCapabilities::destroy();
        // Hooks are cleared after destroy, so a later create in another test runs without this
        // test's callbacks.
        CapabilitiesHooks::registered() = {};
    }

    // Any slot is read as String with "<absent>" as the default, so an empty slot can be told
    // apart from one set to the empty string, as "-cap AUDIO_LOW_LATENCY=" does.
    static std::string text(const DeviceCapabilities& table, CapabilityType type)
    {
        return table.getCapability<String>(type, String("<absent>")).c_str();
    }
};

// MemTotal of /proc/meminfo in bytes, or 0.
u64 memTotalBytes()
{
    // A missing file gives 0, which the caller takes as a reason to skip the RAM comparison.
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof(line), f))
    {
        // sscanf returns 1 only for a line starting "MemTotal:" followed by a number. On other
        // lines kb is left as it was.
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1)
            break;
    }
    std::fclose(f);
    // Kilobytes to bytes: 16384 kB gives 16777216. With no MemTotal line, kb stays 0 and so does
    // the result.
    return static_cast<u64>(kb) * 1024u;
}
} // namespace

TEST(CapabilityTypes, NameTable)
{
    struct Case
    {
        i32 type;
        const char* name;
    };
    // Both ends of the range (0 and 32) and points in between are pinned, including the names with
    // dots, which are used exactly as written.
    const Case cases[] = {
        {0, "GRAPHICS_LAYER_VERSION"},
        {4, "GRAPHICS_VENDOR"},
        {18, "GRAPHICS_MAX_ANISOTROPY"},
        {19, "AUDIO_SAMPLE_RATE"},
        {24, "SENSOR_SAMPLE_RATE"},
        {25, "NUM_CORES"},
        {28, "AVAILABLE_STORAGE"},
        {29, "pellux.os.Build.DEVICE"},
        {30, "pellux.os.Build.MODEL"},
        {31, "pellux.os.Build.BOARD"},
        {32, "pellux.os.Build.VERSION.SDK_INT"},
    };
    for (const Case& c : cases)
    {
        // Each case is checked in both directions: number to name, and name back to the same
        // number.
        EXPECT_STREQ(CapabilityTypes::capEnumToString(static_cast<CapabilityType>(c.type)).c_str(), c.name);
        EXPECT_EQ(CapabilityTypes::capStringToEnum(String(c.name)), c.type) << c.name;
    }
    // Every name maps back to its own number, so no two share one.
    for (i32 i = 0; i < CAPABILITY_COUNT; ++i)
    {
        const String name = CapabilityTypes::capEnumToString(static_cast<CapabilityType>(i));
        EXPECT_TRUE(name.hasText()) << i;
        EXPECT_EQ(CapabilityTypes::capStringToEnum(name), i) << name.c_str();
    }
    // The 33 slots are numbered 0 to 32, so 33 is the first number outside the table.
    EXPECT_EQ(CAPABILITY_COUNT, 33);

    // Numbers past either end, negative ones included, give an empty name rather than a
    // neighbour's.
    for (i32 outside : {33, -1, 34, 1000})
        EXPECT_STREQ(CapabilityTypes::capEnumToString(static_cast<CapabilityType>(outside)).c_str(), "")
            << outside;
    // Lookup by name is exact. Lower case, a trailing space, a missing letter, the empty string or
    // upper-cased dotted names all give CAPABILITY_INVALID.
    for (const char* unknown : {"num_cores", "NUM_CORES ", "NUM_CORE", "", "PELLUX.OS.BUILD.DEVICE", "FOO"})
        EXPECT_EQ(CapabilityTypes::capStringToEnum(String(unknown)), CAPABILITY_INVALID) << unknown;
}

TEST_F(DeviceCapabilitiesTest, CreateOnceDestroyClears)
{
    EXPECT_EQ(DeviceCapabilities::get(), nullptr);
    DeviceCapabilities::create();
    DeviceCapabilities* first = DeviceCapabilities::get();
    ASSERT_NE(first, nullptr);
    // s_instance is read directly, which shows get returns exactly that stored pointer.
    EXPECT_EQ(DeviceCapabilities::s_instance, first);
    first->setCapability<String>(SENSOR_TYPE, String("kept"));
    // A second create keeps the first object, and the value set on it survives.
    DeviceCapabilities::create();
    EXPECT_EQ(DeviceCapabilities::get(), first);
    EXPECT_EQ(text(*first, SENSOR_TYPE), "kept");
    DeviceCapabilities::destroy();
    EXPECT_EQ(DeviceCapabilities::get(), nullptr);
    DeviceCapabilities::destroy(); // a second destroy is harmless
}

TEST_F(DeviceCapabilitiesTest, OperatingSystemFacts)
{
    DeviceCapabilities::create();
    const DeviceCapabilities& table = *DeviceCapabilities::get();

    ASSERT_TRUE(table.hasCapability(NUM_CORES));
    // At least one core and a positive clock speed are expected on any host that runs the tests.
    EXPECT_GE(table.getCapability<i64>(NUM_CORES, 0), 1);
    ASSERT_TRUE(table.hasCapability(CPU_CLOCK_SPEED));
    EXPECT_GT(table.getCapability<i32>(CPU_CLOCK_SPEED, 0), 0);

    ASSERT_TRUE(table.hasCapability(AVAILABLE_RAM));
    const u64 memTotal = memTotalBytes();
    if (memTotal > 0)
    {
        const i64 ram = table.getCapability<i64>(AVAILABLE_RAM, 0);
        // AVAILABLE_RAM is expected to match MemTotal within 64 KiB, despite its name.
        EXPECT_NEAR(static_cast<double>(ram), static_cast<double>(memTotal), 64.0 * 1024);
    }

    // Free bytes the process may use: never more than the file system holds, and close to what
    // statfs tells right now (other processes may write in between).
    ASSERT_TRUE(table.hasCapability(AVAILABLE_STORAGE));
    const u64 storage = table.getCapability<u64>(AVAILABLE_STORAGE, 0);
    struct statfs info;
    ASSERT_EQ(statfs(".", &info), 0);
    // f_blocks times f_bsize is the size of the file system. f_bavail times f_bsize is the free
    // space an unprivileged process may use.
    const u64 total = static_cast<u64>(info.f_blocks) * static_cast<u64>(info.f_bsize);
    const u64 now = static_cast<u64>(info.f_bavail) * static_cast<u64>(info.f_bsize);
    EXPECT_LE(storage, total);
    // The tolerance is 512 MiB plus 1% of the file system: on a 100 GiB volume, about 1.5 GiB.
    const double slack = 512.0 * 1024 * 1024 + 0.01 * static_cast<double>(total);
    EXPECT_NEAR(static_cast<double>(storage), static_cast<double>(now), slack);

    // The device strings and the graphics facts are not the operating system's to tell.
    EXPECT_FALSE(table.hasCapability(PELLUX_OS_BUILD_MODEL));
    EXPECT_FALSE(table.hasCapability(GRAPHICS_VENDOR));
}

TEST_F(DeviceCapabilitiesTest, CommandLineOverrides)
{
    struct Case
    {
        const char* line;
        CapabilityType type;
        const char* expected; // text afterwards, "<absent>" when the slot stays empty
    };
    // The value is split at the first "=", so "a=b" keeps its second "=". A quoted token keeps its
    // space. The flag matches in any case ("-CAP"), but the name must match exactly. An unknown
    // name after a good one does not undo the good one.
    const Case cases[] = {
        {"-cap AUDIO_SAMPLE_RATE=44100", AUDIO_SAMPLE_RATE, "44100"},
        {"-cap NUM_CORES=2", NUM_CORES, "2"},
        {"-cap SENSOR_TYPE=a -CAP SENSOR_TYPE=b", SENSOR_TYPE, "b"}, // the last occurrence wins
        {"-cap GRAPHICS_VENDOR=a=b", GRAPHICS_VENDOR, "a=b"},
        {"-cap pellux.os.Build.MODEL=Pixel", PELLUX_OS_BUILD_MODEL, "Pixel"},
        {"-cap \"pellux.os.Build.DEVICE=My Phone\"", PELLUX_OS_BUILD_DEVICE, "My Phone"},
        {"-cap AUDIO_LOW_LATENCY=", AUDIO_LOW_LATENCY, ""},
        {"-other x -cap SENSOR_SAMPLE_RATE=100 -cap FOO=1", SENSOR_SAMPLE_RATE, "100"},
        // Ignored: unknown names, names in the wrong case, values without "=".
        {"-cap FOO=1", AUDIO_SAMPLE_RATE, "<absent>"},
        {"-cap audio_sample_rate=1", AUDIO_SAMPLE_RATE, "<absent>"},
        {"-cap AUDIO_SAMPLE_RATE", AUDIO_SAMPLE_RATE, "<absent>"},
        {"-cap =5", AUDIO_SAMPLE_RATE, "<absent>"},
        {"", AUDIO_SAMPLE_RATE, "<absent>"},
    };
    for (const Case& c : cases)
    {
        // A fresh local table is used for each case rather than the shared instance, so only
        // parseCommandLine fills it and earlier cases leave nothing behind.
        DeviceCapabilities table;
        table.parseCommandLine(c.line);
        EXPECT_EQ(text(table, c.type), c.expected) << c.line;
    }
}

TEST_F(DeviceCapabilitiesTest, OverrideReplacesOperatingSystemFact)
{
    DeviceCapabilities::create();
    DeviceCapabilities& table = *DeviceCapabilities::get();
    const i64 cores = table.getCapability<i64>(NUM_CORES, -1);

    // parse still returns true when an argument lacks "=" or names an unknown capability. Such
    // arguments are skipped and the operating system's value stays.
    EXPECT_TRUE(table.parse("-cap NUM_CORES"));
    EXPECT_TRUE(table.parse("-cap FOO=1"));
    EXPECT_EQ(table.getCapability<i64>(NUM_CORES, -1), cores);

    EXPECT_TRUE(table.parse("-cap NUM_CORES=2 -cap AUDIO_SAMPLE_RATE=44100"));
    EXPECT_EQ(text(table, NUM_CORES), "2");
    // A text value still reads as the number it spells.
    EXPECT_EQ(table.getCapability<i64>(NUM_CORES, -1), 2);
    // The override arrives as text "44100" and reads as i32 44100, not the default 48000.
    EXPECT_EQ(table.getCapability<i32>(AUDIO_SAMPLE_RATE, 48000), 44100);

    // A broken command line still applies what was read before the error.
    EXPECT_FALSE(table.parse("-cap SENSOR_TYPE=x -cap"));
    // SENSOR_TYPE keeps the "x" read before the trailing bare "-cap" made parse fail.
    EXPECT_EQ(text(table, SENSOR_TYPE), "x");
}

TEST_F(DeviceCapabilitiesTest, GraphicsFactsComeBeforeOverrides)
{
    // The hook must be registered before create, which calls it. The later parse then overrides
    // what the hook set.
    CapabilitiesHooks::registered().addGraphicsCapabilities = [](DeviceCapabilities* table)
    {
        table->setCapability<const char*>(GRAPHICS_VENDOR, "Test Vendor");
        table->setCapability<i32>(GRAPHICS_MAX_TEXTURE_SIZE, 4096);
    };
    DeviceCapabilities::create();
    DeviceCapabilities& table = *DeviceCapabilities::get();
    table.parse("-cap GRAPHICS_MAX_TEXTURE_SIZE=2048");
    // A value set as const char* reads back as the same text through both const char* and String.
    EXPECT_STREQ(table.getCapability<const char*>(GRAPHICS_VENDOR, nullptr), "Test Vendor");
    EXPECT_EQ(text(table, GRAPHICS_VENDOR), "Test Vendor");
    EXPECT_EQ(text(table, GRAPHICS_MAX_TEXTURE_SIZE), "2048");
    // The override's text "2048" replaces the hook's 4096 and still reads as the number 2048.
    EXPECT_EQ(table.getCapability<i32>(GRAPHICS_MAX_TEXTURE_SIZE, 0), 2048);
}

TEST_F(DeviceCapabilitiesTest, ValuesReadAcrossTypes)
{
    DeviceCapabilities table;
    table.setCapability<i64>(AVAILABLE_RAM, INT64_C(8589934592));
    // This is the largest u64, which i64 cannot hold.
    table.setCapability<u64>(AVAILABLE_STORAGE, UINT64_C(18446744073709551615));
    table.setCapability<i32>(CPU_CLOCK_SPEED, -7);
    table.setCapability<f32>(GRAPHICS_MAX_ANISOTROPY, 16.0f);
    table.setCapability<bool>(GRAPHICS_NPOT_SUPPORT, true);
    table.setCapability<String>(SENSOR_TYPE, String("gyro"));
    table.setCapability<String>(AUDIO_NUM_CHANNELS, String("-2"));
    table.setCapability<String>(AUDIO_DECODE_FORMAT, String("\n-2"));

    // Same type: the value itself.
    EXPECT_EQ(table.getCapability<i64>(AVAILABLE_RAM, 0), INT64_C(8589934592));
    EXPECT_EQ(table.getCapability<u64>(AVAILABLE_STORAGE, 0), UINT64_C(18446744073709551615));
    EXPECT_TRUE(table.getCapability<bool>(GRAPHICS_NPOT_SUPPORT, false));
    // Any value reads as its text.
    EXPECT_EQ(text(table, AVAILABLE_RAM), "8589934592");
    EXPECT_EQ(text(table, AVAILABLE_STORAGE), "18446744073709551615");
    EXPECT_EQ(text(table, CPU_CLOCK_SPEED), "-7");
    EXPECT_EQ(text(table, GRAPHICS_MAX_ANISOTROPY), "16");
    EXPECT_EQ(text(table, GRAPHICS_NPOT_SUPPORT), "true");
    // Other types go through the text; what does not fit gives the default.
    EXPECT_EQ(table.getCapability<i32>(AVAILABLE_RAM, 1), 1);
    // The largest u64 is beyond i64, so the default comes back here too.
    EXPECT_EQ(table.getCapability<i64>(AVAILABLE_STORAGE, 1), 1);
    EXPECT_EQ(table.getCapability<i64>(CPU_CLOCK_SPEED, 0), -7);
    // The text "8589934592" parses as a float; 2^33 is exact in f32.
    EXPECT_FLOAT_EQ(table.getCapability<f32>(AVAILABLE_RAM, 0.0f), 8589934592.0f);
    EXPECT_EQ(table.getCapability<i32>(SENSOR_TYPE, 5), 5);
    // "-2" does not read as unsigned and gives the default 3, yet the same text reads as i32 -2.
    EXPECT_EQ(table.getCapability<u64>(AUDIO_NUM_CHANNELS, 3), 3u);
    EXPECT_EQ(table.getCapability<u64>(AUDIO_DECODE_FORMAT, 3), 3u) << "a minus after a line break wrapped";
    EXPECT_EQ(table.getCapability<i32>(AUDIO_NUM_CHANNELS, 3), -2);
    EXPECT_STREQ(table.getCapability<const char*>(SENSOR_TYPE, nullptr), "gyro");
    // Only values stored as text give a const char*. A number gives the default nullptr.
    EXPECT_EQ(table.getCapability<const char*>(AVAILABLE_RAM, nullptr), nullptr);

    // Empty and out-of-range slots.
    EXPECT_FALSE(table.hasCapability(AUDIO_SAMPLE_RATE));
    EXPECT_EQ(table.getCapability<i32>(AUDIO_SAMPLE_RATE, 48000), 48000);
    EXPECT_FALSE(table.hasCapability(CAPABILITY_INVALID));
    EXPECT_FALSE(table.hasCapability(CAPABILITY_COUNT));
    // Sets outside 0 to 32 are ignored and do not make the slot appear.
    table.setCapability<i32>(CAPABILITY_COUNT, 1);
    table.setCapability<i32>(CAPABILITY_INVALID, 1);
    EXPECT_FALSE(table.hasCapability(CAPABILITY_COUNT));

    // A later set of another type replaces the earlier one.
    table.setCapability<String>(AVAILABLE_RAM, String("lots"));
    EXPECT_EQ(text(table, AVAILABLE_RAM), "lots");
    // "lots" is not a number, so the i64 read gives the default.
    EXPECT_EQ(table.getCapability<i64>(AVAILABLE_RAM, -1), -1);
}
