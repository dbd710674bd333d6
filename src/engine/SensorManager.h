#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "engine/SensorStatus.h"
#include "math/Quaternion.h"

namespace ZORBEL
{
class IPlatformSensor;

// Forwards sensor control to the platform sensor adapter, copies every sensor's status once per
// frame, and supplies the fused device orientation, or the recorded one while a replay plays.
// Without an adapter every operation does nothing and answers false, zero or the identity.
// Main thread only; the adapter guards its own readings.
class SensorManager : public Service<SensorManager>
{
    ZORBEL_RTTI(SensorManager, IService)

public:
    // Takes the adapter from the engine's platform info (none without an engine).
    SensorManager();
    ~SensorManager() override;

    // Copies all statuses from the adapter.
    void onUpdate() override;

    u32 getSupportedSensors() const;
    // Reaches the adapter only for a type it supports.
    void setEnabled(ESensorType type, bool enabled);
    bool getEnabled(ESensorType type) const;
    // The status copied at the last update; a zero record for a type past the last one.
    SensorStatus getStatus(ESensorType type) const;
    void setSensorFusionEnabled(bool enabled);
    bool getSensorFusionEnabled() const;
    Quaternion getSensorFusionOrientation() const;
    void setSensorFusionLowpassFilterEnabled(bool enabled, f64 factor);
    // Pause and resume the sensors themselves; the service's own pause and resume leave them be.
    void pause();
    void resume();

    IPlatformSensor* getAdapter() const { return m_adapter; }

private:
    IPlatformSensor* m_adapter;
    SensorStatus m_statuses[SENSOR_TYPE_COUNT];
};
} // namespace ZORBEL
