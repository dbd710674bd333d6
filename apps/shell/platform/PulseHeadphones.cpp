/*
 * Keeps an atomic flag saying whether the default sink's active port is headphones or a headset.
 * The constructor creates a threaded main loop and a context, registers state and subscribe
 * callbacks, connects without spawning a server and starts the loop thread. Once the context is
 * ready, onContextState subscribes to sink and server events and calls refresh. refresh asks for
 * server info; its callback looks up the default sink by name, and that callback stores the flag
 * and counts the answer. These callbacks run on the loop's thread while readers call headphones()
 * elsewhere, hence the atomics.
 */
#include "shell/platform/PulseHeadphones.h"

#include <pulse/pulseaudio.h>

namespace ZORBEL
{

struct PulseCallbacks
{
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        auto* self = static_cast<PulseHeadphones*>(data);
        // After the last sink the callback runs once more with eol set; that end call carries no
        // sink.
        if (eol != 0 || !info)
        {
            return;
        }
        const pa_sink_port_info* port = info->active_port;
        const bool headphones = port && (port->type == PA_DEVICE_PORT_TYPE_HEADPHONES ||
                                         port->type == PA_DEVICE_PORT_TYPE_HEADSET);
        self->m_headphones.store(headphones, std::memory_order_relaxed);
        self->m_updates.fetch_add(1, std::memory_order_relaxed);
    }

    static void onServer(pa_context* context, const pa_server_info* info, void* data)
    {
        auto* self = static_cast<PulseHeadphones*>(data);
        // A server without a default sink counts as no headphone output.
        if (!info || !info->default_sink_name)
        {
            self->m_headphones.store(false, std::memory_order_relaxed);
            return;
        }
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context, info->default_sink_name, &onSink, self))
        {
            // This drops only the local reference; the request still completes and calls back.
            pa_operation_unref(op);
        }
    }
};

PulseHeadphones::PulseHeadphones(const std::string& server)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
    {
        // If any setup step fails, the loop is never started, so the flag stays false and updates
        // stays 0.
        return;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "zorbel-shell");
    if (!m_context)
    {
        return;
    }
    pa_context_set_state_callback(m_context, &PulseHeadphones::onContextState, this);
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self)
        { PulseHeadphones::onEvent(context, static_cast<int>(type), index, self); },
        this);
    // Never start a server of its own: without one the answer is simply "no headphones".
    if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
    {
        return;
    }
    pa_threaded_mainloop_start(m_loop);
}

PulseHeadphones::~PulseHeadphones()
{
    if (m_loop)
    {
        // The loop thread stops before the context is disconnected and released, so no callback
        // runs on a context being torn down.
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context)
    {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
    {
        pa_threaded_mainloop_free(m_loop);
    }
}

void PulseHeadphones::onContextState(pa_context* context, void* self)
{
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
    {
        return;
    }
    const auto mask =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
    {
        pa_operation_unref(op);
    }
    static_cast<PulseHeadphones*>(self)->refresh();
}

void PulseHeadphones::onEvent(pa_context*, int, unsigned, void* self)
{
    // A sink changed its port, or the default sink changed: read both again.
    static_cast<PulseHeadphones*>(self)->refresh();
}

void PulseHeadphones::refresh()
{
    if (pa_operation* op = pa_context_get_server_info(m_context, &PulseCallbacks::onServer, this))
    {
        pa_operation_unref(op);
    }
}

} // namespace ZORBEL
