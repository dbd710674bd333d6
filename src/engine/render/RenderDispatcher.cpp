/*
 * Records render commands into one shared byte buffer, groups them into keyed batches, and at draw
 * time sorts the batches by their 64-bit keys and executes their commands. A caller takes a
 * CommandBuffer from beginCommands, allocates commands through it, then passes it to submit with a
 * key from makeSortKey. draw radix-sorts the batches, walks each batch's records and dispatches
 * them by id, then empties everything and increments the draw counter. That counter is what marks
 * a CommandBuffer begun before the last draw as stale, because its offsets point into a buffer
 * that has since been emptied.
 */
#include "engine/render/RenderDispatcher.h"

#include "core/Log.h"
#include "engine/resources/Material.h"
#include "graphics/ShaderFx.h"
#include "graphics/Technique.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
using SortKey = RenderDispatcher::SortKey;

// The fields neither overlap nor leave a bit of the key out.
constexpr u64 KEY_FIELDS[] = {SortKey::ORDER_LOW_MASK, SortKey::ORDER_HIGH_MASK, SortKey::ALPHA_TEST_MASK,
                              SortKey::BLEND_MASK,     SortKey::GROUP_MASK,      SortKey::UNUSED_MASK};

// Fails on a zero field or on a bit claimed by two fields; the static_assert below evaluates it at
// compile time.
constexpr bool keyFieldsAreDisjoint()
{
    u64 seen = 0;
    for (u64 field : KEY_FIELDS)
    {
        if (field == 0 || (seen & field) != 0)
            return false;
        seen |= field;
    }
    return true;
}

constexpr u64 keyFieldsUnion()
{
    u64 all = 0;
    for (u64 field : KEY_FIELDS)
        all |= field;
    return all;
}

static_assert(keyFieldsAreDisjoint(), "sort key fields overlap");
static_assert(keyFieldsUnion() == ~u64(0), "sort key fields leave bits out");
static_assert(SortKey::UNUSED_SHIFT + SortKey::UNUSED_BITS == 64);

constexpr u32 MAX_GROUP = u32(SortKey::GROUP_MAX);
constexpr u32 DEPTH_STEPS = u32(SortKey::ORDER_MAX);
constexpr u32 ID_MASK = u32(SortKey::ORDER_MAX);
// Records hold 64-bit pointers; with every payload a multiple of 8 bytes, 8-aligned records keep
// them aligned.
constexpr u32 RECORD_ALIGNMENT = 8;

// Maps depth in (0, 1] onto 0 to DEPTH_STEPS, clamping values above 1; the negated test sends NaN
// to 0 along with non-positive depths, and 0.5 becomes half of DEPTH_STEPS, truncated.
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
    // Only these two ids draw; draw uses this to find the command that a missing shader must
    // suppress.
    return id == RC_DRAW_PRIMITIVE || id == RC_OSD_DRAW_MATERIAL;
}

template <typename State> void run(const u8* payload, const RenderCommandContext& context)
{
    // The payload is only reinterpreted, so its layout must match State exactly, which the
    // header's size assertions pin.
    reinterpret_cast<const State*>(payload)->execute(context);
}
} // namespace

void* RenderDispatcher::CommandBuffer::allocCommand(u32 id, u32 size)
{
    if (!buffer)
        return nullptr;
    if (isStale())
    {
        // Nothing recorded yet: the run simply starts at the emptied buffer's end. Otherwise its
        // first commands are gone and submit drops it.
        if (count != 0)
            return nullptr;
        start = buffer->size();
        startDrawCount = *drawCount;
    }
    // The header and payload share one aligned allocation, with the payload placed right after the
    // header.
    u8* record = static_cast<u8*>(buffer->allocAligned(size + RECORD_HEADER_BYTES, RECORD_ALIGNMENT));
    if (!record)
        return nullptr;
    // The payload size goes in the upper 32 bits and the command id in the lower, and draw reads
    // them back the same way.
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
    // The run starts at the buffer's current end with no commands, stamped with the current draw
    // count.
    return CommandBuffer{&m_commands, m_commands.size(), 0, &m_drawCount, m_drawCount};
}

