/*
 * Gives the engine a C record of plain function pointers that forward to the shell's analytics and
 * audio objects. The pointers come from captureless lambdas, so they reach the objects through
 * file-level pointers. installShellServices sets those pointers before building the record, and
 * removeShellServices clears them after withdrawing the record. Callbacks for a null object stay
 * unset in the record.
 */
#include "shell/platform/ShellServices.h"

#include "libzorbelclient/ZorbelClient.h"
#include "shell/platform/IAudio.h"
#include "shell/platform/IOSAnalytics.h"

#include <cstring>

namespace ZORBEL
{

namespace
{

IOSAnalytics* s_analytics = nullptr;
IAudio* s_audio = nullptr;

// Copies at most size - 1 bytes plus a terminator and returns the full length, so a result of size
// or more shows truncation. A 40-character id in a 16-byte buffer writes 15 characters and returns
// 40.
size_t defaultUid(char* buffer, size_t size)
{
    const std::string& uid = s_analytics->getDefaultUID();
    if (size > 0)
    {
        const size_t n = uid.size() < size - 1 ? uid.size() : size - 1;
        std::memcpy(buffer, uid.data(), n);
        buffer[n] = '\0';
    }
    return uid.size();
}

zorbelShellServices_t makeRecord()
{
    // Value-initialised, so every callback not set below stays null.
    zorbelShellServices_t record{};
    if (s_audio)
    {
        // Capturing nothing lets each lambda convert to the record's plain function pointer.
        record.getVolumeLevel = []() -> int32_t { return s_audio->getVolumeLevel(); };
        record.getHeadsetState = []() -> int32_t { return s_audio->getHeadsetState(); };
        record.isMusicPlaying = []() -> int32_t { return s_audio->isMusicPlaying(); };
    }
    if (s_analytics)
    {
        record.analyticsInitialize = [](const char* id) -> int32_t
        { return s_analytics->initialize(id) ? 1 : 0; };
        record.analyticsGetDefaultUID = &defaultUid;
        record.analyticsSetVersionString = [](const char* version)
        { s_analytics->setVersionString(version); };
        record.analyticsDispatch = []() { s_analytics->dispatch(); };
        record.analyticsSendSessionComplete = []() { s_analytics->sendSessionComplete(); };
        record.analyticsSetEnabled = [](int32_t enabled) { s_analytics->setEnabled(enabled != 0); };
        record.analyticsSetAnonymizeMode = [](int32_t anonymize)
        { s_analytics->setAnonymizeMode(anonymize != 0); };
        record.analyticsSetCustomDimension = [](int32_t index, const char* value)
        { s_analytics->setCustomDimension(index, value); };
        record.analyticsSetCustomMetric = [](int32_t index, int32_t value)
        { s_analytics->setCustomMetric(index, value); };
        record.analyticsSendView = [](const char* name) { s_analytics->sendView(name); };
        record.analyticsSendEvent =
            [](const char* category, const char* action, const char* label, int32_t value)
        { s_analytics->sendEvent(category, action, label, value); };
    }
    return record;
}

} // namespace

void installShellServices(IOSAnalytics* analytics, IAudio* audio)
{
    s_analytics = analytics;
    s_audio = audio;
    const zorbelShellServices_t record = makeRecord();
    zorbelSetShellServices(&record);
}

void removeShellServices()
{
    // The record is withdrawn before the pointers are cleared, so no installed callback ever
    // dereferences a null pointer.
    zorbelSetShellServices(nullptr);
    s_analytics = nullptr;
    s_audio = nullptr;
}

} // namespace ZORBEL
