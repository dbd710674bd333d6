#pragma once

#include "core/RTTI.h"
#include "engine/ReplayLog.h"
#include "engine/scene/SGComponent.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>

class CSVLog;

namespace ZORBEL
{
// Records the local transform of the node that owns it into a CSV log ("time", "pos", "rot",
// "scale") about 60 times a second, or plays such a log back onto the node. A node that is not a
// transform is left alone. Advanced by the global clock's frame.
class SGReplay : public SGComponent
{
    ZORBEL_RTTI(SGReplay, SGComponent)

public:
    enum EState : u32
    {
        STATE_OFF = 0,
        STATE_RECORDING = 1,
        STATE_PLAYING = 2,
    };

    SGReplay();
    // The recording log writes the rows it still buffers.
    ~SGReplay() override;

    void onUpdate() override;

    // Starts a new log at path (truncated, header row written) and records from time 0; false
    // when the file cannot be written, and nothing changes.
    bool record(const char* path);
    // Loads the log at path and plays it from its first row; false when it cannot be read, and
    // nothing changes. Playback holds the last interval it applied once the log ends.
    bool replay(const char* path);

    u32 getState() const { return m_state; }
    f32 getTime() const { return m_time; }
    const Vector3& getPosition() const { return m_position; }
    const Quaternion& getRotation() const { return m_rotation; }
    const Vector3& getScale() const { return m_scale; }

private:
    u32 m_state = STATE_OFF;
    ReplayLog m_log;
    std::unique_ptr<CSVLog> m_recording;
    u32 m_rowIndex = ReplayLog::FIRST_SAMPLE_ROW;
    f32 m_nextRecordTime = 0.0f;
    f32 m_time = 0.0f;
    Vector3 m_position;
    Quaternion m_rotation;
    Vector3 m_scale{1.0f, 1.0f, 1.0f};
};
} // namespace ZORBEL
