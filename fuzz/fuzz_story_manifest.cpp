// The story manifest reader over untrusted documents: every list read back, every state machine
// walked through its successors, and the invariants the story manager relies on checked.

#include "core/Buffer.h"
#include "player/story/StoryManifest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Buffer buffer;
    if (size)
    {
        void* room = buffer.allocAligned(static_cast<u32>(size), 1);
        if (!room)
            return 0;
        std::memcpy(room, data, size);
    }
    StoryManifest manifest;
    if (!manifest.parse(&buffer))
        return 0;
    for (u32 i = 0; i < manifest.getResourceCount(); ++i)
    {
        const StoryManifest::Resource* resource = manifest.getResourceByIndex(i);
        // Every kept resource lies in a chunk that has an archive.
        if (!resource || !manifest.hasChunk(resource->chunkId))
            std::abort();
    }
    for (u32 i = 0; i < manifest.getFSMCount(); ++i)
    {
        const StoryManifest::StateMachine* machine = manifest.getFSM(i);
        for (const auto& state : machine->owned)
        {
            for (u32 id : state->chunkIds)
            {
                if (!manifest.hasChunk(id))
                    std::abort();
            }
            if (state->successors.count() != state->transitionCount)
                std::abort();
            for (const StoryManifest::State* next : state->successors)
                (void)next->name.length();
        }
        if (machine->root)
            (void)machine->root->name.length();
    }
    return 0;
}
