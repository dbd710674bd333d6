#pragma once

// A tracker's parameters, and the flat parameters of one hit built from them: the application's
// fixed parameters, what callers set, values computed at build time (client id, language, screen,
// hit id, cache buster) and the protocol's forced parameters, which always win.
//
// No advertising-identifier provider exists on this platform: "&idfa" and "&ate" are never built.

#include "core/Types.h"
#include "libanalytics/AnalyticsConfig.h"
#include "libanalytics/QRWFields.h"

#include <memory>
#include <string>
#include <vector>

namespace ZORBEL
{

class QRWDataStore;
class QRWDisplayInfo;

class QRWTrackerModel
{
public:
    static constexpr const char* CLIENT_VERSION = "mi3.1.0";
    static constexpr const char* PROTOCOL_VERSION = "1";
    static constexpr const char* DATA_SOURCE = "app";
    // The advertising-id change count restarts after a day.
    static constexpr i64 CHANGE_COUNT_PERIOD = 86400;

    // store keeps the client id; without one a store of its own is made in config.dataDir (with a
    // warning: only tests do that). display may be null (no "&sr").
    QRWTrackerModel(std::shared_ptr<QRWDataStore> store, const AnalyticsConfig& config,
                    const QRWDisplayInfo* display = nullptr);

    // "&an" (the name, else the id), "&av", "&aid" and "qrwVersion"; warns when neither name nor id
    // is given.
    static QRWParameters defaultParameters(const AnalyticsConfig& config);
    static const QRWParameters& forcedParameters();

    // A stored parameter as it is (the null marker too), else the computed value; nothing for
    // other names.
    QRWValue get(const std::string& name) const;
    // No value stores the null marker: the parameter is hidden from the hit.
    void set(const std::string& name, const QRWValue& value);
    const QRWParameters& parameters() const { return m_parameters; }

    QRWTrackerModel copyWithOverride(const QRWParameters& overrides) const;

    // The hit's parameters; takes the next cache-buster value.
    QRWParameters buildDictionary() const;
    // Advances the hit id ("&a"), back to 1 past the largest signed 32-bit value.
    static void willSendScreenView();

    bool allowIDFACollection() const { return m_allowIDFACollection; }
    void setAllowIDFACollection(bool allow) { m_allowIDFACollection = allow; }

    std::string clientId() const;
    std::string language() const;
    std::string screenResolution() const;
    // The cache buster's next value ("&z"), counting up from a random start.
    static std::string cacheBuster();
    static std::string quenzilId();
    // The advertising-id change count ("&_crc"), reset once a day.
    std::string crc() const;

    // The process's hit id; set by tests to reach the wrap.
    static u32 hitId();
    static void setHitId(u32 id);

private:
    QRWValue computed(const std::string& name) const;

    std::shared_ptr<QRWDataStore> m_store;
    const QRWDisplayInfo* m_display; // not owned; the shell's window outlives its trackers
    QRWParameters m_parameters;
    bool m_allowIDFACollection = false;
};

} // namespace ZORBEL
