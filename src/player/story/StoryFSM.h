#pragma once

#include "player/story/StoryManifest.h"

namespace ZORBEL
{
class StoryManager;

// One of the story's state machines as it runs: the manifest's machine and its current state. A
// state is entered only once every chunk it needs is mounted (or has failed); until then the
// story stays paused. Any state of the machine may be entered: the manifest's transitions are
// not consulted. Main thread only.
class StoryFSM
{
public:
    StoryFSM() = default;
    // The machine and the manager belong to the story manager, which outlives its machines.
    StoryFSM(const StoryManifest::StateMachine* machine, StoryManager* manager);

    const char* getName() const;
    // The current state; null when the machine's root names no state and none was entered.
    const StoryManifest::State* getState() const { return m_current; }
    // The current state's name, empty without one.
    const char* getStateName() const;

    // True when the state is current (at once, for the current state). False, leaving the
    // current state, when the machine has no such state or when one of its chunks is not ready:
    // that starts its transfers and pauses the story until they end.
    bool setState(const char* name);
    // Starts the state's chunk transfers without waiting or pausing; false for an unknown state.
    bool prefetchState(const char* name);

private:
    const StoryManifest::StateMachine* m_machine = nullptr;
    const StoryManifest::State* m_current = nullptr;
    StoryManager* m_manager = nullptr;
};
} // namespace ZORBEL
