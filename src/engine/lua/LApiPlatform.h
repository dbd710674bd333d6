#pragma once

#include "core/String.h"
#include "core/Types.h"

struct lua_State;
struct luaL_Reg;

namespace ZORBEL
{
// The platform compatibility modules (Query, Calendar, JavaAudio, Analytics, Scheduler,
// PlatformUtils, PowerUtils, Ferrowe, WifiUtils): kept so that scripts written for other
// platforms run unchanged. Most answer fixed values; JavaAudio and Analytics ask the app shell,
// which answers as a device without one until the shell registers itself.
class LApiPlatform
{
public:
    // What the app shell answers; the defaults are those of a device without the shell.
    struct Shell
    {
        i32 (*getVolumeLevel)() = nullptr;
        bool (*getHeadsetState)() = nullptr;
        bool (*isMusicPlaying)() = nullptr;
        bool (*analyticsInitialize)(const char* trackingId) = nullptr;
        String (*analyticsDefaultUid)() = nullptr;
        void (*analyticsSetVersionString)(const char* version) = nullptr;
        void (*analyticsDispatch)() = nullptr;
        void (*analyticsSendSessionComplete)() = nullptr;
        void (*analyticsSetEnabled)(bool enabled) = nullptr;
        void (*analyticsSetAnonymizeMode)(bool anonymize) = nullptr;
        void (*analyticsSetCustomDimension)(i32 index, const char* value) = nullptr;
        void (*analyticsSetCustomMetric)(i32 index, i32 value) = nullptr;
        // A null name (the script gave no text) sends nothing.
        void (*analyticsSendView)(const char* name) = nullptr;
        void (*analyticsSendEvent)(const char* category, const char* action, const char* label,
                                   i32 value) = nullptr;
    };
    static void setShell(const Shell& shell) { s_shell = shell; }

    struct Module
    {
        const char* luaName;
        const luaL_Reg* functions;
        const char* className;
    };
    static constexpr u32 MODULE_COUNT = 9;
    // In binding order.
    static const Module* getModules();
    // Binds the nine module tables (parent "LApi") into the state.
    static void bindAll(lua_State* L);

    // The last width digits of n, zero-padded; "" for a width of 0 or less. A negative n gives
    // the digits of its magnitude.
    static String zeroPadded(i64 n, i32 width);

private:
    static Shell s_shell;
    friend struct LApiPlatformShellAccess;
};
} // namespace ZORBEL
