/*
 * Tests binaural filtering with HRTF records. It covers loading record files through AudServices,
 * the tree that BiquadBinauralFilter builds to find the record nearest a direction, the radix sort
 * of float keys, the interaural delay split into whole samples and an all-pass fraction, and each
 * ear's biquad cascade. setHRTFDataset copies the records and builds the tree. setPosition picks
 * the nearest record and sets the delays. process then turns a mono feed into interleaved
 * left/right pairs. processSideBySide runs several filters at once into lanes and must match each
 * filter run alone bit for bit.
 */
#include "AudioTestSupport.h"
#include "HrtfTestSupport.h"

#include "audio/BiquadBinauralFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace ZORBEL::test
{
namespace
{
using HrtfFileTest = AudioTest;

// One load case: the file name, the bytes written, the code setHRTF must return, whether getHRTF
// then reports a set, and the count it reports.
struct FileCase
{
    const char* name;
    std::string bytes;
    u32 code;
    bool loaded;
    u32 count;
};

TEST_F(HrtfFileTest, SizesAndValuesDecideWhetherAFileLoads)
{
    const std::vector<BiquadHRTFNode> ten = randomNodes(10, 1);
    std::vector<BiquadHRTFNode> nan = ten;
    nan[4].right.sections[2][3] = std::numeric_limits<f32>::quiet_NaN();
    std::vector<BiquadHRTFNode> infinite = ten;
    infinite[9].itd = std::numeric_limits<f32>::infinity();
    // Ten records take 2600 bytes. The "long" case, one byte more, is refused.
    ASSERT_EQ(nodeBytes(ten).size(), 2600u);
    const FileCase cases[] = {
        {"ten.hrtf", nodeBytes(ten), MAUX_OK, true, 10},
        {"long.hrtf", nodeBytes(ten) + "x", MAUX_UNSUPPORTED, false, 0},
        {"empty.hrtf", "", MAUX_OK, true, 0},
        {"nan.hrtf", nodeBytes(nan), MAUX_UNSUPPORTED, false, 0},
        {"inf.hrtf", nodeBytes(infinite), MAUX_UNSUPPORTED, false, 0},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudServices services(&m_queue);
        EXPECT_EQ(services.setHRTF(write(c.name, c.bytes).c_str()), c.code);
        const BiquadHRTFNode* nodes = nullptr;
        // count starts at 99, so the expected 0 shows getHRTF writes the count even when it
        // reports no set.
        u32 count = 99;
        EXPECT_EQ(services.getHRTF(nodes, count), c.loaded);
        EXPECT_EQ(count, c.count);
    }
    AudServices services(&m_queue);
    EXPECT_EQ(services.setHRTF(m_dir.file("missing.hrtf").c_str()), MAUX_FILE_NOT_FOUND);
}

TEST_F(HrtfFileTest, ARefusedFileKeepsThePreviousSet)
{
    const std::vector<BiquadHRTFNode> ten = randomNodes(10, 2);
    std::vector<BiquadHRTFNode> bad = randomNodes(3, 3);
    bad[1].left.gain = -std::numeric_limits<f32>::infinity();
    ASSERT_EQ(m_services.setHRTF(write("good.hrtf", nodeBytes(ten)).c_str()), MAUX_OK);
    // A record with an infinite gain and a 2601-byte file are both refused. The assertions below
    // show the ten good records stay loaded.
    EXPECT_EQ(m_services.setHRTF(write("bad.hrtf", nodeBytes(bad)).c_str()), MAUX_UNSUPPORTED);
    EXPECT_EQ(m_services.setHRTF(write("odd.hrtf", std::string(2601, '\0')).c_str()), MAUX_UNSUPPORTED);
    const BiquadHRTFNode* nodes = nullptr;
    u32 count = 0;
    ASSERT_TRUE(m_services.getHRTF(nodes, count));
    ASSERT_EQ(count, 10u);
    // The kept set is byte for byte the ten records loaded first.
    EXPECT_EQ(std::memcmp(nodes, ten.data(), 2600), 0);
}

TEST(HrtfTreeTest, TenRecordsFillASixteenSlotTableWithEachRecordOnce)
{
    const std::vector<BiquadHRTFNode> nodes = randomNodes(10, 4);
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(nodes.data(), 10));
    // Sixteen slots for ten records. The six slots not holding a record index hold KD_EMPTY.
    EXPECT_EQ(filter.getTreeSize(), 16u);
    std::vector<u32> seen;
    for (u32 i = 0; i < filter.getTreeSize(); ++i)
    {
        if (filter.getTree()[i] != KD_EMPTY)
            seen.push_back(filter.getTree()[i]);
    }
    std::sort(seen.begin(), seen.end());
    // Sorted, the indices held are 0 to 9, each exactly once.
    EXPECT_EQ(seen, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(HrtfTreeTest, NearestRecordAgreesWithABruteForceSearch)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<f32> azimuth(-200.0f, 200.0f);
    std::uniform_real_distribution<f32> elevation(-100.0f, 100.0f);
    // Counts include 1, powers of two with neighbours, and sets large enough for a deep tree.
    // Query angles reach past plus or minus 180 and 90.
    for (u32 count : {1u, 2u, 3u, 7u, 8u, 10u, 33u, 100u, 1250u})
    {
        SCOPED_TRACE(count);
        const std::vector<BiquadHRTFNode> nodes = randomNodes(count, count);
        BiquadBinauralFilter filter(48000.0f);
        ASSERT_TRUE(filter.setHRTFDataset(nodes.data(), count));
        for (u32 q = 0; q < 300; ++q)
        {
            const f32 a = azimuth(random);
            const f32 e = elevation(random);
            f32 best = FLT_MAX;
            const BiquadHRTFNode* expected = nullptr;
            for (const BiquadHRTFNode& node : nodes)
            {
                const f32 da = a - node.azimuth;
                const f32 de = e - node.elevation;
                // The brute force uses plain squared degrees with no wrap-around. The strict
                // less-than keeps the first of equally near records. Comparing angles rather than
                // pointers lets records in the same direction stand for each other.
                if (da * da + de * de < best)
                {
                    best = da * da + de * de;
                    expected = &node;
                }
            }
            const BiquadHRTFNode* found = filter.getNearestHRTFNode(a, e, nullptr);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->azimuth, expected->azimuth);
            EXPECT_EQ(found->elevation, expected->elevation);
        }
    }
}

TEST(HrtfTreeTest, TiesAndTheSeamAtHalfCircle)
{
    // Equally far: the record reached first in the search (the lower child) is kept.
    const std::vector<BiquadHRTFNode> pair = {identityNode(10.0f, 0.0f, 0.1f),
                                              identityNode(-10.0f, 0.0f, 0.2f)};
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(pair.data(), 2));
    u32 slot = 0;
    const BiquadHRTFNode* tie = filter.getNearestHRTFNode(0.0f, 0.0f, &slot);
    ASSERT_NE(tie, nullptr);
    // Both records are 10 degrees away; the one at -10, held in slot 1, is returned.
    EXPECT_EQ(tie->azimuth, -10.0f);
    EXPECT_EQ(slot, 1u);

    // No wrap at +-180: -179 is 358 degrees from +179.
    const std::vector<BiquadHRTFNode> seam = {identityNode(179.0f, 0.0f, 0.0f),
                                              identityNode(-150.0f, 0.0f, 0.0f)};
    ASSERT_TRUE(filter.setHRTFDataset(seam.data(), 2));
    // -179 is 29 degrees from -150 but 358 from 179, so -150 wins.
    EXPECT_EQ(filter.getNearestHRTFNode(-179.0f, 0.0f, nullptr)->azimuth, -150.0f);

    // Records so far out that every squared distance is infinite: a record all the same.
    const std::vector<BiquadHRTFNode> far = {identityNode(5.5e19f, 0.0f, 0.0f),
                                             identityNode(-5.5e19f, 3.0f, 0.0f)};
    ASSERT_TRUE(filter.setHRTFDataset(far.data(), 2));
    EXPECT_NE(filter.getNearestHRTFNode(0.0f, 0.0f, nullptr), nullptr);

    // Nothing loaded, or an empty set: no record.
    ASSERT_TRUE(filter.setHRTFDataset(nullptr, 0));
    EXPECT_EQ(filter.getNearestHRTFNode(0.0f, 0.0f, &slot), nullptr);
    // With no records, the slot is set to KD_EMPTY as well as returning nullptr.
    EXPECT_EQ(slot, KD_EMPTY);
}

