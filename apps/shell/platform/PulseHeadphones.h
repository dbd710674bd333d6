#pragma once

// Whether headphones are the output: the default sink's active port type, from a PulseAudio (or
// PipeWire) server through libpulse's threaded main loop, subscribed to sink and server changes
// so the flag stays current. Without a server the flag stays false.

#include <atomic>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;

namespace ZORBEL
{

class PulseHeadphones
{
public:
    // server: a server address, or empty for the default one.
    explicit PulseHeadphones(const std::string& server = std::string());
    ~PulseHeadphones();
    PulseHeadphones(const PulseHeadphones&) = delete;
    PulseHeadphones& operator=(const PulseHeadphones&) = delete;

    bool headphones() const { return m_headphones.load(std::memory_order_relaxed); }
    // How many sink answers arrived; tests wait on it.
    unsigned updates() const { return m_updates.load(std::memory_order_relaxed); }

private:
    static void onContextState(pa_context* context, void* self);
    static void onEvent(pa_context* context, int type, unsigned index, void* self);
    void refresh();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::atomic<bool> m_headphones{false};
    std::atomic<unsigned> m_updates{0};

    friend struct PulseCallbacks;
};

} // namespace ZORBEL
