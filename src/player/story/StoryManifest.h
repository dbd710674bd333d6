#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"

#include <memory>
#include <vector>

namespace ZORBEL
{
class Buffer;

// The story manifest of a streamed story: the chunk archives its files arrive in, every file with
// its size and chunk, and its state machines (named states, each needing a list of chunks, with
// transitions). Read once per story from an XML document; never written.
//
// The document comes from the network, so entries that could never be served are dropped with a
// log line instead of stored: a chunk with an id that is not a number from 0 to (chunks - 1), a
// resource with a size that is not a 32-bit count, a name that climbs out of the story ("..") or a
// chunk no chunk declares, and a state that needs a chunk no chunk declares (entering it would
// otherwise wait for ever).
class StoryManifest : public NonCopyable
{
public:
    struct Chunk
    {
        u32 id = 0;
        String url;
        String hash;
    };

    struct Resource
    {
        String name;
        String hash;
        u32 size = 0;
        u32 chunkId = 0;
    };

    struct State
    {
        String name;
        // One entry per transition leaving this state, in document order (repeats included).
        // Kept as data: a state change may go to any state and does not consult them.
        TArray<const State*> successors;
        u32 transitionCount = 0;
        // The chunks the state needs, in document order.
        TArray<u32> chunkIds;
    };

    struct StateMachine : public NonCopyable
    {
        String name;
        // Null when "Root" names no state of the machine.
        const State* root = nullptr;
        // hashstr(state name) to the state; a later state of the same name wins.
        THashTable<State*> states{THashTable<State*>::DEFAULT_BUCKETS};
        std::vector<std::unique_ptr<State>> owned;

        const State* findState(const char* stateName) const;
        State* findState(const char* stateName);
    };

    StoryManifest() = default;
    ~StoryManifest() { clear(); }

    // Parses a whole document, replacing what an earlier parse stored. False on an XML error, with
    // nothing stored. A document without "StoryManifest" or without one of its lists parses, with
    // the missing lists empty.
    bool parse(const Buffer* buffer);
    bool parse(const char* text, u32 length);
    bool isParsed() const { return m_parsed; }

    u32 getResourceCount() const { return m_resources.count(); }
    // Null when index is not below the count.
    const Resource* getResourceByIndex(u32 index) const;
    const Resource* getResourceByName(const char* name) const;

    u32 getChunkCount() const { return m_chunks.count(); }
    // Through the chunk index: of two chunks with one id, the later. Null for an unknown id.
    const Chunk* getChunkById(u32 id) const;
    // A chunk with this id exists and its id lies below the chunk count, so an archive record
    // stands for it.
    bool hasChunk(u32 id) const { return id < getChunkCount() && getChunkById(id) != nullptr; }

    u32 getFSMCount() const { return static_cast<u32>(m_machines.size()); }
    // Null when index is not below the count.
    const StateMachine* getFSM(u32 index) const;

    // Drops every record and empties both indexes.
    void clear();

private:
    bool m_parsed = false;
    TArray<Resource> m_resources;
    TArray<Chunk> m_chunks;
    std::vector<std::unique_ptr<StateMachine>> m_machines;
    // hashstr(resource name) to its position, and chunk id to its position; later entries win.
    THashTable<u32> m_resourceIndex{THashTable<u32>::DEFAULT_BUCKETS};
    THashTable<u32> m_chunkIndex{THashTable<u32>::DEFAULT_BUCKETS};
};
} // namespace ZORBEL