TEST(HrtfTreeTest, RadixSortOrdersNegativeKeysFirstAndKeepsEqualKeysInOrder)
{
    const f32 keys[] = {3.5f, -1.0f, 0.0f, -1000.25f, 1e30f, -0.5f, 3.5f, -1e-30f, 2.0f, -1.0f, 1e-30f, 7.0f};
    const u32 count = sizeof(keys) / sizeof(keys[0]);
    std::vector<u32> indices(count);
    for (u32 i = 0; i < count; ++i)
        indices[i] = i;
    std::vector<u32> expected = indices;
    // stable_sort gives the expected order. The repeated keys, 3.5 at indices 0 and 6 and -1.0 at
    // 1 and 9, keep their index order.
    std::stable_sort(expected.begin(), expected.end(), [&](u32 a, u32 b) { return keys[a] < keys[b]; });
    RadixSortReal sorter;
    ASSERT_TRUE(sorter.sort(keys, sizeof(f32), indices.data(), count));
    EXPECT_EQ(indices, expected);
    // As floats -0 and +0 compare equal, but the mapped keys put -0 first.
    EXPECT_LT(RadixSortReal::mapKey(-0.0f), RadixSortReal::mapKey(0.0f));
}

// Runs frames of an impulse through the filter; returns interleaved stereo.
std::vector<f32> impulseResponse(BiquadBinauralFilter& filter, u32 frames)
{
    std::vector<f32> in(frames, 0.0f);
    in[0] = 1.0f;
    // The output is prefilled with -1, so any sample process leaves unwritten shows up.
    std::vector<f32> out(2 * frames, -1.0f);
    filter.process(in.data(), out.data(), frames);
    return out;
}

