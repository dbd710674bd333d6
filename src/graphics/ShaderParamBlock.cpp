#include "graphics/ShaderParamBlock.h"

#include <cstring>

namespace ZORBEL
{
ShaderParamBlock::ShaderParamBlock() : m_values(true, true), m_index(THashTable<u32>::DEFAULT_BUCKETS)
{
    m_values.reserve(INITIAL_BYTES);
}

u32 ShaderParamBlock::addParam(u32 nameHash, u32 type, bool isAttribute, u32 count)
{
    u32 existing = 0;
    if (m_index.find(nameHash, &existing))
        return existing;

    ShaderParam param;
    param.type = type;
    param.offset = m_values.size();
    param.count = count;
    param.values = &m_values;
    param.nameHash = nameHash;
    param.isAttribute = isAttribute;

    // A size the buffer cannot hold (a hostile array count) leaves the parameter without storage:
    // it keeps its index so lookups agree, and every write to it is dropped.
    const u64 bytes = u64(param.elementBytes()) * count;
    const u64 end = u64(param.offset) + bytes;
    if (end > Buffer::MAX_CAPACITY || !m_values.reserve(static_cast<u32>(end)))
    {
        param.count = 0;
    }
    else
    {
        std::memset(m_values.data() + param.offset, 0, static_cast<size_t>(bytes));
        m_values.setSize(static_cast<u32>(end));
    }

    const u32 index = m_params.count();
    m_params.pushBack(param);
    if (m_params.count() != index + 1)
        return index; // out of memory: the name stays unknown
    m_index.insert(nameHash, index);
    return index;
}

int ShaderParamBlock::findIndex(u32 nameHash) const
{
    u32 index = 0;
    return m_index.find(nameHash, &index) ? static_cast<int>(index) : -1;
}

ShaderParam* ShaderParamBlock::findParam(u32 nameHash)
{
    const int index = findIndex(nameHash);
    return index < 0 ? nullptr : &m_params[static_cast<u32>(index)];
}
} // namespace ZORBEL
