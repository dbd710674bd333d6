#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "core/Types.h"
#include "engine/ReplayLog.h"
#include "math/Quaternion.h"

#include <memory>

class CSVLog;

namespace ZORBEL
{
// Records the fused device orientation with the scripts' current marker about 60 times a second
// into a CSV log ("time", "orientation", "marker"), and plays such a log back; while it plays, the
// sensor manager answers the replayed orientation instead of the device's. Playback waits at a
// row whose marker the scripts have not set and stops there when they do not catch up.
// Main thread only; advanced by the global clock's frame.
class ReplayManager : public Service<ReplayManager>
{
    ZORBEL_RTTI(ReplayManager, IService)

public:
    // Numbered as scripts and the sensor manager compare them.
    enum EState : u32
    {
        STATE_IDLE = 0,
        STATE_RECORDING = 1,
        STATE_PLAYING = 2,
        STATE_FINISHED = 3,
        STATE_STOPPED_AT_MARKER = 4,
    };

    // Seconds playback waits at a row with another marker before it stops there.
    static constexpr f32 MARKER_HOLD_SECONDS = 1.0f;

    ReplayManager();
    // The recording log writes the rows it still buffers.
    ~ReplayManager() override;

    void onUpdate() override;

    // Starts a new log at path (truncated, header row written) and records from time 0; false
    // when the file cannot be written, and nothing changes.
    bool record(const char* path);
    // Loads the log at path and plays it; false when it cannot be read, and nothing changes. The
    // same log played again after a stop at a marker (or while it plays) goes on from where it
    // stood; another log, or one that finished, starts from its first row.
    bool play(const char* path);
    void setMarker(const char* marker);

    u32 getState() const { return m_state; }
    // The log's orientation at the current playback time.
    const Quaternion& getOrientation() const { return m_orientation; }
    const String& getMarker() const { return m_marker; }
    // The marker of the last row reached while the scripts' marker matched it.
    const String& getLastMatchedMarker() const { return m_lastMatchedMarker; }
    // Seconds since recording or playback began.
    f32 getTime() const { return m_time; }
    f32 getHoldTime() const { return m_holdTime; }
    u32 getRowIndex() const { return m_rowIndex; }

private:
    void recordSample();
    void playSample();

    u32 m_state = STATE_IDLE;
    ReplayLog m_log;
    std::unique_ptr<CSVLog> m_recording;
    u32 m_rowIndex = ReplayLog::FIRST_SAMPLE_ROW;
    f32 m_nextRecordTime = 0.0f;
    f32 m_time = 0.0f;
    Quaternion m_orientation;
    String m_marker;
    String m_lastMatchedMarker;
    f32 m_holdTime = 0.0f;
};
} // namespace ZORBEL