TEST(HrtfFilterTest, HalfAMillisecondItdDelaysTheLeftEarSixtyAndTheRightThirtySixSamples)
{
    const BiquadHRTFNode node = identityNode(30.0f, 0.0f, 0.5f);
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(&node, 1));
    filter.setPosition(30.0f, 0.0f);
    const FractionalDelay& delay = filter.getDelay();
    // A 10 ms line at 48 kHz is 480 samples; the length is one more.
    EXPECT_EQ(delay.getLength(), 481u);
    // With no ITD both ears sit at 48 samples. Half a millisecond is 24 samples, split as 48 + 12
    // = 60 left and 48 - 12 = 36 right.
    EXPECT_EQ(delay.getWhole(0), 60u);
    EXPECT_EQ(delay.getWhole(1), 36u);
    for (u32 c = 0; c < 2; ++c)
    {
        EXPECT_LT(delay.getFraction(c), 0.001f);
        if (delay.getFraction(c) != 0.0f)
        {
            // The all-pass coefficient must be exactly (1 - f) / (1 + f) for a fraction f.
            EXPECT_EQ(delay.getAllPass(c), (1.0f - delay.getFraction(c)) / (1.0f + delay.getFraction(c)));
        }
    }
    // The identity cascade hands the delayed feed through.
    const std::vector<f32> out = impulseResponse(filter, 100);
    for (u32 k = 0; k < 100; ++k)
    {
        // The identity cascade passes the delayed impulse through, so each ear has a single 1 at
        // its whole delay.
        EXPECT_NEAR(out[2 * k], k == 60 ? 1.0f : 0.0f, 1e-4f) << k;
        EXPECT_NEAR(out[2 * k + 1], k == 36 ? 1.0f : 0.0f, 1e-4f) << k;
    }
}

