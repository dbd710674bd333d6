#include "engine/ReplayManager.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "csv/CSVLog.h"
#include "engine/SensorManager.h"

namespace ZORBEL
{
namespace
{
enum EColumn : u32
{
    COLUMN_TIME = 0,
    COLUMN_ORIENTATION = 1,
    COLUMN_MARKER = 2,
};

const char* const COLUMNS[] = {"time", "orientation", "marker"};
} // namespace

ReplayManager::ReplayManager() = default;

ReplayManager::~ReplayManager() = default;

bool ReplayManager::record(const char* path)
{
    std::unique_ptr<CSVLog> log = ReplayLog::createRecording(path, COLUMNS, 3);
    if (!log)
        return false;
    // The earlier recording, if any, writes its last rows as it goes.
    m_recording = std::move(log);
    m_state = STATE_RECORDING;
    m_time = 0.0f;
    m_nextRecordTime = 0.0f;
    // A wait left from playback would otherwise stop the recording at its end.
    m_holdTime = 0.0f;
    return true;
}

bool ReplayManager::play(const char* path)
{
    // A script may play the log it is recording: its buffered rows go to the file first.
    if (m_recording)
        m_recording->flush();
    const bool resuming =
        (m_state == STATE_PLAYING || m_state == STATE_STOPPED_AT_MARKER) && path && m_log.getPath() == path;
    if (!m_log.load(path))
        return false;
    m_recording.reset();
    if (!resuming)
    {
        m_time = 0.0f;
        m_rowIndex = ReplayLog::FIRST_SAMPLE_ROW;
    }
    // Playing again is the scripts' answer to a wait at a marker: it does not end in a stop.
    m_holdTime = 0.0f;
    m_state = STATE_PLAYING;
    return true;
}

void ReplayManager::setMarker(const char* marker)
{
    m_marker = marker ? marker : "";
}

void ReplayManager::onUpdate()
{
    if (m_state != STATE_RECORDING && m_state != STATE_PLAYING)
        return;
    const f32 dt = GlobalTime::getFrameSeconds();
    if (m_holdTime > 0.0f)
    {
        // Time stands still while playback waits for the scripts' marker.
        m_holdTime -= dt;
        if (m_holdTime <= 0.0f)
        {
            m_holdTime = 0.0f;
            m_state = STATE_STOPPED_AT_MARKER;
        }
        return;
    }
    m_time += dt;
    if (m_state == STATE_RECORDING)
        recordSample();
    else
        playSample();
}

void ReplayManager::recordSample()
{
    if (!(m_time > m_nextRecordTime))
        return;
    m_nextRecordTime = m_time + ReplayLog::RECORD_INTERVAL;
    // The device's orientation: the sensor manager answers a replay only while one plays.
    const SensorManager* sensors = Locator::find<SensorManager>();
    const Quaternion q = sensors ? sensors->getSensorFusionOrientation() : Quaternion();
    const String marker = ReplayLog::toCellText(m_marker);
    m_recording->push(CSV::Variant(m_time), CSV::Variant(q.x, q.y, q.z, q.w), CSV::Variant(marker.c_str()));
}

void ReplayManager::playSample()
{
    if (m_time >= m_log.getLastTime())
        m_state = STATE_FINISHED;
    f32 fraction = 0.0f;
    if (!m_log.findInterval(m_time, m_rowIndex, fraction))
        return;
    m_orientation.setSlerp(fraction, m_log.getQuaternion(COLUMN_ORIENTATION, m_rowIndex),
                           m_log.getQuaternion(COLUMN_ORIENTATION, m_rowIndex + 1));
    if (m_log.cellEquals(COLUMN_MARKER, m_rowIndex, ReplayLog::toCellText(m_marker)))
    {
        m_lastMatchedMarker = m_marker;
        m_holdTime = 0.0f;
    }
    else if (m_holdTime <= 0.0f)
    {
        m_holdTime = MARKER_HOLD_SECONDS;
    }
}
} // namespace ZORBEL
