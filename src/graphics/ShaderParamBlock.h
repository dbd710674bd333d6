#pragma once

#include "core/Buffer.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "graphics/ShaderParam.h"

namespace ZORBEL
{
// The value storage of every shader variable of one effect, found by the hash of the name. It
// grows while programs are linked and is fixed afterwards. Parameters point at m_values, so a
// block is never copied or moved.
class ShaderParamBlock
{
public:
    // The most parameter storage one effect may use; also the size of a material's private copy.
    static constexpr u32 MAX_BYTES = 4096;
    static constexpr u32 INITIAL_BYTES = 128;

    ShaderParamBlock();
    ShaderParamBlock(const ShaderParamBlock&) = delete;
    ShaderParamBlock& operator=(const ShaderParamBlock&) = delete;

    // The index of the parameter; a new name gets a slot of count elements at the end of the
    // storage (no alignment gap, zero-filled). A name already present keeps its first slot.
    u32 addParam(u32 nameHash, u32 type, bool isAttribute, u32 count);

    // Stores values into the parameter named by key; nothing for an unknown name.
    template <typename T> bool set(THashTable<u32>::Key key, const T* data, u32 count)
    {
        ShaderParam* param = findParam(key.hash);
        return param ? param->tset(data, static_cast<int>(param->type), count) : false;
    }
    bool set(THashTable<u32>::Key key, const Texture* texture, u32 count)
    {
        ShaderParam* param = findParam(key.hash);
        return param ? param->set(texture, count) : false;
    }

    // -1 when the block has no parameter of that name.
    int findIndex(u32 nameHash) const;
    ShaderParam* findParam(u32 nameHash);
    // Null for an index out of range.
    ShaderParam* getParam(u32 index) { return index < m_params.count() ? &m_params[index] : nullptr; }
    const ShaderParam* getParam(u32 index) const
    {
        return index < m_params.count() ? &m_params[index] : nullptr;
    }
    u32 getParamCount() const { return m_params.count(); }

    // Total parameter storage in bytes.
    u32 getValueSize() const { return m_values.size(); }
    Buffer& getValues() { return m_values; }
    const Buffer& getValues() const { return m_values; }

private:
    Buffer m_values;
    TArray<ShaderParam> m_params;
    THashTable<u32> m_index;
};
} // namespace ZORBEL