TEST(HrtfFilterTest, DelaysStayOnTheLineWhateverTheItd)
{
    struct
    {
        f32 itd;
        u32 left;
        u32 right;
    } const cases[] = {
        {0.5f, 60, 36},   // in range: unchanged
        {-0.5f, 36, 60},  // the right ear later
        {3.0f, 120, 0},   // right delay negative: held at 0
        {-3.0f, 0, 120},  // left delay negative
        {30.0f, 480, 0},  // left past the 10 ms line: the longest delay
        {-30.0f, 0, 480}, // right past the line
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.itd);
        const BiquadHRTFNode node = identityNode(0.0f, 0.0f, c.itd);
        BiquadBinauralFilter filter(48000.0f);
        ASSERT_TRUE(filter.setHRTFDataset(&node, 1));
        filter.setPosition(0.0f, 0.0f);
        EXPECT_EQ(filter.getDelay().getWhole(0), c.left);
        EXPECT_EQ(filter.getDelay().getWhole(1), c.right);
        // 600 frames reach past 480, so even the longest delay's peak lies inside the output.
        const std::vector<f32> out = impulseResponse(filter, 600);
        const auto peak = [&](u32 channel)
        {
            u32 at = 0;
            for (u32 k = 0; k < 600; ++k)
            {
                EXPECT_TRUE(std::isfinite(out[2 * k + channel]));
                // Strict greater-than keeps the earliest of equal peaks. A silent channel would
                // report frame 0.
                if (std::fabs(out[2 * k + channel]) > std::fabs(out[2 * at + channel]))
                    at = k;
            }
            return at;
        };
        EXPECT_EQ(peak(0), c.left);
        EXPECT_EQ(peak(1), c.right);
    }
}

TEST(HrtfFilterTest, WithoutRecordsTheFilterIsSilent)
{
    BiquadBinauralFilter none(48000.0f);
    none.setPosition(10.0f, 5.0f);
    BiquadBinauralFilter empty(48000.0f);
    ASSERT_TRUE(empty.setHRTFDataset(nullptr, 0));
    empty.setPosition(10.0f, 5.0f);
    for (BiquadBinauralFilter* filter : {&none, &empty})
    {
        // Both a filter never given records and one given an empty set report no coefficients and
        // overwrite the -1 prefill with zeros.
        EXPECT_FALSE(filter->hasCoefficients());
        const std::vector<f32> out = impulseResponse(*filter, 64);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](f32 v) { return v == 0.0f; }));
    }
}

TEST(HrtfFilterTest, TheFilterKeepsItsOwnCopyOfTheRecords)
{
    std::vector<BiquadHRTFNode> nodes = randomNodes(5, 9);
    const BiquadHRTFNode before = nodes[2];
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(nodes.data(), 5));
    nodes[2].left.gain = 123.0f;
    nodes[2].azimuth = 500.0f;
    const BiquadHRTFNode* found = filter.getNearestHRTFNode(before.azimuth, before.elevation, nullptr);
    ASSERT_NE(found, nullptr);
    // The record found still matches the copy taken before the caller's vector was edited.
    EXPECT_EQ(std::memcmp(found, &before, sizeof(before)), 0);
}

