/*
 * Records the owner node's local transform into a CSV log, or plays such a log back onto it;
 * onUpdate does both, advancing its clock by the global frame time. record swaps in a new
 * recording log and restarts the clock. replay flushes any recording, loads the log and starts at
 * the first sample row. Playback blends row k with row k+1 for the current time, while recording
 * pushes one row each time the clock passes the next record time.
 */
#include "engine/scene/SGReplay.h"

#include "core/GlobalTime.h"
#include "csv/CSVLog.h"
#include "engine/scene/SGTransform.h"

namespace ZORBEL
{
namespace
{
// Indices into COLUMNS, so the two must stay in the same order.
enum EColumn : u32
{
    COLUMN_TIME = 0,
    COLUMN_POSITION = 1,
    COLUMN_ROTATION = 2,
    COLUMN_SCALE = 3,
};

const char* const COLUMNS[] = {"time", "pos", "rot", "scale"};

Vector3 lerp(const Vector3& a, const Vector3& b, f32 f)
{
    return a + (b - a) * f;
}
} // namespace

SGReplay::SGReplay() = default;

SGReplay::~SGReplay() = default;

bool SGReplay::record(const char* path)
{
    std::unique_ptr<CSVLog> log = ReplayLog::createRecording(path, COLUMNS, 4);
    if (!log)
        return false;
    m_recording = std::move(log);
    m_state = STATE_RECORDING;
    m_time = 0.0f;
    m_nextRecordTime = 0.0f;
    return true;
}

bool SGReplay::replay(const char* path)
{
    // Buffered rows are written out before any load, so the file on disk holds every row recorded
    // so far.
    if (m_recording)
        m_recording->flush();
    if (!m_log.load(path))
        return false;
    // The recording is dropped only after a successful load; a failed replay leaves it running.
    m_recording.reset();
    m_time = 0.0f;
    m_rowIndex = ReplayLog::FIRST_SAMPLE_ROW;
    m_state = STATE_PLAYING;
    return true;
}

void SGReplay::onUpdate()
{
    if (m_state == STATE_OFF)
        return;
    m_time += GlobalTime::getFrameSeconds();
    SGNode* owner = getOwner();
    SGTransform* node = owner ? owner->castTo<SGTransform>() : nullptr;
    if (!node)
        return;

    if (m_state == STATE_PLAYING)
    {
        f32 f = 0.0f;
        // When no interval is found, the node keeps whatever was last applied to it.
        if (!m_log.findInterval(m_time, m_rowIndex, f))
            return;
        const u32 k = m_rowIndex;
        const Vector3 one(1.0f, 1.0f, 1.0f);
        // Rows without a position read as zero, and rows without a scale read as one.
        m_position = lerp(m_log.getVector3(COLUMN_POSITION, k, Vector3()),
                          m_log.getVector3(COLUMN_POSITION, k + 1, Vector3()), f);
        m_rotation.setSlerp(f, m_log.getQuaternion(COLUMN_ROTATION, k),
                            m_log.getQuaternion(COLUMN_ROTATION, k + 1));
        m_scale = lerp(m_log.getVector3(COLUMN_SCALE, k, one), m_log.getVector3(COLUMN_SCALE, k + 1, one), f);
        node->setLocalPosition(m_position);
        node->setLocalRotation(m_rotation);
        // Each setter marks the node changed, so its world transform follows in this update.
        node->setLocalScale(m_scale);
        return;
    }

    // The strict comparison means the first row is written on the first frame whose clock is past
    // zero.
    if (m_state == STATE_RECORDING && m_time > m_nextRecordTime)
    {
        // The next time counts from this sample, so rows lie at least one interval apart, plus up
        // to one frame.
        m_nextRecordTime = m_time + ReplayLog::RECORD_INTERVAL;
        const Transform& local = node->getLocalTransform();
        const Vector3& p = local.position;
        const Quaternion& r = local.rotation;
        const Vector3& s = local.scale;
        m_recording->push(CSV::Variant(m_time), CSV::Variant(p.x, p.y, p.z), CSV::Variant(r.x, r.y, r.z, r.w),
                          CSV::Variant(s.x, s.y, s.z));
    }
}
} // namespace ZORBEL