u64 RenderDispatcher::makeSortKey(u32 group, bool blend, bool alphaTest, f32 depth, u32 materialId)
{
    // Groups above GROUP_MAX are clamped rather than spilling into other fields.
    const u64 g = group < MAX_GROUP ? group : MAX_GROUP;
    const u64 d = quantiseDepth(depth);
    // Only the id bits that fit the order field are kept; ids that differ only above them share a
    // value.
    const u64 id = materialId & ID_MASK;
    u64 key = g << SortKey::GROUP_SHIFT;
    if (blend)
        key |= SortKey::BLEND_MASK;
    if (alphaTest)
        key |= SortKey::ALPHA_TEST_MASK;
    // For blended or alpha-tested batches the high order field holds reversed depth, so greater
    // depth gives a smaller value there; opaque batches put the material id in the high field and
    // depth in the low one, so batches of one material sort next to each other.
    if (blend || alphaTest)
        key |= ((DEPTH_STEPS - d) << SortKey::ORDER_HIGH_SHIFT) | (id << SortKey::ORDER_LOW_SHIFT);
    else
        key |= (id << SortKey::ORDER_HIGH_SHIFT) | (d << SortKey::ORDER_LOW_SHIFT);
    return key;
}

u64 RenderDispatcher::makeSortKey(Material* material, f32 depth)
{
    // A null material gives group 0 and the key of an opaque batch with id 0.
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
    bool keep = true;
    if (commands.isStale())
    {
        // A draw emptied the buffer under the run: its commands are gone, and its offsets would
        // now name another run's.
        if (commands.count != 0)
        {
            Log::warning("render: a run of %u commands begun before the last draw is dropped",
                         commands.count);
            keep = false;
        }
        // A stale run with no commands simply restarts at the buffer's current end.
        commands.start = m_commands.size();
    }
    const u32 group = SortKey::getGroup(key);
    // Batches outside the filter are not queued, but their commands stay in the buffer until draw
    // empties it.
    if (keep && group >= m_groupMin && group <= m_groupMax)
        m_batches.pushBack(Batch{key, commands.start, commands.count});
    // Resetting here lets the same CommandBuffer record the next run straight away.
    commands.start = m_commands.size();
    commands.count = 0;
    commands.startDrawCount = m_drawCount;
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
        // Only this command's result is passed on; every other id, unknown ones included, reports
        // true.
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
    // When m_sorted could not grow to n entries, nothing is drawn this frame, though everything is
    // still cleared below.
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
            // Each step checks that a whole header fits before reading it, so a batch whose count
            // overruns the buffer stops at its end.
            for (u32 i = 0; i < batch.count && offset + RECORD_HEADER_BYTES <= size; ++i)
            {
                const u8* record = base + offset;
                u64 header = 0;
                std::memcpy(&header, record, sizeof(header));
                const u32 id = u32(header);
                const i32 payloadSize = i32(header >> 32);
                // A size that is negative as an i32 or reaches past the buffer ends the batch
                // rather than reading outside it.
                if (payloadSize < 0 || offset + RECORD_HEADER_BYTES + u32(payloadSize) > size)
                    break;
                if (id == RC_SET_SHADER)
                    shaderMissing = !dispatchCommand(int(id), record + RECORD_HEADER_BYTES);
                else if (!(shaderMissing && isDrawCommand(id)))
                    dispatchCommand(int(id), record + RECORD_HEADER_BYTES);
                else
                    shaderMissing = false;
                offset += RECORD_HEADER_BYTES + u32(payloadSize);
                // Rounds up to a multiple of 8, matching the alignment allocCommand used: an
                // offset of 36 becomes 40.
                offset = (offset + RECORD_ALIGNMENT - 1) & ~(RECORD_ALIGNMENT - 1);
            }
        }
    }
    m_batches.clear();
    m_sorted.clear();
    m_commands.clear();
    // Incrementing the counter makes every CommandBuffer begun before this draw stale.
    ++m_drawCount;
}
} // namespace ZORBEL