TEST(HrtfFilterTest, FiltersRunSideBySideGiveEachFiltersOwnSamplesBitForBit)
{
    // Random cascades. ITDs past the line's ends clamp to whole delays (no all-pass): both ears
    // of record 0, the right ear of record 1; the others have fractions. A filter without records
    // passes silence. Counts leave partly used vectors.
    std::vector<BiquadHRTFNode> nodes = randomNodes(40, 77);
    nodes[0].itd = 30.0f;
    nodes[1].itd = 3.0f;
    struct Case
    {
        u32 count;
        u32 frames;
    };
    for (const Case& c : {Case{1, 512}, Case{3, 240}, Case{8, 512}, Case{8, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.count << " filters, " << c.frames << " frames");
        std::vector<std::unique_ptr<BiquadBinauralFilter>> alone;
        std::vector<std::unique_ptr<BiquadBinauralFilter>> together;
        for (u32 i = 0; i < c.count; ++i)
        {
            for (auto* list : {&alone, &together})
            {
                list->push_back(std::make_unique<BiquadBinauralFilter>(48000.0f));
                // Filter 2 in both lists gets no records, so the comparison covers a silent filter
                // too.
                if (i != 2)
                {
                    ASSERT_TRUE(list->back()->setHRTFDataset(nodes.data(), u32(nodes.size())));
                }
                // Speaker i sits on record i % 5: records 0 and 1 have whole delays.
                list->back()->setPosition(nodes[i % 5].azimuth, nodes[i % 5].elevation);
            }
        }
        // Both kinds of delay are there: record 0's is whole, record 3's has a fraction.
        ASSERT_EQ(together[0]->getDelay().getFraction(0) + together[0]->getDelay().getFraction(1), 0.0f);
        if (c.count > 3)
        {
            ASSERT_NE(together[3]->getDelay().getFraction(0) + together[3]->getDelay().getFraction(1), 0.0f);
        }
        std::mt19937 random(c.count);
        std::uniform_real_distribution<f32> sample(-1.0f, 1.0f);
        // Four blocks in a row check that state carried between calls also matches.
        for (u32 block = 0; block < 4; ++block)
        {
            std::vector<std::vector<f32>> feeds(c.count, std::vector<f32>(c.frames));
            std::vector<const f32*> feedPointers;
            std::vector<BiquadBinauralFilter*> filters;
            for (u32 i = 0; i < c.count; ++i)
            {
                for (f32& v : feeds[i])
                    v = sample(random);
                feedPointers.push_back(feeds[i].data());
                filters.push_back(together[i].get());
            }
            // Each frame takes LANES floats; filter i's left and right ears are lanes 2i and 2i+1.
            std::vector<f32> lanes(size_t(BiquadSOS6::LANES) * c.frames, 0.0f);
            BiquadBinauralFilter::processSideBySide(filters.data(), c.count, feedPointers.data(),
                                                    lanes.data(), c.frames);
            for (u32 i = 0; i < c.count; ++i)
            {
                std::vector<f32> pairs(2 * size_t(c.frames));
                alone[i]->process(feeds[i].data(), pairs.data(), c.frames);
                for (u32 k = 0; k < c.frames; ++k)
                {
                    for (u32 ear = 0; ear < 2; ++ear)
                    {
                        const f32 got = lanes[size_t(k) * BiquadSOS6::LANES + 2 * i + ear];
                        // memcmp compares the bits, so even a difference in the last bit of a
                        // float fails.
                        ASSERT_EQ(std::memcmp(&got, &pairs[2 * k + ear], sizeof(f32)), 0)
                            << "block " << block << ", filter " << i << ", frame " << k << ", ear " << ear;
                    }
                }
            }
        }
    }
}

TEST(HrtfFilterTest, ACascadeRunsItsSectionsInSeriesPerEar)
{
    // One non-trivial section per ear against the difference equation written out.
    BiquadHRTFNode node = identityNode(0.0f, 0.0f, 0.0f);
    node.left.gain = 0.5f;
    node.left.sections[0][1] = 0.25f;
    node.left.sections[3][3] = -0.5f;
    node.right.sections[5][2] = 0.75f;
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(&node, 1));
    filter.setPosition(0.0f, 0.0f);
    const std::vector<f32> out = impulseResponse(filter, 60);
    const u32 d = filter.getDelay().getWhole(0);
    // With zero ITD the whole delay is 48 samples on each ear.
    ASSERT_EQ(d, 48u);
    // Left: (x + 0.25 x[n-1]) through y = x + 0.5 y[n-1], halved.
    EXPECT_NEAR(out[2 * d], 0.5f, 1e-4f);
    // Left worked through: x[0] = 1 gives y = 1, halved 0.5. Next comes 0.25 + 0.5 * 1 = 0.75,
    // halved 0.375. Then 0.5 * 0.75 = 0.375, halved 0.1875.
    EXPECT_NEAR(out[2 * (d + 1)], 0.5f * (0.25f + 0.5f), 1e-4f);
    EXPECT_NEAR(out[2 * (d + 2)], 0.5f * 0.375f, 1e-4f);
    // Right: x + 0.75 x[n-2].
    EXPECT_NEAR(out[2 * d + 1], 1.0f, 1e-4f);
    EXPECT_NEAR(out[2 * (d + 1) + 1], 0.0f, 1e-4f);
    // Right: the impulse passes at once, is absent one frame later, and returns scaled by 0.75 two
    // frames later.
    EXPECT_NEAR(out[2 * (d + 2) + 1], 0.75f, 1e-4f);
}
} // namespace
} // namespace ZORBEL::test

