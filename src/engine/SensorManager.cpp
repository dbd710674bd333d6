/*
 * Forwards each sensor call to the platform adapter taken at construction, and each forward first
 * checks that an adapter exists. onUpdate refreshes a local copy of every status, and getStatus
 * reads that copy without reaching the adapter. While the replay service is playing, the fused
 * orientation comes from it instead of from the adapter.
 */
#include "engine/SensorManager.h"

#include "core/Locator.h"
#include "engine/Engine.h"
#include "engine/IPlatformSensor.h"
#include "engine/ReplayManager.h"

namespace ZORBEL
{
SensorManager::SensorManager()
{
    Engine* engine = Engine::getInstance();
    // The adapter is read only here, so an adapter that appears later is not picked up.
    m_adapter = engine ? engine->getPlatformInfo().sensor : nullptr;
}

SensorManager::~SensorManager() = default;

void SensorManager::onUpdate()
{
    if (m_adapter)
        m_adapter->getAllStatuses(m_statuses, SENSOR_TYPE_COUNT);
}

u32 SensorManager::getSupportedSensors() const
{
    return m_adapter ? m_adapter->getSupportedSensors() : 0;
}

void SensorManager::setEnabled(ESensorType type, bool enabled)
{
    // The 32 bound keeps the shift inside the 32-bit mask. The gyroscope, type 3, needs bit 1u <<
    // 3 = 8 set in the supported mask.
    if (!m_adapter || type >= 32)
        return;
    if (m_adapter->getSupportedSensors() & (1u << type))
        m_adapter->setEnabled(type, enabled);
}

bool SensorManager::getEnabled(ESensorType type) const
{
    return m_adapter ? m_adapter->getEnabled(type) : false;
}

SensorStatus SensorManager::getStatus(ESensorType type) const
{
    return type < SENSOR_TYPE_COUNT ? m_statuses[type] : SensorStatus();
}

void SensorManager::setSensorFusionEnabled(bool enabled)
{
    if (m_adapter)
        m_adapter->setSensorFusionEnabled(enabled);
}

bool SensorManager::getSensorFusionEnabled() const
{
    return m_adapter ? m_adapter->getSensorFusionEnabled() : false;
}

Quaternion SensorManager::getSensorFusionOrientation() const
{
    // The replay service joins the registry on first use; outside a running registry there is
    // nothing to replay and nothing must be registered that no one would destroy.
    if (Locator::isInitialized())
    {
        const ReplayManager* replay = Locator::getGeneric<ReplayManager>();
        // Only the playing state replaces the device's orientation. A finished replay, or one
        // stopped at a marker, gives the adapter's orientation again.
        if (replay && replay->getState() == ReplayManager::STATE_PLAYING)
            return replay->getOrientation();
    }
    return m_adapter ? m_adapter->getSensorFusionOrientation() : Quaternion();
}

void SensorManager::setSensorFusionLowpassFilterEnabled(bool enabled, f64 factor)
{
    if (m_adapter)
        m_adapter->setSensorFusionLowpassFilterEnabled(enabled, factor);
}

void SensorManager::pause()
{
    if (m_adapter)
        m_adapter->pause();
}

void SensorManager::resume()
{
    if (m_adapter)
        m_adapter->resume();
}
} // namespace ZORBEL
