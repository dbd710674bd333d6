/*
 * Tests the parameter block, which lays uniform and attribute values back to back in one byte
 * array. Each ShaderParam holds its type, element count, offset and a changeCount that writes
 * move. It also tests the instance, which keeps a private copy of a block's values and copies it
 * in on apply. Writes go through the block by hashed name or through a parameter's set and tset.
 * Results are read back with memcpy from slot() or getValues(), checking that oversize, unknown or
 * out-of-range writes are cut or refused without touching neighbouring bytes.
 */
#include "core/String.h"
#include "graphics/ShaderBlockInstance.h"
#include "graphics/ShaderParamBlock.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/Texture.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZORBEL;

namespace
{
using test::FakeTexture;

// Reads the texture pointer a sampler parameter stores in its slot.
const Texture* storedTexture(const ShaderParam& param)
{
    const Texture* value = nullptr;
    std::memcpy(&value, param.slot(), sizeof(value));
    return value;
}

// A float, a 4 x 4 matrix and a 2D sampler: 4 + 64 + 8 bytes.
class ShaderParamBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_float = m_block.addParam(hashstr("u_alpha"), SPT_FLOAT, false, 1);
        m_matrix = m_block.addParam(hashstr("u_worldMatrix"), SPT_MATRIX4, false, 1);
        m_sampler = m_block.addParam(hashstr("u_texture0"), SPT_SAMPLER_2D, false, 1);
    }

    // Parameters are reached by the index that addParam returned, 0, 1 and 2 in registration
    // order.
    ShaderParam& param(u32 index) { return *m_block.getParam(index); }

    ShaderParamBlock m_block;
    u32 m_float = 0;
    u32 m_matrix = 0;
    u32 m_sampler = 0;
};
} // namespace

TEST_F(ShaderParamBlockTest, ParametersLieBackToBackInRegistrationOrder)
{
    EXPECT_EQ(0u, param(m_float).offset);
    EXPECT_EQ(4u, param(m_matrix).offset);
    // Offsets accumulate without padding: 0, then 0 + 4, then 4 + 64 = 68, and the total is 68 + 8
    // = 76.
    EXPECT_EQ(68u, param(m_sampler).offset);
    EXPECT_EQ(76u, m_block.getValueSize());
    // findIndex gives the registration index, or -1 for an unknown hash.
    EXPECT_EQ(1, m_block.findIndex(hashstr("u_worldMatrix")));
    EXPECT_EQ(-1, m_block.findIndex(hashstr("u_missing")));
}

TEST_F(ShaderParamBlockTest, RegisteringANameAgainKeepsItsFirstSlot)
{
    // Re-adding an existing name returns its first index and changes nothing: the size, the first
    // type and the first count all stay.
    EXPECT_EQ(m_matrix, m_block.addParam(hashstr("u_worldMatrix"), SPT_FLOAT4, false, 9));
    EXPECT_EQ(76u, m_block.getValueSize());
    EXPECT_EQ(u32(SPT_MATRIX4), param(m_matrix).type);
    EXPECT_EQ(1u, param(m_matrix).count);
}

TEST_F(ShaderParamBlockTest, AttributesTakeAStreamBindingWhateverTheirType)
{
    // A three-float attribute still gets a stream binding of 16 bytes, from 76 to 92, though its
    // recorded type stays SPT_FLOAT3.
    const u32 index = m_block.addParam(hashstr("a_position"), SPT_FLOAT3, true, 1);
    EXPECT_EQ(76u, param(index).offset);
    EXPECT_EQ(92u, m_block.getValueSize());
    EXPECT_EQ(u32(SPT_FLOAT3), param(index).type);

    BufferOffset binding;
    binding.offset = 48;
    const u32 before = param(index).changeCount;
    param(index).set(&binding, 1);
    param(index).set(&binding, 1); // the same stream again still counts
    // Unlike values, stream bindings move the counter on every set, equal or not.
    EXPECT_EQ(before + 2, param(index).changeCount);
    BufferOffset stored;
    std::memcpy(&stored, param(index).slot(), sizeof(stored));
    EXPECT_EQ(48u, stored.offset);
}

TEST_F(ShaderParamBlockTest, ChangeCountMovesOncePerCallThatChangesSomething)
{
    Matrix4 m;
    m_block.set(THashTable<u32>::Key{hashstr("u_worldMatrix")}, &m, 1); // identity over zeros
    const u32 afterFirst = param(m_matrix).changeCount;
    EXPECT_EQ(1u, afterFirst);

    m_block.set(THashTable<u32>::Key{hashstr("u_worldMatrix")}, &m, 1);
    // Writing identical bytes leaves the counter alone.
    EXPECT_EQ(afterFirst, param(m_matrix).changeCount);

    m.m[7] = 2.5f;
    m_block.set(THashTable<u32>::Key{hashstr("u_worldMatrix")}, &m, 1);
    // Changing one element moves the counter once, and the new element is stored.
    EXPECT_EQ(afterFirst + 1, param(m_matrix).changeCount);
    Matrix4 stored;
    std::memcpy(&stored, param(m_matrix).slot(), sizeof(stored));
    EXPECT_EQ(2.5f, stored.m[7]);

    // Unknown names are dropped without touching anything.
    const float f = 1.0f;
    // set reports false for a name that is not in the block.
    EXPECT_FALSE(m_block.set(THashTable<u32>::Key{hashstr("u_unknown")}, &f, 1));
}

