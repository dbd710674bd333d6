/*
 * Keeps a fixed-size byte copy of a parameter block's values that callers fill by parameter index
 * and later copy into the block. setBlock binds the block and may shrink the copy size, write
 * places bytes at each parameter's offset, and apply publishes the bytes and bumps every change
 * counter.
 */
#include "graphics/ShaderBlockInstance.h"

#include "core/String.h"

#include <cstring>

namespace ZORBEL
{
ShaderBlockInstance::ShaderBlockInstance()
{
    // Zeroed storage means parameters never written publish as zero.
    clear();
}

void ShaderBlockInstance::clear()
{
    m_size = SIZE;
    std::memset(m_values, 0, sizeof(m_values));
}

void ShaderBlockInstance::setBlock(ShaderParamBlock* block)
{
    if (block && block->getValueSize() < m_size)
        m_size = block->getValueSize();
    m_block = block;
}

void ShaderBlockInstance::apply()
{
    if (!m_block)
        return;
    Buffer& values = m_block->getValues();
    // The block may have grown or shrunk since setBlock: copy no more than both hold.
    const u32 bytes = m_size < values.size() ? m_size : values.size();
    if (bytes && values.data())
        std::memcpy(values.data(), m_values, bytes);
    const u32 count = m_block->getParamCount();
    for (u32 i = 0; i < count; ++i)
        ++m_block->getParam(i)->changeCount;
}

bool ShaderBlockInstance::write(int index, const void* data, u32 bytes)
{
    if (index < 0 || !m_block || !data)
        return false;
    const ShaderParam* param = m_block->getParam(static_cast<u32>(index));
    if (!param)
        return false;
    // The slot size caps the copy: writing 64 bytes into a 16-byte slot stores 16.
    const u32 slot = param->storageBytes();
    if (bytes > slot)
        bytes = slot;
    // Widened to u64 so that offset plus bytes cannot wrap around and slip under SIZE.
    if (bytes == 0 || u64(param->offset) + bytes > SIZE)
        return false;
    std::memcpy(m_values + param->offset, data, bytes);
    return true;
}

int ShaderBlockInstance::getIndexByName(const char* name) const
{
    if (!m_block || !name)
        return -1;
    // -1 when the block has no parameter with that name's hash.
    return m_block->findIndex(hashstr(name));
}

u32 ShaderBlockInstance::getTypeByIndex(int index) const
{
    if (index < 0 || !m_block)
        return SPT_INVALID;
    const ShaderParam* param = m_block->getParam(static_cast<u32>(index));
    return param ? param->type : SPT_INVALID;
}
} // namespace ZORBEL
