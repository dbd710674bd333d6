/*
 * Tests StoryManifest parsing of XML text into chunks, resources and state machines, and the
 * number readers parseXmlNumber and parseXmlCount. Each test copies its XML into a Buffer through
 * parseText, parses it, then checks lookups by chunk id, by resource index and name, and by state
 * name. The tests pin down several behaviours: duplicate chunk ids keep both entries, unusable
 * entries are dropped quietly, a failed parse keeps the earlier contents, and a reparse into the
 * same manifest replaces them.
 */
#include "core/Buffer.h"
#include "player/story/StoryManifest.h"
#include "player/story/XmlNumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// The string's bytes are copied into a buffer allocation of exactly text.size() bytes with
// alignment 1, and no terminator is added. A failed allocation reports false, just as a failed
// parse does.
bool parseText(StoryManifest& manifest, const std::string& text)
{
    Buffer buffer;
    void* room = buffer.allocAligned(static_cast<u32>(text.size()), 1);
    if (!room)
        return false;
    std::memcpy(room, text.data(), text.size());
    return manifest.parse(&buffer);
}

// The sample covers an escaped ampersand in a name, sizes with a trailing unit or leading space,
// two chunks with ID 1, a repeated transition, a transition to an undeclared state, transitions
// listed before their states, and a machine whose root names no state.
const char* const SAMPLE = R"(<?xml version="1.0"?>
<StoryManifest>
  <Resources>
    <Resource Name="demo/scripts/app.lua" Hash="aa" SizeInBytes="120"><ChunkID>0</ChunkID></Resource>
    <Resource Name="demo/models/boy.mdl" Hash="bb" SizeInBytes="12kB"><ChunkID>1</ChunkID></Resource>
    <Resource Name="demo/fonts/a &amp; b.fnt" Hash="cc" SizeInBytes=" 7"><ChunkID> 2</ChunkID></Resource>
  </Resources>
  <Chunks>
    <Chunk ID="0" URL="http://host/c0.zip" Hash="h0"/>
    <Chunk ID="1" URL="http://host/c1.zip" Hash="h1"/>
    <Chunk ID="2" URL="http://host/c2.zip" Hash="h2"/>
    <Chunk ID="1" URL="http://host/c1b.zip" Hash="h1b"/>
  </Chunks>
  <StateMachines>
    <StateMachine Name="story" Root="intro">
      <Transitions>
        <Transition From="intro" To="middle"/>
        <Transition From="intro" To="middle"/>
        <Transition From="middle" To="end"/>
        <Transition From="middle" To="nowhere"/>
      </Transitions>
      <States>
        <State Name="intro"><ChunkID>0</ChunkID></State>
        <State Name="middle"><ChunkID>2</ChunkID><ChunkID>0</ChunkID><ChunkID>1</ChunkID></State>
        <State Name="end"/>
      </States>
    </StateMachine>
    <StateMachine Name="ambience" Root="missing"/>
  </StateMachines>
</StoryManifest>)";

TEST(StoryManifest, ReadsChunksResourcesAndStateMachines)
{
    StoryManifest manifest;
    ASSERT_TRUE(parseText(manifest, SAMPLE));
    EXPECT_TRUE(manifest.isParsed());

    // Both chunks with id 1 stay; the index answers the later one.
    ASSERT_EQ(manifest.getChunkCount(), 4u);
    ASSERT_NE(manifest.getChunkById(1), nullptr);
    // The id lookup gives the second chunk with ID 1 (c1b), although the count of 4 shows both
    // were kept.
    EXPECT_EQ(manifest.getChunkById(1)->url, "http://host/c1b.zip");
    EXPECT_EQ(manifest.getChunkById(2)->hash, "h2");
    // Only ids 0, 1 and 2 were declared, so id 3 finds nothing.
    EXPECT_EQ(manifest.getChunkById(3), nullptr);

    ASSERT_EQ(manifest.getResourceCount(), 3u);
    const StoryManifest::Resource* model = manifest.getResourceByIndex(1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name, "demo/models/boy.mdl");
    EXPECT_EQ(model->size, 12u); // digits up to the first other character
    EXPECT_EQ(model->chunkId, 1u);
    // The lookup uses the unescaped name, so "&amp;" has become "&". Both " 7" and " 2" skip their
    // leading space when read.
    const StoryManifest::Resource* font = manifest.getResourceByName("demo/fonts/a & b.fnt");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size, 7u);
    EXPECT_EQ(font->chunkId, 2u);
    EXPECT_EQ(manifest.getResourceByIndex(3), nullptr);

    ASSERT_EQ(manifest.getFSMCount(), 2u);
    const StoryManifest::StateMachine* story = manifest.getFSM(0);
    ASSERT_NE(story->root, nullptr);
    EXPECT_EQ(story->root->name, "intro");
    // Transitions may precede the states they name; each adds the target to the source.
    const StoryManifest::State* intro = story->findState("intro");
    // The two identical intro-to-middle transitions both count, and both add a successor, so
    // duplicates are not merged.
    ASSERT_EQ(intro->transitionCount, 2u);
    ASSERT_EQ(intro->successors.count(), 2u);
    EXPECT_EQ(intro->successors[0]->name, "middle");
    const StoryManifest::State* middle = story->findState("middle");
    EXPECT_EQ(middle->transitionCount, 1u); // the transition to a missing state is skipped
    // Chunk ids keep document order (2, 0, 1) and are not sorted.
    EXPECT_EQ(std::vector<u32>(middle->chunkIds.begin(), middle->chunkIds.end()),
              (std::vector<u32>{2, 0, 1}));
    EXPECT_EQ(story->findState("end")->successors.count(), 0u);
    EXPECT_EQ(story->findState("end")->chunkIds.count(), 0u);

    // The root "missing" names no state, so root stays null, yet the machine is still kept and
    // counted.
    EXPECT_EQ(manifest.getFSM(1)->root, nullptr);
    // Index 2 equals the count of 2, so the lookup is out of range.
    EXPECT_EQ(manifest.getFSM(2), nullptr);
}

