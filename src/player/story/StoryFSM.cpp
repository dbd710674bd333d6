/*
 * Moves a story state machine between states by asking the story manager for each state's chunks;
 * a machine starts at its root state.
 */
#include "player/story/StoryFSM.h"

#include "player/story/StoryManager.h"

#include <cstring>

namespace ZORBEL
{
StoryFSM::StoryFSM(const StoryManifest::StateMachine* machine, StoryManager* manager)
    : m_machine(machine), m_current(machine ? machine->root : nullptr), m_manager(manager)
{
}

const char* StoryFSM::getName() const
{
    return m_machine ? m_machine->name.c_str() : "";
}

const char* StoryFSM::getStateName() const
{
    return m_current ? m_current->name.c_str() : "";
}

bool StoryFSM::setState(const char* name)
{
    if (!name || !m_machine || !m_manager)
        return false;
    // Re-entering the current state succeeds without touching downloads or the pause.
    if (m_current && std::strcmp(m_current->name.c_str(), name) == 0)
        return true;
    const StoryManifest::State* state = m_machine->findState(name);
    if (!state)
        return false;
    // download() does nothing for a chunk already started, and isReady() also counts a failed
    // chunk, so a lost chunk does not hold the state back; the loop stops at the first chunk still
    // transferring.
    for (u32 chunk : state->chunkIds)
    {
        m_manager->download(chunk);
        if (!m_manager->isReady(chunk))
        {
            m_manager->pauseStory();
            return false;
        }
    }
    m_manager->resumeStory();
    m_current = state;
    return true;
}

bool StoryFSM::prefetchState(const char* name)
{
    if (!name || !m_machine || !m_manager)
        return false;
    const StoryManifest::State* state = m_machine->findState(name);
    if (!state)
        return false;
    for (u32 chunk : state->chunkIds)
        m_manager->download(chunk);
    return true;
}
} // namespace ZORBEL
