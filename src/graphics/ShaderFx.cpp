/*
 * Runs a compiled effect: finds a technique's program for a set of combination flags, makes it
 * current, and feeds engine values into the shared parameter block. Semantic bindings are lists of
 * parameter indices per semantic row, filled by linkSemantic once the block holds the parameters,
 * and every setter walks the list of its row and writes each bound parameter. Techniques own their
 * programs, which release destroys through the device, and failed program lookups are remembered
 * so that each is logged only once.
 */
#include "graphics/ShaderFx.h"

#include "core/Log.h"
#include "core/String.h"
#include "graphics/RenderDevice.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCombination.h"
#include "graphics/VertexData.h"
#include "math/Matrix4.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
// Semantic rows of the vertex attributes, by EVertexAttribute.
const u32 s_attributeSemantics[VA_COUNT] = {13, 14, 15, 16, 17, 18, 19, 24, 25, 26};
} // namespace

ShaderFx::ShaderFx(RenderDevice* device) : m_device(device) {}

ShaderFx::~ShaderFx()
{
    release();
}

void ShaderFx::release()
{
    for (Technique& technique : m_techniques)
    {
        // Bounded by both the count and the array size, so a count above MAX_COMBINATIONS cannot
        // index past shaders.
        for (u32 slot = 0; slot < technique.combinationCount && slot < Technique::MAX_COMBINATIONS; ++slot)
        {
            if (m_device)
                m_device->destroyShader(technique.shaders[slot]);
            technique.shaders[slot] = nullptr;
        }
    }
    m_techniques.clear();
    // Cleared with the techniques, since its keys hold technique indices.
    m_reportedLookups.clear();
}

void ShaderFx::addTechnique(const Technique& technique)
{
    m_techniques.pushBack(technique);
}

Technique* ShaderFx::getTechnique(int index)
{
    if (index < 0 || static_cast<u32>(index) >= m_techniques.count())
        return nullptr;
    return &m_techniques[static_cast<u32>(index)];
}

int ShaderFx::getTechniqueIndexByName(const char* name) const
{
    if (!name)
        return -1;
    for (u32 i = 0; i < m_techniques.count(); ++i)
    {
        const char* own = m_techniques[i].name.c_str();
        // The pointer test only skips strcmp when the caller passes the stored string itself.
        if (own == name || std::strcmp(own, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

Shader* ShaderFx::getShader(int techniqueIndex, u32 flags)
{
    Technique* technique = getTechnique(techniqueIndex);
    if (!technique)
        return nullptr;
    // Takes the first slot whose flags match exactly; there is no subset match and no fallback to
    // flags 0.
    for (u32 slot = 0; slot < technique->combinationCount && slot < Technique::MAX_COMBINATIONS; ++slot)
    {
        if (technique->combinations[slot] != flags)
            continue;
        if (technique->shaders[slot])
            return technique->shaders[slot];
        // A failed program of these flags: later slots with the same flags are not tried.
        break;
    }
    // Draws repeat every frame: one line per technique and combination is enough to find the
    // cause, thousands would bury it.
    const u64 lookup = (u64(u32(techniqueIndex)) << 32) | flags;
    // The key puts the technique index in the high half, so technique 2 with flags 5 is
    // 0x0000000200000005. A negative index never gets here, because getTechnique has already
    // returned null for it.
    if (m_reportedLookups.findIndex(lookup) != TArray<u64>::INVALID_INDEX)
        return nullptr;
    m_reportedLookups.pushBack(lookup);
    const String combination = formatShaderCombination(flags);
    Log::error("Error trying to use shader technique: \"%s\". Technique doesn't support shader combinations: "
               "\"%s\".",
               technique->name.c_str(), combination.c_str());
    return nullptr;
}

bool ShaderFx::set(int techniqueIndex, u32 flags)
{
    Shader* shader = getShader(techniqueIndex, flags);
    if (!shader)
        return false;
    // Cannot be null, because getShader has just found a program for this index.
    Technique* technique = getTechnique(techniqueIndex);
    shader->set();
    shader->syncBuffers();
    shader->syncTextures(technique->samplerStates);
    shader->syncParameters();
    // The render state is set after the program. With no device, only the program and its data are
    // set.
    if (m_device)
        m_device->setRenderState(technique->renderState, false);
    return true;
}

void ShaderFx::setMatrixPair(u32 semantic, u32 inverseSemantic, const Matrix4& m)
{
    forEachBound(semantic, [&](ShaderParam* param) { param->tset(&m, SPT_MATRIX4, 1); });
    // Skips the matrix inversion when no parameter reads the inverse.
    if (m_semantics[inverseSemantic].count() == 0)
        return;
    Matrix4 inverse;
    m.getInverse(inverse);
    forEachBound(inverseSemantic, [&](ShaderParam* param) { param->tset(&inverse, SPT_MATRIX4, 1); });
}

void ShaderFx::setWorldMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_WORLD_MATRIX, SEMANTIC_INV_WORLD_MATRIX, m);
}

void ShaderFx::setViewMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_VIEW_MATRIX, SEMANTIC_INV_VIEW_MATRIX, m);
}

