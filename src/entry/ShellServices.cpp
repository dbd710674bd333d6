/*
 * Keeps the shell's table of service callbacks for the whole process and exposes it to the
 * platform Lua API. zorbelSetShellServices copies the given table, or an empty one on null, and
 * then builds an LApiPlatform::Shell. In that Shell, each entry is a local forwarder when the
 * shell supplied the matching function, and null when it did not. The forwarders call through the
 * stored copy, turning the C side's nonzero ints into bool and bool into 1 or 0. Each call
 * replaces both the stored table and the Shell.
 */
#include "api/ShellServices.h"

#include "core/String.h"
#include "engine/lua/LApiPlatform.h"

#include <vector>

namespace
{
using ZORBEL::i32;
using ZORBEL::LApiPlatform;
using ZORBEL::String;

// The shell's record, kept for the process: engines come and go, the shell stays.
zorbelShellServices_t s_services{};

i32 volumeLevel()
{
    return s_services.getVolumeLevel();
}

bool headsetState()
{
    // Any nonzero value counts as true, not just 1.
    return s_services.getHeadsetState() != 0;
}

bool musicPlaying()
{
    return s_services.isMusicPlaying() != 0;
}

bool analyticsInitialize(const char* trackingId)
{
    return s_services.analyticsInitialize(trackingId) != 0;
}

String defaultUid()
{
    char small[128];
    // The call's return is taken as the id's full length. For example, 200 is not below 128, so a
    // second call fills a 201-byte buffer.
    const size_t length = s_services.analyticsGetDefaultUID(small, sizeof small);
    if (length < sizeof small)
        return String(small);
    std::vector<char> large(length + 1);
    s_services.analyticsGetDefaultUID(large.data(), large.size());
    // An id that grew between the two calls is cut at the buffer.
    large.back() = '\0';
    return String(large.data());
}

void setVersionString(const char* version)
{
    s_services.analyticsSetVersionString(version);
}

void dispatch()
{
    s_services.analyticsDispatch();
}

void sendSessionComplete()
{
    s_services.analyticsSendSessionComplete();
}

void setEnabled(bool enabled)
{
    s_services.analyticsSetEnabled(enabled ? 1 : 0);
}

void setAnonymizeMode(bool anonymize)
{
    s_services.analyticsSetAnonymizeMode(anonymize ? 1 : 0);
}

void setCustomDimension(i32 index, const char* value)
{
    s_services.analyticsSetCustomDimension(index, value);
}

void setCustomMetric(i32 index, i32 value)
{
    s_services.analyticsSetCustomMetric(index, value);
}

void sendView(const char* name)
{
    s_services.analyticsSendView(name);
}

void sendEvent(const char* category, const char* action, const char* label, i32 value)
{
    s_services.analyticsSendEvent(category, action, label, value);
}

// The engine's entry for one service: the forwarder when the shell gave that function, else none.
template <typename Fn, typename Given> Fn pick(Given given, Fn forwarder)
{
    return given ? forwarder : nullptr;
}
} // namespace

extern "C" void zorbelSetShellServices(const zorbelShellServices_t* services)
{
    // Storing a copy lets the forwarders keep working after the caller's struct is gone. A null
    // pointer empties the table, so every entry below becomes null.
    s_services = services ? *services : zorbelShellServices_t{};
    const zorbelShellServices_t& s = s_services;
    LApiPlatform::Shell shell;
    // Only whether the shell's pointer is null matters here; calls still go through s_services at
    // the time they are made.
    shell.getVolumeLevel = pick(s.getVolumeLevel, &volumeLevel);
    shell.getHeadsetState = pick(s.getHeadsetState, &headsetState);
    shell.isMusicPlaying = pick(s.isMusicPlaying, &musicPlaying);
    shell.analyticsInitialize = pick(s.analyticsInitialize, &analyticsInitialize);
    shell.analyticsDefaultUid = pick(s.analyticsGetDefaultUID, &defaultUid);
    shell.analyticsSetVersionString = pick(s.analyticsSetVersionString, &setVersionString);
    shell.analyticsDispatch = pick(s.analyticsDispatch, &dispatch);
    shell.analyticsSendSessionComplete = pick(s.analyticsSendSessionComplete, &sendSessionComplete);
    shell.analyticsSetEnabled = pick(s.analyticsSetEnabled, &setEnabled);
    shell.analyticsSetAnonymizeMode = pick(s.analyticsSetAnonymizeMode, &setAnonymizeMode);
    shell.analyticsSetCustomDimension = pick(s.analyticsSetCustomDimension, &setCustomDimension);
    shell.analyticsSetCustomMetric = pick(s.analyticsSetCustomMetric, &setCustomMetric);
    shell.analyticsSendView = pick(s.analyticsSendView, &sendView);
    shell.analyticsSendEvent = pick(s.analyticsSendEvent, &sendEvent);
    LApiPlatform::setShell(shell);
}