TEST(ShaderParamTest, ArrayWritesAreCutToTheParameterCount)
{
    ShaderParamBlock block;
    // u_pair holds two floats at offset 0, and u_after holds one at offset 8.
    const u32 pair = block.addParam(hashstr("u_pair"), SPT_FLOAT, false, 2);
    const u32 after = block.addParam(hashstr("u_after"), SPT_FLOAT, false, 1);
    const float values[5] = {1, 2, 3, 4, 5};
    // Five values are offered but only the count of 2 is stored. Bytes 8 to 11 of u_after stay
    // zero and its counter stays 0.
    block.set(THashTable<u32>::Key{hashstr("u_pair")}, values, 5);

    float stored[3];
    std::memcpy(stored, block.getValues().data(), sizeof(stored));
    EXPECT_EQ(1.0f, stored[0]);
    EXPECT_EQ(2.0f, stored[1]);
    EXPECT_EQ(0.0f, stored[2]); // u_after untouched
    EXPECT_EQ(1u, block.getParam(pair)->changeCount);
    EXPECT_EQ(0u, block.getParam(after)->changeCount);
}

TEST(ShaderParamTest, ValuesWiderThanTheSlotAreNotWrittenPastIt)
{
    ShaderParamBlock block;
    block.addParam(hashstr("u_scale"), SPT_FLOAT, false, 1);
    const u32 next = block.addParam(hashstr("u_next"), SPT_FLOAT, false, 1);
    Matrix4 m;
    // A 64-byte matrix offered to a 4-byte float slot is refused as a whole. Neither slot is
    // written, and the next parameter's counter stays 0.
    EXPECT_FALSE(block.set(THashTable<u32>::Key{hashstr("u_scale")}, &m, 1));
    float stored[2];
    std::memcpy(stored, block.getValues().data(), sizeof(stored));
    EXPECT_EQ(0.0f, stored[0]);
    EXPECT_EQ(0.0f, stored[1]);
    EXPECT_EQ(0u, block.getParam(next)->changeCount);

    // A default parameter has no storage at all.
    ShaderParam spare;
    const float f = 3.0f;
    // With no block behind it, tset fails and the type stays invalid.
    EXPECT_FALSE(spare.tset(&f, 0, 1));
    EXPECT_EQ(u32(SPT_INVALID), spare.type);
}

TEST(ShaderParamTest, HostileArrayCountsGetNoStorage)
{
    ShaderParamBlock block;
    // 0xFFFFFFFF matrices of 64 bytes each would need a byte count far beyond any storage. The
    // count is set to 0 and no bytes are reserved, so the next parameter starts at offset 0 and
    // writes to the empty one fail.
    const u32 huge = block.addParam(hashstr("u_huge"), SPT_MATRIX4, false, 0xFFFFFFFF);
    EXPECT_EQ(0u, block.getParam(huge)->count);
    EXPECT_EQ(0u, block.getValueSize());
    const u32 next = block.addParam(hashstr("u_next"), SPT_FLOAT, false, 1);
    EXPECT_EQ(0u, block.getParam(next)->offset);
    Matrix4 m;
    EXPECT_FALSE(block.getParam(huge)->tset(&m, 0, 1));
}

TEST_F(ShaderParamBlockTest, TexturesOfSampledTypesAreStoredOthersBecomeNull)
{
    FakeTexture flat(TT_2D), cube(TT_CUBEMAP), array(TT_2D_ARRAY), renderBuffer(TT_RENDERBUFFER);
    ShaderParam& sampler = param(m_sampler);

    // 2D, cube and 2D-array textures are stored as given.
    for (const FakeTexture* texture : {&flat, &cube, &array})
    {
        sampler.set(texture, 1);
        EXPECT_EQ(texture, storedTexture(sampler));
    }
    const u32 bound = sampler.changeCount;
    // Storing the same texture again leaves the counter where it was.
    sampler.set(&array, 1);
    EXPECT_EQ(bound, sampler.changeCount);

    // A render-buffer texture is stored as null, which is a change from the array texture and so
    // moves the counter.
    sampler.set(&renderBuffer, 1);
    EXPECT_EQ(nullptr, storedTexture(sampler));
    EXPECT_EQ(bound + 1, sampler.changeCount);

    sampler.set(&flat, 1);
    // Clearing to null after a texture moves the counter once; a second null is no change.
    sampler.set(static_cast<const Texture*>(nullptr), 1);
    EXPECT_EQ(nullptr, storedTexture(sampler));
    const u32 cleared = sampler.changeCount;
    sampler.set(static_cast<const Texture*>(nullptr), 1);
    EXPECT_EQ(cleared, sampler.changeCount);
}