void ShaderFx::setProjMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_PROJECTION_MATRIX, SEMANTIC_INV_PROJECTION_MATRIX, m);
}

void ShaderFx::setWorldViewMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_WORLD_VIEW_MATRIX, SEMANTIC_INV_WORLD_VIEW_MATRIX, m);
}

void ShaderFx::setWorldViewProjMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_WORLD_VIEW_PROJECTION_MATRIX, SEMANTIC_INV_WORLD_VIEW_PROJECTION_MATRIX, m);
}

void ShaderFx::setNormalMatrix(const Matrix4& m)
{
    setMatrixPair(SEMANTIC_NORMAL_MATRIX, SEMANTIC_INV_NORMAL_MATRIX, m);
}

void ShaderFx::setVertexData(const VertexData& data)
{
    for (u32 attribute = 0; attribute < VA_COUNT; ++attribute)
    {
        // Attributes the vertex data lacks leave their parameters' earlier bindings untouched.
        const u32 offset = data.getVertexAttributeOffset(static_cast<EVertexAttribute>(attribute));
        if (offset == VertexData::NO_OFFSET)
            continue;
        BufferOffset binding;
        binding.buffer = data.getVertexBuffer();
        binding.offset = offset;
        // The attribute's entry in s_attributeSemantics picks the row, so entry 0 is row 13,
        // POSITION. Every stream shares the one vertex buffer, each at its own offset.
        forEachBound(s_attributeSemantics[attribute], [&](ShaderParam* param) { param->set(&binding, 1); });
    }
}

void ShaderFx::setTexture(u32 unit, const Texture* texture)
{
    // Units 0 to 15 map to rows 27 to 42, TEXTURE0 to TEXTURE15; unit 16 would reach
    // SEMANTIC_COUNT.
    if (unit >= 16)
        return;
    forEachBound(SEMANTIC_TEXTURE0 + unit, [&](ShaderParam* param) { param->set(texture, 1); });
}

void ShaderFx::clearTextures()
{
    // Walks every parameter of the block, whether or not it is bound to a semantic.
    const u32 count = m_parameters.getParamCount();
    for (u32 i = 0; i < count; ++i)
    {
        ShaderParam* param = m_parameters.getParam(i);
        if (param->type == SPT_SAMPLER_2D || param->type == SPT_SAMPLER_EXTERNAL)
            param->set(static_cast<const Texture*>(nullptr), 1);
    }
}

void ShaderFx::setBlendPalette(const Matrix4* palette, u32 count)
{
    forEachBound(SEMANTIC_BLEND_PALETTE,
                 [&](ShaderParam* param) { param->tset(palette, SPT_MATRIX4, count); });
}

bool ShaderFx::linkSemantic(u32 id, const char* name)
{
    if (id >= SEMANTIC_COUNT || !name)
        return false;
    // Finds the parameter by the name's hash, since the block keys its parameters that way.
    const int index = m_parameters.findIndex(hashstr(name));
    if (index < 0)
        return false;
    m_semantics[id].pushBack(index); // ignored when the list is full
    return true;
}

void ShaderFx::clearSemantics()
{
    for (auto& bindings : m_semantics)
        bindings.clear();
}

const TFixedArray<int, ShaderFx::MAX_SEMANTIC_BINDINGS>* ShaderFx::getSemanticBindings(u32 id) const
{
    return id < SEMANTIC_COUNT ? &m_semantics[id] : nullptr;
}
} // namespace ZORBEL
