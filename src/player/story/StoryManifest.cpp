/*
 * Reads a story manifest XML document into chunk, resource and state machine records, dropping
 * entries that could never be served. parse works in a fixed order. It counts the Chunk elements
 * and stores the chunks whose ids lie below that count. It then stores resources, which need the
 * chunk records for hasChunk, and builds each state machine, its states before its transitions.
 * Lookups go through hash tables, keyed by hashstr of a name or by chunk id, that hold positions
 * into the record arrays.
 */
#include "player/story/StoryManifest.h"

#include "core/Buffer.h"
#include "core/Log.h"
#include "player/story/XmlNumber.h"

#include <tinyxml2.h>

#include <cstring>

namespace ZORBEL
{
namespace
{
// The attribute's text, or "" when the element lacks it, so callers can hand the result straight
// to String or to the number parser.
const char* attribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Text of the first child element with that name; "" when there is no such child or the child
// holds no text.
const char* childText(const tinyxml2::XMLElement* element, const char* name)
{
    const tinyxml2::XMLElement* child = element->FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// First item element inside the parent's first list element; null when the parent, list or item is
// absent, so a loop started from it runs zero times.
const tinyxml2::XMLElement* firstOf(const tinyxml2::XMLElement* parent, const char* list, const char* item)
{
    const tinyxml2::XMLElement* element = parent ? parent->FirstChildElement(list) : nullptr;
    return element ? element->FirstChildElement(item) : nullptr;
}

// True when one of the path's segments is "..": such a name could only serve a file outside the
// story.
bool climbsOut(const char* path)
{
    // Walks the segments between '/' or '\\' characters: "a/../b" gives "a", ".." (length 2, both
    // dots, true) and "b"; "..." and "..x" have length 3 and pass, and "//" or a trailing slash
    // gives an empty segment.
    const char* segment = path;
    for (;;)
    {
        const char* end = std::strpbrk(segment, "/\\");
        const size_t length = end ? static_cast<size_t>(end - segment) : std::strlen(segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
            return true;
        if (!end)
            return false;
        segment = end + 1;
    }
}
} // namespace

StoryManifest::State* StoryManifest::StateMachine::findState(const char* stateName)
{
    State* state = nullptr;
    // A null name is looked up as "", so it finds only a state whose name is empty.
    return states.find(hashstr(stateName ? stateName : ""), &state) ? state : nullptr;
}

const StoryManifest::State* StoryManifest::StateMachine::findState(const char* stateName) const
{
    State* state = nullptr;
    return states.find(hashstr(stateName ? stateName : ""), &state) ? state : nullptr;
}

bool StoryManifest::parse(const Buffer* buffer)
{
    // A null buffer fails without touching the stored records.
    if (!buffer)
        return false;
    return parse(reinterpret_cast<const char*>(buffer->data()), buffer->size());
}

bool StoryManifest::parse(const char* text, u32 length)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!text || document.Parse(text, length) != tinyxml2::XML_SUCCESS)
    {
        Log::error("StoryManifest: the document does not parse (%s)", text ? document.ErrorStr() : "no text");
        return false;
    }
    // Earlier records are dropped only after the document has parsed, so an XML error returns
    // before anything stored is changed.
    clear();
    // root is null when the document has no StoryManifest element; firstOf then finds no lists and
    // the parse succeeds with every list empty.
    const tinyxml2::XMLElement* root = document.FirstChildElement("StoryManifest");

    // Chunk ids number the archives 0 to (count - 1); the count is known only after a first pass.
    u32 chunkElements = 0;
    for (const tinyxml2::XMLElement* e = firstOf(root, "Chunks", "Chunk"); e;
         e = e->NextSiblingElement("Chunk"))
        ++chunkElements;
    for (const tinyxml2::XMLElement* e = firstOf(root, "Chunks", "Chunk"); e;
         e = e->NextSiblingElement("Chunk"))
    {
        Chunk chunk;
        // With three Chunk elements, ids 0, 1 and 2 are kept and "3" is refused. Two elements may
        // carry one id; the index then points at the later one.
        if (!parseXmlCount(attribute(e, "ID"), &chunk.id) || chunk.id >= chunkElements)
        {
            Log::warning("StoryManifest: chunk id \"%s\" is not a number from 0 to %u; chunk skipped",
                         attribute(e, "ID"), chunkElements - 1);
            continue;
        }
        chunk.url = attribute(e, "URL");
        chunk.hash = attribute(e, "Hash");
        // The index gets the position the record is about to take, so the index and the array stay
        // in step.
        m_chunkIndex.insert(chunk.id, m_chunks.count());
        m_chunks.pushBack(chunk);
    }

