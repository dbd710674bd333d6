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
// Sort key: bits 32-39 the render group (255 for 255 and above), bit 31 blending, bit 30 alpha
// testing, then for opaque batches the material id above the quantised depth (grouped by
// material, front to back), for the others the reversed depth above the material id (back to
// front).
class RenderDispatcher : public NonCopyable
{
public:
    static constexpr u32 INITIAL_COMMAND_BYTES = 128;
    static constexpr u32 RECORD_HEADER_BYTES = 8;

    struct Batch
    {
        u64 key = 0;
        u32 offset = 0; // of the first command in the command buffer
        u32 count = 0;  // of commands
    };

    // A recorder's cursor over the dispatcher's command buffer. start and count describe the run
    // being recorded; submit starts the next run after it.
    struct CommandBuffer
    {
        Buffer* buffer = nullptr;
        u32 start = 0;
        u32 count = 0;

        // Appends a record of the command id with size payload bytes and returns the payload;
        // null when the buffer cannot grow (the command is then not part of the run).
        void* allocCommand(u32 id, u32 size);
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
    // moves past it.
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
    const Buffer& getCommands() const { return m_commands; }

private:
    static u64 getBatchKey(const Batch& batch) { return batch.key; }

    RenderCommandContext m_context;
    TArray<Batch> m_batches;
    TArray<Batch> m_sorted;
    Buffer m_commands;
    // 6 x 2048 counters: kept here, off the stack and out of the frame's allocations.
    std::unique_ptr<RadixSort64> m_radixSort;
    u32 m_groupMin = 0;
    u32 m_groupMax = 0xFFFFFFFFu;
};
} // namespace ZORBEL
