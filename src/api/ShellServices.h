#pragma once

// What the application shell answers to story scripts: the audio state (JavaAudio) and the
// analytics calls (Analytics). The shell hands the engine one record of plain C function
// pointers; a null pointer answers as a device without the shell (0, "", false, nothing sent).
// The record belongs to the shell, not to one engine: it stays set across engine loads and
// unloads until the shell hands another one or null. Every call arrives on the host's main
// thread, from inside a frame or an event call.

#include <cstddef>
#include <cstdint>

extern "C"
{
    struct zorbelShellServices_t
    {
        // 0 to 10.
        int32_t (*getVolumeLevel)(void);
        // Nonzero with headphones.
        int32_t (*getHeadsetState)(void);
        // Nonzero while a music player is not stopped.
        int32_t (*isMusicPlaying)(void);
        // trackingId null: the shell's default id. Nonzero when analytics is set up.
        int32_t (*analyticsInitialize)(const char* trackingId);
        // Writes the default tracking id, at most size - 1 bytes and a NUL, and returns its whole
        // length; a caller whose buffer was too small asks again with a larger one.
        size_t (*analyticsGetDefaultUID)(char* buffer, size_t size);
        void (*analyticsSetVersionString)(const char* version);
        void (*analyticsDispatch)(void);
        void (*analyticsSendSessionComplete)(void);
        void (*analyticsSetEnabled)(int32_t enabled);
        void (*analyticsSetAnonymizeMode)(int32_t anonymize);
        void (*analyticsSetCustomDimension)(int32_t index, const char* value);
        void (*analyticsSetCustomMetric)(int32_t index, int32_t value);
        // name null: nothing is sent.
        void (*analyticsSendView)(const char* name);
        void (*analyticsSendEvent)(const char* category, const char* action, const char* label,
                                   int32_t value);
    };

    // Copies the record (null clears every service). Main thread only.
    void zorbelSetShellServices(const zorbelShellServices_t* services);
}

static_assert(sizeof(void*) == 8, "the shell record carries 64-bit pointers");
static_assert(sizeof(zorbelShellServices_t) == 14 * 8 &&
                  offsetof(zorbelShellServices_t, analyticsInitialize) == 24 &&
                  offsetof(zorbelShellServices_t, analyticsGetDefaultUID) == 32 &&
                  offsetof(zorbelShellServices_t, analyticsSetVersionString) == 40 &&
                  offsetof(zorbelShellServices_t, analyticsSetEnabled) == 64 &&
                  offsetof(zorbelShellServices_t, analyticsSendView) == 96 &&
                  offsetof(zorbelShellServices_t, analyticsSendEvent) == 104,
              "shell record layout");