namespace ZORBEL::test
{
namespace
{
TEST_F(HrtfFileTest, TheDemoSetPutsSourcesOnTheRightLaterIntoTheLeftEar)
{
    const std::string directory = m_dir.file("demo");
    // The sound generator writes the demo assets into a fresh folder; its output is discarded.
    const std::string command =
        std::string("\"") + ZORBEL_SOUNDGEN_BINARY + "\" \"" + directory + "\" >/dev/null";
    // system returns 0 only when the command ran and exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(m_services.setHRTF((directory + "/sounds/demo.hrtf").c_str()), MAUX_OK);
    const BiquadHRTFNode* nodes = nullptr;
    u32 count = 0;
    ASSERT_TRUE(m_services.getHRTF(nodes, count));
    // The demo set holds 13 times 24 records.
    EXPECT_EQ(count, 13u * 24u);
    BiquadBinauralFilter filter(48000.0f);
    ASSERT_TRUE(filter.setHRTFDataset(nodes, count));
    const BiquadHRTFNode* right = filter.getNearestHRTFNode(90.0f, 0.0f, nullptr);
    const BiquadHRTFNode* left = filter.getNearestHRTFNode(-90.0f, 0.0f, nullptr);
    ASSERT_TRUE(right && left);
    // The records nearest straight right and straight left carry ITDs of about plus and minus
    // 0.656 ms.
    EXPECT_NEAR(right->itd, 0.656f, 0.01f);
    EXPECT_NEAR(left->itd, -0.656f, 0.01f);
    // On the right: the right ear hears it first and brighter.
    filter.setPosition(90.0f, 0.0f);
    // A source on the right gives the left ear the longer whole delay.
    EXPECT_GT(filter.getDelay().getWhole(0), filter.getDelay().getWhole(1));
    std::vector<f32> in(256, 0.0f);
    in[0] = 1.0f;
    std::vector<f32> out(512);
    filter.process(in.data(), out.data(), 256);
    f32 peak[2] = {};
    for (u32 k = 0; k < 256; ++k)
    {
        for (u32 c = 0; c < 2; ++c)
        {
            ASSERT_TRUE(std::isfinite(out[2 * k + c]));
            peak[c] = std::max(peak[c], std::fabs(out[2 * k + c]));
        }
    }
    // The right ear's largest sample is larger than the left's over the first 256 frames.
    EXPECT_GT(peak[1], peak[0]);
}
} // namespace
} // namespace ZORBEL::test
