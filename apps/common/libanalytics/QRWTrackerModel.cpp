/*
 * Builds each hit in layers: the names computed at build time first, then the stored parameters
 * over them, then the forced protocol parameters, then a fresh cache buster. The hit id and cache
 * buster are process-wide atomic counters, seeded once from random bytes and shared by every model
 * and its copies. The client id and the advertising-id change count live in the data store. Copies
 * made by copyWithOverride share that store with their original, so crc on any of them may reset
 * the count for all.
 */
#include "libanalytics/QRWTrackerModel.h"

#include "libanalytics/QRWDataStore.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"

#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <random>

namespace ZORBEL
{

namespace
{
// Names computed at build time, in the order they are taken.
const char* const COMPUTED_NAMES[] = {kQRWLanguage, kQRWScreenResolution, kQRWQuenzilHitId,
                                      kQRWCrc,      kQRWClientId,         kQRWDataSource};

// Takes four bytes from OpenSSL's generator; if that fails, falls back to one draw of
// std::random_device.
u32 random32()
{
    u32 value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1)
        value = static_cast<u32>(std::random_device()());
    return value;
}

std::atomic<u32>& hitIdCounter()
{
    // Uniform in 1..2147483646.
    static std::atomic<u32> s_hitId(1 + random32() % 2147483646u);
    return s_hitId;
}

std::atomic<u64>& cacheBusterCounter()
{
    // Two separate 32-bit draws fill the high and low halves of the 64-bit starting value.
    static std::atomic<u64> s_cacheBuster((static_cast<u64>(random32()) << 32) | random32());
    return s_cacheBuster;
}

i64 nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

QRWTrackerModel::QRWTrackerModel(std::shared_ptr<QRWDataStore> store, const AnalyticsConfig& config,
                                 const QRWDisplayInfo* display)
    : m_store(std::move(store)), m_display(display), m_parameters(defaultParameters(config))
{
    // Said for every tracker made, so that a verbose log shows why its hits carry no "&idfa".
    QRW_LOG_VERBOSE("idfa class missing, won't collect idfa");
    if (!m_store)
    {
        QRW_LOG_WARNING("nil dataStore, new dataStore instance being created for testing.");
        m_store = std::make_shared<QRWDataStore>(config.dataDir);
    }
}

QRWParameters QRWTrackerModel::defaultParameters(const AnalyticsConfig& config)
{
    QRWParameters defaults;
    // The application name falls back to the id, so "&an" is set whenever either one is given.
    if (!config.applicationName.empty())
        defaults[kQRWAppName] = config.applicationName;
    else if (!config.applicationId.empty())
        defaults[kQRWAppName] = config.applicationId;
    else
        QRW_LOG_WARNING("could not load application name or identifier.");
    if (!config.applicationVersion.empty())
        defaults[kQRWAppVersion] = config.applicationVersion;
    if (!config.applicationId.empty())
        defaults[kQRWAppId] = config.applicationId;
    defaults[kQRWVersionKey] = QRWLog::PRODUCT_VERSION;
    return defaults;
}

const QRWParameters& QRWTrackerModel::forcedParameters()
{
    static const QRWParameters s_forced = {{kQRWClientVersion, CLIENT_VERSION},
                                           {kQRWApiVersion, PROTOCOL_VERSION}};
    return s_forced;
}

QRWValue QRWTrackerModel::computed(const std::string& name) const
{
    if (name == kQRWLanguage)
        return language();
    if (name == kQRWScreenResolution)
    {
        std::string resolution = screenResolution();
        // An empty resolution yields no value, so the hit leaves "&sr" unset rather than sending
        // it empty.
        return resolution.empty() ? QRWValue() : QRWValue(resolution);
    }
    if (name == kQRWQuenzilHitId)
        return quenzilId();
    if (name == kQRWCrc)
        return crc();
    if (name == kQRWClientId)
        return clientId();
    if (name == kQRWDataSource)
        return std::string(DATA_SOURCE);
    return std::nullopt;
}

QRWValue QRWTrackerModel::get(const std::string& name) const
{
    auto it = m_parameters.find(name);
    return it != m_parameters.end() ? it->second : computed(name);
}

void QRWTrackerModel::set(const std::string& name, const QRWValue& value)
{
    m_parameters[name] = value;
}

QRWTrackerModel QRWTrackerModel::copyWithOverride(const QRWParameters& overrides) const
{
    QRWTrackerModel copy = *this;
    for (const auto& [name, value] : overrides)
        copy.m_parameters[name] = value;
    return copy;
}

QRWParameters QRWTrackerModel::buildDictionary() const
{
    QRWParameters hit;
    for (const char* name : COMPUTED_NAMES)
        hit[name] = get(name);
    // Stored values replace computed ones, the null marker included, which is how a caller hides a
    // computed value from the hit.
    for (const auto& [name, value] : m_parameters)
        hit[name] = value;
    // Forced parameters go on last, so no stored parameter can override the client or protocol
    // version.
    for (const auto& [name, value] : forcedParameters())
        hit[name] = value;
    QRWValue& clientIdValue = hit[kQRWClientId];
    // A client id that is missing, or that a caller set empty, is filled in again from the data
    // store.
    if (!clientIdValue || clientIdValue->empty())
        clientIdValue = clientId();
    // Written after every other layer, so each hit takes a new counter value whatever the stored
    // parameters hold.
    hit[kQRWCacheBuster] = cacheBuster();
    return hit;
}

void QRWTrackerModel::willSendScreenView()
{
    std::atomic<u32>& counter = hitIdCounter();
    u32 current = counter.load();
    u32 next = 0;
    do
    {
        next = current + 1;
        // The sign bit marks the wrap: after 2147483647 comes 2147483648, which reads negative as
        // i32, so the id restarts at 1. The loop retries when another thread moved the counter
        // between the load and the exchange.
        if (static_cast<i32>(next) < 0)
            next = 1;
    } while (!counter.compare_exchange_weak(current, next));
}

u32 QRWTrackerModel::hitId()
{
    return hitIdCounter().load();
}

void QRWTrackerModel::setHitId(u32 id)
{
    hitIdCounter().store(id);
}

std::string QRWTrackerModel::clientId() const
{
    return m_store->clientId();
}

std::string QRWTrackerModel::language() const
{
    return QRWHitUtil::systemLanguage();
}

std::string QRWTrackerModel::screenResolution() const
{
    return QRWHitUtil::systemScreenResolution(m_display);
}

std::string QRWTrackerModel::cacheBuster()
{
    return std::to_string(cacheBusterCounter().fetch_add(1));
}

std::string QRWTrackerModel::quenzilId()
{
    return std::to_string(hitIdCounter().load());
}

std::string QRWTrackerModel::crc() const
{
    i64 now = nowSeconds();
    // The count resets only after more than a day. With a stamp of 1000 and now at 87401, the gap
    // is 86401, so the count goes back to 0. At a gap of exactly 86400 it does not reset.
    if (now - m_store->lastChangeTimeStamp() > CHANGE_COUNT_PERIOD)
    {
        m_store->setLastChangeTimeStamp(now);
        m_store->setIdfaChangeCount(0);
    }
    return std::to_string(m_store->idfaChangeCount());
}

} // namespace ZORBEL
