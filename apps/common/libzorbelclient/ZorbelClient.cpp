/*
 * Loads the engine and keeps its entry points in gZorbelFuncs. zorbelLoad formats a library name,
 * opens it, looks up five functions, checks the API level, starts the engine and records the level
 * in gCurrentApiLevel, whose -1 means nothing is loaded. Every failure after the lookup goes
 * through zorbelUnload, which shuts the engine down only when it was started and clears the table
 * and the handle.
 */
#include "libzorbelclient/ZorbelClient.h"

#include <cstdio>

extern "C"
{
    int32_t gCurrentApiLevel = -1;
    void* gDlHandleZorbel = nullptr;
    zorbelFuncs_t gZorbelFuncs = {};

    // Version 3 with directory "lib" gives "lib/libzorbel_3.dynlib"; version 0 with no directory
    // gives "libzorbel.dynlib". A name too long for size is cut short and still ends in a
    // terminator.
    void zorbelFormatLibraryName(char* out, size_t size, int32_t version, const char* directory)
    {
        if (!out || size == 0)
            return;
        const char* dir = directory ? directory : "";
        const char* separator = directory ? "/" : "";
        if (version != 0)
            std::snprintf(out, size, "%s%s%s_%i.%s", dir, separator, "libzorbel", static_cast<int>(version),
                          "dynlib");
        else
            std::snprintf(out, size, "%s%s%s.%s", dir, separator, "libzorbel", "dynlib");
        out[size - 1] = '\0';
    }

    int zorbelLoad(int32_t version, const char* directory, zorbelConfig_t* config)
    {
        // A second load while one is active returns 0 and leaves the loaded engine in place.
        if (gCurrentApiLevel != -1)
            return 0;
        char name[1024];
        zorbelFormatLibraryName(name, sizeof(name), version, directory);
        // The handle may be null; the lookups below still work, as dllGetProcAddr ignores it.
        gDlHandleZorbel = dllOpen(name);
        gZorbelFuncs.zorbel_get_api_level =
            reinterpret_cast<zorbelGetApiLevelFn>(dllGetProcAddr(gDlHandleZorbel, "zorbel_get_api_level"));
        gZorbelFuncs.zorbel_get_version =
            reinterpret_cast<zorbelGetVersionFn>(dllGetProcAddr(gDlHandleZorbel, "zorbel_get_version"));
        gZorbelFuncs.zorbel_startup =
            reinterpret_cast<zorbelStartupFn>(dllGetProcAddr(gDlHandleZorbel, "zorbel_startup"));
        gZorbelFuncs.zorbel_shutdown =
            reinterpret_cast<zorbelShutdownFn>(dllGetProcAddr(gDlHandleZorbel, "zorbel_shutdown"));
        gZorbelFuncs.zorbel_on_event =
            reinterpret_cast<zorbelOnEventFn>(dllGetProcAddr(gDlHandleZorbel, "zorbel_on_event"));
        if (!gZorbelFuncs.zorbel_get_api_level || !gZorbelFuncs.zorbel_get_version ||
            !gZorbelFuncs.zorbel_startup || !gZorbelFuncs.zorbel_shutdown || !gZorbelFuncs.zorbel_on_event)
        {
            // No half-filled table stays behind: the other calls check these pointers.
            zorbelUnload();
            return 0;
        }
        // Version 0 accepts any API level.
        if (version != 0 && gZorbelFuncs.zorbel_get_api_level() != version)
        {
            zorbelUnload();
            return 0;
        }
        // The engine reads only the record's first field, the argument text.
        if (!gZorbelFuncs.zorbel_startup(config ? &config->arguments : nullptr))
        {
            zorbelUnload();
            return 0;
        }
        // Set only after startup succeeded, which is what lets zorbelUnload call shutdown.
        gCurrentApiLevel = gZorbelFuncs.zorbel_get_api_level();
        return 1;
    }

    void zorbelUnload()
    {
        // The engine's shut-down runs only for an engine that was started.
        if (gCurrentApiLevel != -1)
        {
            gZorbelFuncs.zorbel_shutdown();
            gCurrentApiLevel = -1;
        }
        gZorbelFuncs = {};
        if (gDlHandleZorbel)
        {
            dllClose(gDlHandleZorbel);
            gDlHandleZorbel = nullptr;
        }
    }
}
