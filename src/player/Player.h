#pragma once

#include "core/NonCopyable.h"

namespace ZORBEL
{
// Base of the engine-side receiver of the host's story and draw events. The first player
// constructed in the process is the player the event entry point drives.
class Player : public NonCopyable
{
public:
    Player();
    virtual ~Player();

    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }

    // A function-local static T, constructed on the first call and destroyed at process exit.
    template <typename T> static T& instantiate()
    {
        static T s_object;
        return s_object;
    }

    static Player* s_instance;

protected:
    bool m_playing = false;
    bool m_paused = false;
};
} // namespace ZORBEL