    // Sized once for every resource element, rather than grown by doubling, and with about one
    // index bucket per resource so that a large story's lookups stay short.
    u32 resourceElements = 0;
    for (const tinyxml2::XMLElement* e = firstOf(root, "Resources", "Resource"); e;
         e = e->NextSiblingElement("Resource"))
        ++resourceElements;
    const u32 kept = m_resources.count();
    m_resources.reserve(kept + resourceElements, true);
    // The count goes back to kept after the reserve, so the reserved slots lie beyond the count
    // until a resource fills one.
    m_resources.setCount(kept);
    // A story with more resources than the default bucket count rebuilds the name index with one
    // bucket per resource.
    if (resourceElements > THashTable<u32>::DEFAULT_BUCKETS)
    {
        m_resourceIndex.deallocate();
        m_resourceIndex.init(resourceElements);
    }
    for (const tinyxml2::XMLElement* e = firstOf(root, "Resources", "Resource"); e;
         e = e->NextSiblingElement("Resource"))
    {
        // Filled in the next reserved slot, so that the texts are copied once; the slot counts
        // only once the resource is kept. Without a reserved slot (allocation failed) a local
        // record is filled and appended.
        const u32 slot = m_resources.count();
        Resource spare;
        // Example with three elements where the second is skipped: the first fills slot 0 and the
        // count becomes 1; the second writes slot 1 but is skipped; the third overwrites slot 1
        // and the count becomes 2.
        Resource& resource = slot < m_resources.capacity() ? m_resources.data()[slot] : spare;
        resource.name = attribute(e, "Name");
        resource.hash = attribute(e, "Hash");
        const char* chunkText = childText(e, "ChunkID");
        // The checks run size, then chunk, then name; the first one that fails skips the resource.
        if (!parseXmlCount(attribute(e, "SizeInBytes"), &resource.size))
        {
            Log::warning("StoryManifest: \"%s\" has the size \"%s\"; resource skipped", resource.name.c_str(),
                         attribute(e, "SizeInBytes"));
            continue;
        }
        // hasChunk reads the chunk records, so the chunk pass has to run before this one.
        if (!parseXmlCount(chunkText, &resource.chunkId) || !hasChunk(resource.chunkId))
        {
            Log::warning(
                "StoryManifest: \"%s\" is in chunk \"%s\", which no chunk declares; resource skipped",
                resource.name.c_str(), chunkText);
            continue;
        }
        if (!resource.name.hasText() || climbsOut(resource.name.c_str()))
        {
            Log::warning(
                "StoryManifest: the resource name \"%s\" is empty or leaves the story; resource skipped",
                resource.name.c_str());
            continue;
        }
        // On both paths the slot is the resource's final position, because pushBack appends at
        // index count, which equals slot.
        m_resourceIndex.insert(hashstr(resource.name.c_str()), slot);
        if (&resource == &spare)
            m_resources.pushBack(spare);
        else
            m_resources.setCount(slot + 1);
    }

    for (const tinyxml2::XMLElement* e = firstOf(root, "StateMachines", "StateMachine"); e;
         e = e->NextSiblingElement("StateMachine"))
    {
        auto machine = std::make_unique<StateMachine>();
        machine->name = attribute(e, "Name");
        // States first, so that a transition may name any state of its machine.
        for (const tinyxml2::XMLElement* s = firstOf(e, "States", "State"); s;
             s = s->NextSiblingElement("State"))
        {
            auto state = std::make_unique<State>();
            state->name = attribute(s, "Name");
            bool servable = true;
            // A state is refused whole on its first bad ChunkID. A state with no ChunkID elements
            // needs no chunk and is kept.
            for (const tinyxml2::XMLElement* c = s->FirstChildElement("ChunkID"); c;
                 c = c->NextSiblingElement("ChunkID"))
            {
                u32 id = 0;
                if (!parseXmlCount(c->GetText(), &id) || !hasChunk(id))
                {
                    Log::warning(
                        "StoryManifest: state \"%s\" of \"%s\" needs chunk \"%s\", which no chunk declares; "
                        "state refused",
                        state->name.c_str(), machine->name.c_str(), c->GetText() ? c->GetText() : "");
                    servable = false;
                    break;
                }
                state->chunkIds.pushBack(id);
            }
            // At continue the refused state's unique_ptr frees it, so nothing refers to it.
            if (!servable)
                continue;
            // A later state with the same name replaces the earlier one in the table. Both stay in
            // owned, so every pointer stays valid while the machine lives.
            machine->states.insert(hashstr(state->name.c_str()), state.get());
            machine->owned.push_back(std::move(state));
        }
        for (const tinyxml2::XMLElement* t = firstOf(e, "Transitions", "Transition"); t;
             t = t->NextSiblingElement("Transition"))
        {
            // A transition that names an unknown or refused state is dropped.
            State* from = machine->findState(attribute(t, "From"));
            const State* to = machine->findState(attribute(t, "To"));
            if (!from || !to)
                continue;
            from->successors.pushBack(to);
            // Raised only together with the push above, so it equals the length of successors.
            ++from->transitionCount;
        }
        // Null when Root names no kept state of this machine.
        machine->root = machine->findState(attribute(e, "Root"));
        m_machines.push_back(std::move(machine));
    }

    m_parsed = true;
    return true;
}

const StoryManifest::Resource* StoryManifest::getResourceByIndex(u32 index) const
{
    return index < m_resources.count() ? &m_resources[index] : nullptr;
}

const StoryManifest::Resource* StoryManifest::getResourceByName(const char* name) const
{
    u32 index = 0;
    return m_resourceIndex.find(hashstr(name ? name : ""), &index) ? getResourceByIndex(index) : nullptr;
}

const StoryManifest::Chunk* StoryManifest::getChunkById(u32 id) const
{
    u32 index = 0;
    // A record is returned only when the id is in the index and its position lies inside the
    // array.
    return m_chunkIndex.find(id, &index) && index < m_chunks.count() ? &m_chunks[index] : nullptr;
}

const StoryManifest::StateMachine* StoryManifest::getFSM(u32 index) const
{
    return index < m_machines.size() ? m_machines[index].get() : nullptr;
}

void StoryManifest::clear()
{
    m_resources.deallocate();
    m_chunks.deallocate();
    m_machines.clear();
    m_resourceIndex.clear();
    m_chunkIndex.clear();
    // isParsed reports false until the next parse succeeds.
    m_parsed = false;
}
} // namespace ZORBEL
