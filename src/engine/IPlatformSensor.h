#pragma once

#include "core/Types.h"
#include "engine/SensorStatus.h"
#include "math/Quaternion.h"

namespace ZORBEL
{
// The platform's motion sensors as the sensor manager drives them. The operations keep this slot
// order.
class IPlatformSensor
{
public:
    // Bit n set when sensor type n is available.
    virtual u32 getSupportedSensors() = 0;
    virtual void setEnabled(ESensorType type, bool enabled) = 0;
    virtual bool getEnabled(ESensorType type) = 0;
    // Copies the first count status records (at most SENSOR_TYPE_COUNT) into out.
    virtual void getAllStatuses(SensorStatus* out, u32 count) = 0;
    virtual void setSensorFusionEnabled(bool enabled) = 0;
    virtual bool getSensorFusionEnabled() = 0;
    // The fused device attitude; the identity when none is known.
    virtual Quaternion getSensorFusionOrientation() = 0;
    virtual void setSensorFusionLowpassFilterEnabled(bool enabled, f64 factor) = 0;
    virtual u32 getEventRate() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual ~IPlatformSensor() = default;
};
} // namespace ZORBEL
