#pragma once

#include "core/Types.h"
#include "graphics/ShaderParamBlock.h"

namespace ZORBEL
{
// A material's private copy of its effect's parameter values: written at any time by parameter
// index and published into the block with apply() just before a draw. Fixed storage, no
// allocation.
class ShaderBlockInstance
{
public:
    static constexpr u32 SIZE = ShaderParamBlock::MAX_BYTES;

    ShaderBlockInstance();

    // All values zero and the full size again; the block stays.
    void clear();
    // Binds the block (null allowed). The copied size only shrinks here, to a smaller block's
    // storage; clear() restores it.
    void setBlock(ShaderParamBlock* block);
    ShaderParamBlock* getBlock() const { return m_block; }
    u32 getSize() const { return m_size; }

    // Copies the values into the block and marks every parameter changed, so the program
    // uploads them all for this material.
    void apply();
    // Copies bytes into parameter index's slot. Index -1, an index the block does not have, and
    // a slot outside the instance's storage are refused; a write longer than the slot is cut.
    // True when bytes were written.
    bool write(int index, const void* data, u32 bytes);

    int getIndexByName(const char* name) const;
    // SPT_INVALID for an index the block does not have.
    u32 getTypeByIndex(int index) const;

    const u8* getValues() const { return m_values; }

private:
    ShaderParamBlock* m_block = nullptr; // not owned: the effect's block
    u32 m_size = SIZE;
    u8 m_values[SIZE];
};
} // namespace ZORBEL
