#include "engine/render/RenderDispatcher.h"

#include "engine/resources/Material.h"
#include "graphics/ShaderFx.h"
#include "graphics/Technique.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr u32 MAX_GROUP = 255;
constexpr u32 DEPTH_STEPS = 32767;
constexpr u32 ID_MASK = 0x7FFF;
// Records hold 64-bit pointers; with every payload a multiple of 8 bytes, 8-aligned records keep
// them aligned.
constexpr u32 RECORD_ALIGNMENT = 8;

u32 quantiseDepth(f32 depth)
{
    if (!(depth > 0.0f)) // negative, zero or NaN
        return 0;
    if (depth > 1.0f)
        depth = 1.0f;
    return u32(depth * f32(DEPTH_STEPS));
}

bool isDrawCommand(u32 id)
{
    return id == RC_DRAW_PRIMITIVE || id == RC_OSD_DRAW_MATERIAL;
}

template <typename State> void run(const u8* payload, const RenderCommandContext& context)
{
    reinterpret_cast<const State*>(payload)->execute(context);
}
} // namespace

void* RenderDispatcher::CommandBuffer::allocCommand(u32 id, u32 size)
{
    if (!buffer)
        return nullptr;
    u8* record = static_cast<u8*>(buffer->allocAligned(size + RECORD_HEADER_BYTES, RECORD_ALIGNMENT));
    if (!record)
        return nullptr;
    const u64 header = (u64(size) << 32) | id;
    std::memcpy(record, &header, sizeof(header));
    ++count;
    return record + RECORD_HEADER_BYTES;
}

RenderDispatcher::RenderDispatcher(RenderDevice* device) : m_radixSort(std::make_unique<RadixSort64>())
{
    m_context.device = device;
    m_commands.reserve(INITIAL_COMMAND_BYTES);
}

RenderDispatcher::~RenderDispatcher() = default;

RenderDispatcher::CommandBuffer RenderDispatcher::beginCommands()
{
    return CommandBuffer{&m_commands, m_commands.size(), 0};
}

u64 RenderDispatcher::makeSortKey(u32 group, bool blend, bool alphaTest, f32 depth, u32 materialId)
{
    const u64 g = group < MAX_GROUP ? group : MAX_GROUP;
    const u64 d = quantiseDepth(depth);
    const u64 id = materialId & ID_MASK;
    u64 key = g << 32;
    if (blend)
        key |= u64(1) << 31;
    if (alphaTest)
        key |= u64(1) << 30;
    if (blend || alphaTest)
        key |= ((DEPTH_STEPS - d) << 15) | id;
    else
        key |= (id << 15) | d;
    return key;
}

u64 RenderDispatcher::makeSortKey(Material* material, f32 depth)
{
    return makeSortKey(material ? material->getRenderGroup() : 0, material, depth);
}

u64 RenderDispatcher::makeSortKey(u32 group, Material* material, f32 depth)
{
    bool blend = false;
    bool alphaTest = false;
    u32 id = 0;
    if (material)
    {
        id = material->getUniqueId();
        if (ShaderFx* fx = material->getShaderFx())
        {
            if (const Technique* technique = fx->getTechnique(material->getTechniqueIndex()))
            {
                blend = technique->renderState.blendEnable;
                alphaTest = technique->renderState.alphaEnable;
            }
        }
    }
    return makeSortKey(group, blend, alphaTest, depth, id);
}

void RenderDispatcher::submit(u64 key, CommandBuffer& commands)
{
    const u32 group = u32(key >> 32) & 0xFFu;
    if (group >= m_groupMin && group <= m_groupMax)
        m_batches.pushBack(Batch{key, commands.start, commands.count});
    commands.start = m_commands.size();
    commands.count = 0;
}

void RenderDispatcher::setRenderGroupFilter(u32 min, u32 max)
{
    m_groupMin = min;
    m_groupMax = max;
}

bool RenderDispatcher::dispatchCommand(int id, const u8* payload) const
{
    switch (id)
    {
    case RC_DRAW_PRIMITIVE:
        run<DrawPrimitiveState>(payload, m_context);
        break;
    case RC_DRAW_PARTICLE_SYSTEM:
        run<DrawParticleSystemState>(payload, m_context);
        break;
    case RC_SET_SHADER:
        return reinterpret_cast<const SetShaderState*>(payload)->execute(m_context);
    case RC_SET_BLEND_PALETTE:
        run<SetBlendPaletteState>(payload, m_context);
        break;
    case RC_SET_VERTEX_DATA:
        run<SetVertexDataState>(payload, m_context);
        break;
    case RC_SET_MATERIAL:
        run<SetMaterialState>(payload, m_context);
        break;
    case RC_SET_TRANSFORMS:
        run<SetTransformsState>(payload, m_context);
        break;
    case RC_OSD_DRAW_BEGIN:
        run<OSDDrawBeginState>(payload, m_context);
        break;
    case RC_OSD_DRAW_END:
        run<OSDDrawEndState>(payload, m_context);
        break;
    case RC_OSD_DRAW_MATERIAL:
        run<OSDDrawMaterialState>(payload, m_context);
        break;
    default:
        break; // unknown ids are skipped
    }
    return true;
}

void RenderDispatcher::draw()
{
    const u32 n = m_batches.count();
    if (m_sorted.capacity() < n)
        m_sorted.reserve(n, false);
    m_sorted.setCount(n);
    if (m_sorted.count() == n)
    {
        m_radixSort->sort(m_sorted.data(), m_batches.data(), n, &getBatchKey);
        const u8* base = m_commands.data();
        const u32 size = m_commands.size();
        for (const Batch& batch : m_sorted)
        {
            u32 offset = batch.offset;
            // A draw after a shader command that set no program would draw with whatever an
            // earlier batch left bound: it is skipped, the rest of the run still executes.
            bool shaderMissing = false;
            for (u32 i = 0; i < batch.count && offset + RECORD_HEADER_BYTES <= size; ++i)
            {
                const u8* record = base + offset;
                u64 header = 0;
                std::memcpy(&header, record, sizeof(header));
                const u32 id = u32(header);
                const i32 payloadSize = i32(header >> 32);
                if (payloadSize < 0 || offset + RECORD_HEADER_BYTES + u32(payloadSize) > size)
                    break;
                if (id == RC_SET_SHADER)
                    shaderMissing = !dispatchCommand(int(id), record + RECORD_HEADER_BYTES);
                else if (!(shaderMissing && isDrawCommand(id)))
                    dispatchCommand(int(id), record + RECORD_HEADER_BYTES);
                else
                    shaderMissing = false;
                offset += RECORD_HEADER_BYTES + u32(payloadSize);
                offset = (offset + RECORD_ALIGNMENT - 1) & ~(RECORD_ALIGNMENT - 1);
            }
        }
    }
    m_batches.clear();
    m_sorted.clear();
    m_commands.clear();
}
} // namespace ZORBEL