TEST(StoryManifest, DocumentsWithoutListsParseEmptyAndBrokenOnesKeepNothing)
{
    StoryManifest manifest;
    ASSERT_TRUE(parseText(manifest, SAMPLE));
    // The document is cut off before its closing tags, so the parse fails.
    ASSERT_FALSE(parseText(manifest, "<StoryManifest><Chunks>"));
    // A failed parse leaves the earlier one alone.
    EXPECT_EQ(manifest.getChunkCount(), 4u);

    // A foreign root element, an empty root and empty lists all parse successfully. Each one
    // replaces the sample's contents with nothing.
    for (const char* text :
         {"<Other/>", "<StoryManifest/>", "<StoryManifest><Chunks/><StateMachines/></StoryManifest>"})
    {
        ASSERT_TRUE(parseText(manifest, text)) << text;
        EXPECT_EQ(manifest.getChunkCount(), 0u) << text;
        EXPECT_EQ(manifest.getResourceCount(), 0u) << text;
        EXPECT_EQ(manifest.getFSMCount(), 0u) << text;
    }
    StoryManifest empty;
    // A null buffer and empty text both fail, and a manifest that never parsed successfully stays
    // unparsed.
    EXPECT_FALSE(empty.parse(static_cast<const Buffer*>(nullptr)));
    EXPECT_FALSE(parseText(empty, ""));
    EXPECT_FALSE(empty.isParsed());
}

