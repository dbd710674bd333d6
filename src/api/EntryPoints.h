#pragma once

// The engine's client interface: the five entry points a host resolves by name. Every host call
// other than start-up and shut-down arrives as one event record at zorbel_on_event. All of them
// run on the host's main thread.

#include "api/EventRecords.h"

#include <cstdint>

extern "C"
{
    // 1.
    int zorbel_get_api_level();
    // "v1.0b1".
    const char* zorbel_get_version();
    // Creates the engine with the process's touch and sensor adapters; args points at the host's
    // start-up record (zorbelConfig_t), whose first field, the argument text, is kept as the
    // platform's command line (null reads as empty). False, changing nothing, while an engine
    // exists.
    bool zorbel_startup(const char** args);
    // Stops a story still playing, then destroys the engine. Nothing without an engine.
    void zorbel_shutdown();
    // Routes one record by category: 0 touch, 1 and 2 ignored, 3 window, 4 device rotation,
    // 5 story. True when the record was handled. False, with nothing changed, for an unknown
    // category or type, a missing record, any event without an engine, and any event but a
    // story event while the engine is not running or paused.
    bool zorbel_on_event(uint32_t category, const void* record);
}
