#pragma once

// How --install of the desktop host and of the application shell gives up a download that stops
// sending: every step the story provider reports (new bytes, a state) must come within the
// timeout, however long the whole download takes. It is a timer of a run loop, so that the host,
// which blocks on the main loop, and the shell, whose Qt loop pumps it, watch alike.

#include "core/NonCopyable.h"
#include "libbackend/base/RunLoop.h"

#include <functional>
#include <string>

namespace ZORBEL
{

class ProgressWatch : public NonCopyable
{
public:
    // onStalled (may be empty) runs on loop's thread once, when a started watch heard no step
    // within timeoutSeconds. The watch is used on that thread only.
    ProgressWatch(RunLoop& loop, double timeoutSeconds, std::function<void()> onStalled = {});
    ~ProgressWatch();

    // Starts watching: the first step must come within the timeout.
    void start();
    // A step arrived: the next must come within the timeout. Nothing unless watching.
    void step();
    // The download ended; a stalled watch stays stalled.
    void stop();

    bool watching() const { return m_timer != 0; }
    bool stalled() const { return m_stalled; }

    // For a caller that blocks (the host): runs the loop until done() or the watch stalls.
    // Returns done()'s last answer.
    bool runUntil(const std::function<bool()>& done);

    // Why it gave up, as both programs print it: "no progress within 5 seconds".
    std::string failure() const;

private:
    void arm();

    RunLoop& m_loop;
    double m_timeoutSeconds;
    std::function<void()> m_onStalled;
    RunLoop::TimerId m_timer = 0;
    bool m_stalled = false;
};

} // namespace ZORBEL
