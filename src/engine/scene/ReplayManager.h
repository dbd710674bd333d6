#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"
#include "math/Quaternion.h"

namespace ZORBEL
{
// Will record the fused device orientation with the scripts' markers about 60 times a second into
// a CSV log and play such a log back; while it plays, the sensor manager answers the recorded
// orientation instead of the device's. Until recording and playback exist it stays idle.
class ReplayManager : public Service<ReplayManager>
{
    ZORBEL_RTTI(ReplayManager, IService)

public:
    enum EState : u32
    {
        STATE_IDLE = 0,
        STATE_RECORDING = 1,
        STATE_PLAYING = 2,
        STATE_FINISHED = 3,
        STATE_STOPPED_AT_MARKER = 4,
    };

    ReplayManager();
    ~ReplayManager() override;

    u32 getState() const { return m_state; }
    // The orientation of the log at the current playback time.
    const Quaternion& getOrientation() const { return m_orientation; }

    u32 m_state = STATE_IDLE;
    Quaternion m_orientation;
};
} // namespace ZORBEL