TEST_F(ShaderParamBlockTest, InstanceCopiesItsValuesIntoTheBlockOnApply)
{
    ShaderBlockInstance instance;
    // Without a block the instance reports its full storage of 4096 bytes; with one it reports the
    // block's 76.
    EXPECT_EQ(4096u, instance.getSize());
    instance.setBlock(&m_block);
    EXPECT_EQ(76u, instance.getSize());

    const int index = instance.getIndexByName("u_alpha");
    ASSERT_EQ(0, index);
    EXPECT_EQ(u32(SPT_FLOAT), instance.getTypeByIndex(index));
    EXPECT_EQ(-1, instance.getIndexByName("u_missing"));

    const float alpha = 0.75f;
    // write takes an index from getIndexByName and a byte count; -1 is refused.
    EXPECT_TRUE(instance.write(index, &alpha, sizeof(alpha)));
    EXPECT_FALSE(instance.write(-1, &alpha, sizeof(alpha)));

    // apply copies the instance's bytes into the block and moves every counter, so a second apply
    // moves them again.
    instance.apply();
    float stored = 0;
    std::memcpy(&stored, m_block.getValues().data(), sizeof(stored));
    EXPECT_EQ(0.75f, stored);
    // Every parameter counts as changed, also those the instance never wrote.
    for (u32 i = 0; i < m_block.getParamCount(); ++i)
        EXPECT_EQ(1u, m_block.getParam(i)->changeCount);
    instance.apply();
    EXPECT_EQ(2u, param(m_matrix).changeCount);
}

TEST_F(ShaderParamBlockTest, InstanceSizeOnlyShrinksUntilCleared)
{
    ShaderParamBlock larger;
    // Four matrices: 256 bytes.
    larger.addParam(hashstr("u_palette"), SPT_MATRIX4, false, 4);

    ShaderBlockInstance instance;
    instance.setBlock(&m_block);
    // Switching to the larger block keeps the smaller size, 76.
    instance.setBlock(&larger);
    EXPECT_EQ(76u, instance.getSize());
    instance.setBlock(nullptr);
    EXPECT_EQ(nullptr, instance.getBlock());
    instance.apply(); // no block: nothing happens

    instance.clear();
    // clear restores the full 4096 bytes, so the larger block now reports its own 256.
    EXPECT_EQ(4096u, instance.getSize());
    instance.setBlock(&larger);
    EXPECT_EQ(256u, instance.getSize());
}

TEST(ShaderBlockInstanceTest, WritesStayInsideTheSlotAndTheStorage)
{
    ShaderParamBlock block;
    // Layout: u_first at 0, u_second at 4, the 64 matrices of u_beyond from 8 to 4104, and u_last
    // at 4104.
    const u32 first = block.addParam(hashstr("u_first"), SPT_FLOAT, false, 1);
    block.addParam(hashstr("u_second"), SPT_FLOAT, false, 1);
    // Grows the block past the instance's storage.
    const u32 beyond = block.addParam(hashstr("u_beyond"), SPT_MATRIX4, false, 64);
    block.addParam(hashstr("u_last"), SPT_FLOAT, false, 1);

    ShaderBlockInstance instance;
    instance.setBlock(&block);
    const float values[2] = {1.0f, 2.0f};
    // Eight bytes offered to a four-byte slot: only the first float lands, so the bytes of
    // u_second stay zero.
    EXPECT_TRUE(instance.write(static_cast<int>(first), values, sizeof(values)));
    float stored[2];
    std::memcpy(stored, instance.getValues(), sizeof(stored));
    EXPECT_EQ(1.0f, stored[0]);
    EXPECT_EQ(0.0f, stored[1]) << "a write longer than its slot is cut";

    const u32 last = static_cast<u32>(instance.getIndexByName("u_last"));
    EXPECT_GT(block.getParam(last)->offset, 4096u);
    // u_last starts at 4104, past the 4096 bytes the instance keeps, so even a 4-byte write is
    // refused.
    EXPECT_FALSE(instance.write(static_cast<int>(last), values, 4));
    Matrix4 m;
    // 64 bytes written from offset 8 end at 72, inside the storage; 4096 bytes would end at 4104.
    EXPECT_TRUE(instance.write(static_cast<int>(beyond), &m, sizeof(m))) << "its first element still fits";
    static const u8 s_whole[4096] = {};
    EXPECT_FALSE(instance.write(static_cast<int>(beyond), s_whole, sizeof(s_whole)))
        << "would end past 4096 bytes";
    // Indices past the parameter count and negative ones are refused, and an unknown index reports
    // no type.
    EXPECT_FALSE(instance.write(99, values, 4));
    EXPECT_FALSE(instance.write(-7, values, 4));
    EXPECT_EQ(u32(SPT_INVALID), instance.getTypeByIndex(99));
}
