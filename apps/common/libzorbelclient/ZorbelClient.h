#pragma once

// The host's door into the engine: it resolves the engine's five entry points, starts and shuts
// the engine down, and turns each host call into one event record for zorbel_on_event. Every
// call comes from the host's main thread, which is also the engine's; the story state callback
// arrives on it too, from inside an event call or a frame. One engine at a time.

#include "api/EventRecords.h"
#include "api/ShellServices.h"

#include <cstddef>
#include <cstdint>

extern "C"
{
    // The entry points as the library calls them.
    typedef int (*zorbelGetApiLevelFn)();
    typedef const char* (*zorbelGetVersionFn)();
    typedef bool (*zorbelStartupFn)(const char** arguments);
    typedef void (*zorbelShutdownFn)();
    typedef bool (*zorbelOnEventFn)(uint32_t category, const void* record);

    struct zorbelFuncs_t
    {
        zorbelGetApiLevelFn zorbel_get_api_level;
        zorbelGetVersionFn zorbel_get_version;
        zorbelStartupFn zorbel_startup;
        zorbelShutdownFn zorbel_shutdown;
        zorbelOnEventFn zorbel_on_event;
    };

    // API level of the loaded engine, -1 while none is loaded.
    extern int32_t gCurrentApiLevel;
    // The opened engine library; always null where the engine is linked in.
    extern void* gDlHandleZorbel;
    // All null while unloaded.
    extern zorbelFuncs_t gZorbelFuncs;

    // Writes the engine library's file name: "<directory>/libzorbel_<version>.dynlib", or without
    // "_<version>" for version 0 and without the directory when there is none. At most size - 1
    // characters; the last byte is always NUL.
    void zorbelFormatLibraryName(char* out, size_t size, int32_t version, const char* directory);

    // 1 when the engine started: all five entry points resolved, the API level equals version
    // (0 takes any) and start-up succeeded. 0 while an engine is loaded, and after any failure,
    // which leaves the library unloaded.
    int zorbelLoad(int32_t version, const char* directory, zorbelConfig_t* config);
    // Shuts the engine down when one was started. Harmless when nothing is loaded.
    void zorbelUnload();

    // The event calls return what the engine answers (nonzero: accepted), 0 while unloaded.
    int zorbelStoryPlay(uint64_t lead0, uint64_t lead1, const char* commandLine,
                        zorbelStoryStateCallback_t callback, void* userData);
    int zorbelStoryStop();
    int zorbelWindowReshape(uint32_t lead0, uint32_t lead1, uint32_t width, uint32_t height);
    int zorbelWindowDraw();
    int zorbelTouchBegin(int32_t id, uint64_t time, float x, float y);
    int zorbelTouchMove(int32_t id, uint64_t time, float x, float y);
    int zorbelTouchEnd(int32_t id, uint64_t time, float x, float y);

    // Where the engine is linked in, opening opens nothing (null) and names are looked up in the
    // static table of the five entry points, exactly and case-sensitively.
    void* dllOpen(const char* fileName);
    void dllClose(void* handle);
    void* dllGetProcAddr(void* handle, const char* name);
    // Tests: loads take their entry points from this table instead of the linked engine's while it
    // is set (the table must live until then; null restores the linked engine).
    void zorbelUseEntryTable(const zorbelFuncs_t* table);
}