TEST(StoryManifest, EntriesThatCouldNeverBeServedAreSkipped)
{
    StoryManifest manifest;
    ASSERT_TRUE(parseText(manifest, R"(<StoryManifest>
      <Chunks>
        <Chunk ID="0" URL="u0"/><Chunk ID="1" URL="u1"/><Chunk ID="7" URL="far"/><Chunk ID="-1" URL="neg"/>
      </Chunks>
      <Resources>
        <Resource Name="ok" SizeInBytes="1"><ChunkID>1</ChunkID></Resource>
        <Resource Name="negative" SizeInBytes="-5"><ChunkID>0</ChunkID></Resource>
        <Resource Name="huge" SizeInBytes="99999999999"><ChunkID>0</ChunkID></Resource>
        <Resource Name="undeclared" SizeInBytes="1"><ChunkID>2</ChunkID></Resource>
        <Resource Name="beyond" SizeInBytes="1"><ChunkID>7</ChunkID></Resource>
        <Resource Name="nochunk" SizeInBytes="1"/>
        <Resource Name="../outside" SizeInBytes="1"><ChunkID>0</ChunkID></Resource>
        <Resource Name="a/../../b" SizeInBytes="1"><ChunkID>0</ChunkID></Resource>
        <Resource Name="" SizeInBytes="1"><ChunkID>0</ChunkID></Resource>
        <Resource Name="a/..b/c" SizeInBytes="0"><ChunkID>0</ChunkID></Resource>
      </Resources>
      <StateMachines><StateMachine Name="m" Root="bad">
        <States>
          <State Name="good"><ChunkID>0</ChunkID></State>
          <State Name="bad"><ChunkID>0</ChunkID><ChunkID>3</ChunkID></State>
        </States>
        <Transitions><Transition From="good" To="bad"/></Transitions>
      </StateMachine></StateMachines>
    </StoryManifest>)"));
    // A chunk that cannot number an archive (0 to count - 1) is dropped.
    EXPECT_EQ(manifest.getChunkCount(), 2u);
    EXPECT_FALSE(manifest.hasChunk(7));
    // The dropped resources are: a negative size, a size above the u32 range (99999999999 >
    // 4294967295), chunk 2 which was never declared, chunk 7 which was dropped, and names that are
    // empty or climb out with a ".." segment. "a/..b/c" stays because "..b" is not a whole
    // segment, and a size of 0 is accepted.
    std::vector<std::string> names;
    for (u32 i = 0; i < manifest.getResourceCount(); ++i)
        names.emplace_back(manifest.getResourceByIndex(i)->name.c_str());
    // "nochunk" reads chunk 0 (no digits), as a missing number does.
    EXPECT_EQ(names, (std::vector<std::string>{"ok", "nochunk", "a/..b/c"}));
    const StoryManifest::StateMachine* machine = manifest.getFSM(0);
    EXPECT_NE(machine->findState("good"), nullptr);
    // "bad" lists chunk 3, which was never declared, so the state is dropped. Its root lookup then
    // fails, and the good-to-bad transition is skipped.
    EXPECT_EQ(machine->findState("bad"), nullptr);
    EXPECT_EQ(machine->root, nullptr);
    EXPECT_EQ(machine->findState("good")->transitionCount, 0u);
}

TEST(StoryManifest, LargeResourceListsKeepOrderAndLookupsAcrossReparses)
{
    // More resources than the index starts with buckets, every seventh one refused; parsed twice
    // into one manifest, the second time with fewer resources than the first.
    const auto manifestOf = [](int count)
    {
        std::string text =
            "<StoryManifest><Chunks><Chunk ID=\"0\" URL=\"u\" Hash=\"h\"/></Chunks><Resources>";
        for (int r = 0; r < count; ++r)
            text += "<Resource Name=\"f" + std::to_string(r) + "\" Hash=\"h\" SizeInBytes=\"" +
                    std::to_string(r) + "\"><ChunkID>" + (r % 7 == 6 ? "9" : "0") + "</ChunkID></Resource>";
        return text + "</Resources></StoryManifest>";
    };
    StoryManifest manifest;
    for (int count : {3000, 400})
    {
        SCOPED_TRACE(count);
        ::testing::internal::CaptureStderr(); // the refused resources' warnings
        const bool parsed = parseText(manifest, manifestOf(count));
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(parsed);
        // For 3000 resources, the r with r % 7 == 6 are 6, 13, ..., 2995, which is 428 values, so
        // 2572 are kept. For 400 resources, 57 are refused and 343 are kept.
        const u32 kept = u32(count - count / 7);
        ASSERT_EQ(manifest.getResourceCount(), kept);
        u32 index = 0;
        for (int r = 0; r < count; ++r)
        {
            const std::string name = "f" + std::to_string(r);
            const StoryManifest::Resource* byName = manifest.getResourceByName(name.c_str());
            if (r % 7 == 6)
            {
                EXPECT_EQ(byName, nullptr) << name;
                continue;
            }
            ASSERT_NE(byName, nullptr) << name;
            // Kept resources take consecutive indexes in document order, and the name lookup
            // returns the same object as the index lookup.
            EXPECT_EQ(byName, manifest.getResourceByIndex(index++)) << name;
            EXPECT_EQ(byName->size, u32(r)) << name;
        }
        EXPECT_EQ(manifest.getResourceByName("f3000"), nullptr);
        if (count < 3000)
        {
            // After the smaller reparse, no name from the first parse may still resolve.
            EXPECT_EQ(manifest.getResourceByName("f2999"), nullptr) << "a resource of the earlier parse";
        }
    }
}

// Leading whitespace and a plus sign are skipped, and reading stops at the first non-digit. A sign
// followed by a space gives 0. Values beyond the i64 range clamp to INT64_MAX or INT64_MIN.
TEST(StoryManifest, NumbersReadAsAtoiWithoutOverflow)
{
    struct Case
    {
        const char* text;
        i64 value;
    };
    const Case cases[] = {{"12", 12},
                          {" \t+7x", 7},
                          {"-3", -3},
                          {"", 0},
                          {"abc", 0},
                          {"- 1", 0},
                          {"99999999999999999999", INT64_MAX},
                          {"-99999999999999999999", INT64_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(parseXmlNumber(c.text), c.value) << c.text;
    // A null string reads as 0, the same as an empty one.
    EXPECT_EQ(parseXmlNumber(nullptr), 0);
    u32 count = 0;
    // parseXmlCount accepts up to 4294967295, the largest u32. It rejects 4294967296, which is one
    // more, and it rejects any negative value.
    EXPECT_TRUE(parseXmlCount("4294967295", &count));
    EXPECT_EQ(count, 4294967295u);
    EXPECT_FALSE(parseXmlCount("4294967296", &count));
    EXPECT_FALSE(parseXmlCount("-1", &count));
}
} // namespace
