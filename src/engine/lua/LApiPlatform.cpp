/*
 * Binds the platform modules: query, calendar, audio, analytics, scheduler, platform and power
 * utilities, device and Wi-Fi. Most of these functions return fixed values or discard their
 * arguments. The audio and analytics ones forward to function pointers in the static shell table
 * s_shell, and each pointer is checked before the call, so an unset one acts as absent. MODULES
 * pairs each Lua module name with its function table and class name, and bindAll registers all of
 * them. zeroPadded turns a number into a fixed-width digit string for convertIntToZeroPaddedInt.
 */
#include "engine/lua/LApiPlatform.h"

#include "engine/lua/LUtil.h"

#include <cmath>
#include <cstdlib>

namespace ZORBEL
{
// The shell table is shared by all calls; every entry is tested for null before use.
LApiPlatform::Shell LApiPlatform::s_shell;

// This is the one accessor the bindings below use to read s_shell.
struct LApiPlatformShellAccess
{
    static const LApiPlatform::Shell& get() { return LApiPlatform::s_shell; }
};

namespace
{
const LApiPlatform::Shell& shell()
{
    return LApiPlatformShellAccess::get();
}

int nothing(lua_State*)
{
    return 0;
}

int zero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

int falseValue(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int trueValue(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

// Reads and drops the argument at the top.
int dropArgument(lua_State* L)
{
    // Clearing the whole stack drops every argument, however many were passed.
    lua_settop(L, 0);
    return 0;
}

void pushZeroFields(lua_State* L, const char* const* names, int count)
{
    // The table is sized for count keys, and each key maps to 0.
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; ++i)
        LUtil::pushKeyValue(L, names[i], 0);
}

int getDate(lua_State* L)
{
    const char* const names[] = {"day", "month", "year", "dayOfWeek"};
    pushZeroFields(L, names, 4);
    return 1;
}

int getClock(lua_State* L)
{
    const char* const names[] = {"hour", "minute", "second"};
    pushZeroFields(L, names, 3);
    return 1;
}

int dateDifference(lua_State* L)
{
    int a = 0;
    int b = 0;
    int c = 0;
    // The three arguments are consumed and the result is always 0.
    LUtil::pop(L, a, b, c);
    return zero(L);
}

int getStreamVolume(lua_State* L)
{
    int stream = 0;
    // The stream argument is read but does not affect the result.
    LUtil::pop(L, stream);
    lua_pushnumber(L, shell().getVolumeLevel ? shell().getVolumeLevel() : 0);
    return 1;
}

int getHeadsetState(lua_State* L)
{
    // The shell's boolean is reported as 1 or 0, and an absent shell reports 0.
    lua_pushnumber(L, shell().getHeadsetState && shell().getHeadsetState() ? 1 : 0);
    return 1;
}

int isMusicActive(lua_State* L)
{
    lua_pushnumber(L, shell().isMusicPlaying && shell().isMusicPlaying() ? 1 : 0);
    return 1;
}

int getUniqueId(lua_State* L)
{
    lua_pushstring(L, "0");
    return 1;
}

// A text argument, or absent when the value at the top is no string (the shell then uses its
// default, or sends nothing). Pops it.
struct OptionalText
{
    String text;
    bool given = false;
    const char* get() const { return given ? text.c_str() : nullptr; }
};

void popOptionalText(lua_State* L, OptionalText& out)
{
    // The text is popped even when it is not a string, so the stack still loses one value; given
    // stays false for a number as well.
    out.given = lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TSTRING;
    LUtil::pop(L, out.text);
}

int setVersionString(lua_State* L)
{
    String text;
    LUtil::pop(L, text);
    if (shell().analyticsSetVersionString)
        shell().analyticsSetVersionString(text.c_str());
    return 0;
}

int getDefaultUID(lua_State* L)
{
    const String uid = shell().analyticsDefaultUid ? shell().analyticsDefaultUid() : String();
    lua_pushstring(L, uid.c_str());
    return 1;
}

int analyticsInitialize(lua_State* L)
{
    OptionalText trackingId;
    popOptionalText(L, trackingId);
    // The result is false when the shell has no initialize function.
    lua_pushboolean(L, shell().analyticsInitialize && shell().analyticsInitialize(trackingId.get()));
    return 1;
}

int analyticsDispatch(lua_State*)
{
    if (shell().analyticsDispatch)
        shell().analyticsDispatch();
    return 0;
}

int sendSessionComplete(lua_State*)
{
    if (shell().analyticsSendSessionComplete)
        shell().analyticsSendSessionComplete();
    return 0;
}

// A value that is no boolean reads as false.
int setEnabled(lua_State* L)
{
    bool enabled = false;
    LUtil::pop(L, enabled);
    // Any further arguments are dropped as well.
    lua_settop(L, 0);
    if (shell().analyticsSetEnabled)
        shell().analyticsSetEnabled(enabled);
    return 0;
}

int setAnonymizeMode(lua_State* L)
{
    bool anonymize = false;
    LUtil::pop(L, anonymize);
    lua_settop(L, 0);
    if (shell().analyticsSetAnonymizeMode)
        shell().analyticsSetAnonymizeMode(anonymize);
    return 0;
}

// The index through floor, as every integer argument is read.
int setCustomDimension(lua_State* L)
{
    int index = 0;
    String value;
    LUtil::pop(L, index, value);
    if (shell().analyticsSetCustomDimension)
        shell().analyticsSetCustomDimension(index, value.c_str());
    return 0;
}

int setCustomMetric(lua_State* L)
{
    int index = 0;
    int value = 0;
    LUtil::pop(L, index, value);
    if (shell().analyticsSetCustomMetric)
        shell().analyticsSetCustomMetric(index, value);
    return 0;
}

int sendView(lua_State* L)
{
    OptionalText name;
    popOptionalText(L, name);
    lua_settop(L, 0);
    if (shell().analyticsSendView)
        shell().analyticsSendView(name.get());
    return 0;
}

int sendEvent(lua_State* L)
{
    String category;
    String action;
    String label;
    int value = 0;
    LUtil::pop(L, category, action, label, value);
    if (shell().analyticsSendEvent)
        shell().analyticsSendEvent(category.c_str(), action.c_str(), label.c_str(), value);
    return 0;
}

int convertIntToZeroPaddedInt(lua_State* L)
{
    int width = 0;
    lua_Number n = 0;
    // The width is on top and popped first; the number is beneath it, and a non-number counts as
    // 0.
    LUtil::pop(L, width);
    if (lua_isnumber(L, -1))
        n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // (7.9, 3) floors to 7 and gives "007"; (-3.2, 3) floors to -4 and gives "004", since the sign
    // is not written.
    const String text = LApiPlatform::zeroPadded(static_cast<i64>(std::floor(n)), width);
    lua_pushstring(L, text.c_str());
    return 1;
}

int one(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

int hundred(lua_State* L)
{
    lua_pushnumber(L, 100);
    return 1;
}

int getLocale(lua_State* L)
{
    lua_pushstring(L, "en");
    return 1;
}

int minusOne(lua_State* L)
{
    lua_pushnumber(L, -1);
    return 1;
}

const luaL_Reg QUERY[] = {{"getPss", &zero}, {nullptr, nullptr}};

const luaL_Reg CALENDAR[] = {
    {"getTimeZone", &zero},      {"getTimeZoneExact", &zero}, {"getDate", &getDate},
    {"getLocalTime", &getClock}, {"getGMTTime", &getClock},   {"getDateDifferenceInDays", &dateDifference},
    {"getWallClockTime", &zero}, {nullptr, nullptr},
};

const luaL_Reg JAVA_AUDIO[] = {
    {"getStreamVolume", &getStreamVolume},
    {"getHeadsetState", &getHeadsetState},
    {"isMicrophoneMute", &zero},
    {"isMusicActive", &isMusicActive},
    {"isSpeakerphoneOn", &falseValue},
    {"getRingerMode", &zero},
    {"getMode", &zero},
    {"requestFocus", &zero},
    {nullptr, nullptr},
};

// These forward to the app shell's analytics; without the shell they read their arguments and
// send nothing.
const luaL_Reg ANALYTICS[] = {
    {"setVersionString", &setVersionString},
    {"getDefaultUID", &getDefaultUID},
    {"initialize", &analyticsInitialize},
    {"dispatch", &analyticsDispatch},
    {"sendSessionComplete", &sendSessionComplete},
    {"setEnabled", &setEnabled},
    {"setAnonymizeMode", &setAnonymizeMode},
    {"setCustomDimension", &setCustomDimension},
    {"setCustomMetric", &setCustomMetric},
    {"sendView", &sendView},
    {"sendEvent", &sendEvent},
    {"markCrash", &nothing},
    {"convertIntToZeroPaddedInt", &convertIntToZeroPaddedInt},
    {nullptr, nullptr},
};

const luaL_Reg SCHEDULER[] = {
    {"schedule", &dropArgument},
    {"requestFrame", &nothing},
    {"cancel", &nothing},
    {nullptr, nullptr},
};

const luaL_Reg PLATFORM_UTILS[] = {
    {"getLocale", &getLocale},  {"isKeyguardLocked", &falseValue},
    {"viewUrl", &dropArgument}, {"collapseNotificationsPanel", &nothing},
    {"vibrate", &dropArgument}, {nullptr, nullptr},
};

const luaL_Reg POWER_UTILS[] = {
    {"getDeviceChargeStatus", &one},
    {"getBatteryLevel", &hundred},
    {"isScreenOn", &trueValue},
    {nullptr, nullptr},
};

const luaL_Reg FERROWE[] = {
    {"getUniqueId", &getUniqueId},
    {"getByeByeDontShowAgainPreference", &falseValue},
    {"restart", &dropArgument},
    {"setOverlayFrame", &dropArgument},
    {"setOverlayAlpha", &dropArgument},
    {"setOverlayTouchable", &dropArgument},
    {"setWindowOrientation", &dropArgument},
    {"setWindowKeepScreenOn", &dropArgument},
    {"setWindowLockOrientation", &dropArgument},
    {"setEnableActivity", &dropArgument},
    {"updateActivityParams", &dropArgument},
    {"exitQuillet", &dropArgument},
    {"showLibrary", &dropArgument},
    {"showNotification", &dropArgument},
    {"showNotificationForPackage", &dropArgument},
    {"cancelNotification", &dropArgument},
    {"setCanPreempt", &dropArgument},
    {"savePreferences", &dropArgument},
    {"showSplashScreen", &dropArgument},
    {"refreshWidget", &dropArgument},
    {"getUserViewedOptOut", &dropArgument},
    {"setWindowVisibility", &dropArgument},
    {nullptr, nullptr},
};

const luaL_Reg WIFI_UTILS[] = {
    {"getWifiState", &minusOne}, {"getAccessPoints", &nothing}, {nullptr, nullptr}};

// Each entry gives the Lua name, its function table and a class name.
const LApiPlatform::Module MODULES[LApiPlatform::MODULE_COUNT] = {
    {"Query", QUERY, "LApiQuery"},
    {"Calendar", CALENDAR, "LApiCalendar"},
    {"JavaAudio", JAVA_AUDIO, "LApiJavaAudio"},
    {"Analytics", ANALYTICS, "LApiAnalytics"},
    {"Scheduler", SCHEDULER, "LApiScheduler"},
    {"PlatformUtils", PLATFORM_UTILS, "LApiPlatformUtils"},
    {"PowerUtils", POWER_UTILS, "LApiPowerUtils"},
    {"Ferrowe", FERROWE, "LApiZorbelRjni"},
    {"WifiUtils", WIFI_UTILS, "LApiWifiUtils"},
};
} // namespace

const LApiPlatform::Module* LApiPlatform::getModules()
{
    return MODULES;
}

void LApiPlatform::bindAll(lua_State* L)
{
    // Every module is bound with "LApi" passed as the last argument.
    for (const Module& module : MODULES)
        LUtil::bindType_(L, module.luaName, module.functions, module.className, "LApi");
}

String LApiPlatform::zeroPadded(i64 n, i32 width)
{
    String text;
    // A width of 0 or less gives an empty string.
    if (width <= 0)
        return text;
    // This takes the magnitude without negating n itself, so the lowest i64 does not overflow. For
    // n = -5, -(n+1) is 4 and adding 1 gives 5.
    u64 magnitude = n < 0 ? static_cast<u64>(-(n + 1)) + 1u : static_cast<u64>(n);
    // At most 20 digits of the number; wider fields are all leading zeros.
    char digits[64];
    // Fields wider than 63 are cut to 63 so the terminator still fits in the buffer.
    const i32 length = width < 63 ? width : 63;
    // Digits are filled from the right. Digits beyond the width are dropped, so 123 at width 2
    // gives "23", and spare places become '0' once the magnitude reaches 0.
    for (i32 i = length - 1; i >= 0; --i)
    {
        digits[i] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    }
    // The buffer is terminated at the field length before being copied into the string.
    digits[length] = '\0';
    text = digits;
    return text;
}
} // namespace ZORBEL
