#pragma once

#include "api/EventRecords.h"
#include "player/Player.h"

namespace ZORBEL
{
// Turns the host's story events into a running story and its window-draw events into frames:
// play lets the application parse the command line, re-initialises the engine with its services
// and initialises the application; each draw updates the services, then the application, and
// presents the frame; stop ends the story and the engine's services. Main thread only.
class StoryPlayer : public Player
{
public:
    StoryPlayer();
    // Stops a story still playing.
    ~StoryPlayer() override;

    // Routes a story record by type: play (with its payload), stop, pause, resume. False for a
    // record without a type it knows, for a play without payload, and for a play that fails.
    bool onEvent(const zorbelStoryEvent_t* record);

    // Starts a story with the command line (split at spaces, double quotes removed). True at once
    // while a story plays. On failure nothing of the story is left: no services and no device
    // capabilities.
    bool play(const char* unused, const char* commandLine);
    void stop();
    // Pause and resume the engine (its clock, its services); frames still draw. Both change
    // nothing while no story plays.
    void pause();
    void resume();
    // One frame while playing or paused; always true.
    bool onDraw();
    // Whether a call into the playing story's scripts ran past its time budget. Such a story will
    // not come back: the first time, it reports the error state with the budget's error, as a
    // story that reports one does, and from then on no frame or input reaches its scripts.
    bool hasRunPastBudget();

    // Frames drawn since the process started.
    unsigned getFrameCount() const { return m_frames; }

private:
    // Undoes a play that failed after it had made the device capabilities.
    void abandonPlay(bool engineStarted);

    unsigned m_frames = 0;
    bool m_ranPastBudget = false;
};
} // namespace ZORBEL
