#pragma once

#include "core/Buffer.h"
#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/render/RadixSort64.h"
#include "engine/render/RenderCommands.h"

#include <memory>
#include <new>

namespace ZORBEL
{
class LightParameters;
class Material;
class RenderDevice;

// Keeps a frame's draw batches: runs of render commands in one shared buffer, each submitted
// with a 64-bit sort key. draw() sorts the batches by key (stable, so equal keys keep their
// submission order) and executes their commands against the device. Recording and execution
// both happen on the main thread within one scene render.
//
// Sort key (the SortKey fields below): the render group (255 for 255 and above), blending, alpha
// testing, then for opaque batches the material id above the quantised depth (grouped by
// material, front to back), for the others the reversed depth above the material id (back to
// front).
class RenderDispatcher : public NonCopyable
{
public:
    static constexpr u32 INITIAL_COMMAND_BYTES = 128;
    static constexpr u32 RECORD_HEADER_BYTES = 8;

    // The fields of a sort key, lowest first. ORDER_LOW and ORDER_HIGH hold depth and material id
    // in the order the batch's blending asks for; UNUSED stays zero.
    struct SortKey
    {
        static constexpr u32 ORDER_BITS = 15;
        static constexpr u32 ORDER_LOW_SHIFT = 0;
        static constexpr u32 ORDER_HIGH_SHIFT = ORDER_LOW_SHIFT + ORDER_BITS;
        static constexpr u32 ALPHA_TEST_SHIFT = ORDER_HIGH_SHIFT + ORDER_BITS;
        static constexpr u32 BLEND_SHIFT = ALPHA_TEST_SHIFT + 1;
        static constexpr u32 GROUP_SHIFT = BLEND_SHIFT + 1;
        static constexpr u32 GROUP_BITS = 8;
        static constexpr u32 UNUSED_SHIFT = GROUP_SHIFT + GROUP_BITS;
        static constexpr u32 UNUSED_BITS = 64 - UNUSED_SHIFT;

        // Largest value of each field.
        static constexpr u64 ORDER_MAX = (u64(1) << ORDER_BITS) - 1;
        static constexpr u64 GROUP_MAX = (u64(1) << GROUP_BITS) - 1;
        // Each field in place.
        static constexpr u64 ORDER_LOW_MASK = ORDER_MAX << ORDER_LOW_SHIFT;
        static constexpr u64 ORDER_HIGH_MASK = ORDER_MAX << ORDER_HIGH_SHIFT;
        static constexpr u64 ALPHA_TEST_MASK = u64(1) << ALPHA_TEST_SHIFT;
        static constexpr u64 BLEND_MASK = u64(1) << BLEND_SHIFT;
        static constexpr u64 GROUP_MASK = GROUP_MAX << GROUP_SHIFT;
        static constexpr u64 UNUSED_MASK = ~u64(0) << UNUSED_SHIFT;

        static constexpr u32 getGroup(u64 key) { return u32((key & GROUP_MASK) >> GROUP_SHIFT); }
    };

    struct Batch
    {
        u64 key = 0;
        u32 offset = 0; // of the first command in the command buffer
        u32 count = 0;  // of commands
    };

    // A recorder's cursor over the dispatcher's command buffer. start and count describe the run
    // being recorded; submit starts the next run after it.
    //
    // draw() empties the buffer, so a cursor taken before a draw no longer points into it: one
    // that has recorded nothing yet moves to the buffer's end at its next command, one holding
    // commands refuses more and its run is dropped by submit, with a log line.
    struct CommandBuffer
    {
        Buffer* buffer = nullptr;
        u32 start = 0;
        u32 count = 0;
        // The dispatcher's draw count, and its value when this run began.
        const u32* drawCount = nullptr;
        u32 startDrawCount = 0;

        // Appends a record of the command id with size payload bytes and returns the payload;
        // null when the buffer cannot grow or the run's start was emptied by a draw (the command
        // is then not part of the run).
        void* allocCommand(u32 id, u32 size);
        // The buffer was emptied by a draw since the run began.
        bool isStale() const { return drawCount && *drawCount != startDrawCount; }
        // Appends a default payload of the state class, for the caller to fill in.
        template <typename State> State* add()
        {
            void* payload = allocCommand(State::ID, sizeof(State));
            return payload ? new (payload) State() : nullptr;
        }
    };

    explicit RenderDispatcher(RenderDevice* device);
    ~RenderDispatcher();

    // A cursor at the end of the command buffer.
    CommandBuffer beginCommands();

    static u64 makeSortKey(u32 group, bool blend, bool alphaTest, f32 depth, u32 materialId);
    // Group and id from the material, blending and alpha testing from its technique's render
    // state (neither when its effect is not loaded).
    static u64 makeSortKey(Material* material, f32 depth);
    static u64 makeSortKey(u32 group, Material* material, f32 depth);

    // Keeps the run as a batch when its render group passes the filter; either way the cursor
    // moves past it. A run whose start a draw emptied is dropped with a log line.
    void submit(u64 key, CommandBuffer& commands);
    // Only batches of groups min ... max are kept (default: all).
    void setRenderGroupFilter(u32 min, u32 max);

    // Sorts and executes everything submitted since the last draw, then forgets it, keeping the
    // storage for the next frame.
    void draw();

    // Executes one command. False only for a shader command that could set no program.
    bool dispatchCommand(int id, const u8* payload) const;

    // The lights lit shaders receive; not owned.
    void setLights(const LightParameters* lights) { m_context.lights = lights; }
    RenderDevice* getDevice() const { return m_context.device; }
    u32 getBatchCount() const { return m_batches.count(); }
    // How many times draw() has emptied the command buffer.
    u32 getDrawCount() const { return m_drawCount; }
    const Buffer& getCommands() const { return m_commands; }

private:
    static u64 getBatchKey(const Batch& batch) { return batch.key; }

    RenderCommandContext m_context;
    TArray<Batch> m_batches;
    TArray<Batch> m_sorted;
    Buffer m_commands;
    // 6 x 2048 counters: kept here, off the stack and out of the frame's allocations.
    std::unique_ptr<RadixSort64> m_radixSort;
    u32 m_drawCount = 0;
    u32 m_groupMin = 0;
    u32 m_groupMax = 0xFFFFFFFFu;
};
} // namespace ZORBEL
