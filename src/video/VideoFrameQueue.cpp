/*
 * Implements the bounded frame queue shared by the reading thread and the main thread. Every
 * member locks m_mutex, and its two conditions let add sleep while the queue is full and
 * waitForFrame sleep while it is empty. While requestStop's flag is set, add refuses frames;
 * clearStop lifts it.
 */
#include "video/VideoFrameQueue.h"

#include <utility>

using namespace ZORBEL;

VideoFrameQueue::VideoFrameQueue() : m_room(&m_mutex), m_filled(&m_mutex) {}

bool VideoFrameQueue::add(DecodedFrame frame)
{
    Mutex::Auto lock(m_mutex);
    if (m_stopRequested)
        return false;
    while (m_count == CAPACITY)
    {
        m_room.wait();
        if (m_stopRequested)
            return false;
    }
    u32 at = m_count;
    // An insertion step: later-timed frames shift up one slot, so times 1.0, 2.0 and a new 1.5 end
    // as 1.0, 1.5, 2.0.
    while (at > 0 && m_frames[at - 1].presentationTime > frame.presentationTime)
    {
        m_frames[at] = std::move(m_frames[at - 1]);
        --at;
    }
    m_frames[at] = std::move(frame);
    ++m_count;
    m_filled.broadcast();
    return true;
}

bool VideoFrameQueue::waitForFrame(u32 milliseconds)
{
    Mutex::Auto lock(m_mutex);
    if (m_count == 0 && !m_stopRequested)
        m_filled.timedWait(milliseconds / 1000, (milliseconds % 1000) * 1000000);
    return m_count > 0;
}

bool VideoFrameQueue::take(float t, bool takeEarly, DecodedFrame* out)
{
    Mutex::Auto lock(m_mutex);
    if (m_count == 0)
        return false;
    i32 due = -1;
    // The frames are sorted, so this ends at the latest due frame: for times 1.0, 1.5, 2.0 and t =
    // 1.7 it is index 1, frame 1.0 is dropped and 2.0 moves to slot 0.
    for (u32 i = 0; i < m_count; ++i)
    {
        if (m_frames[i].presentationTime <= t)
            due = static_cast<i32>(i);
    }
    if (due < 0)
    {
        if (!takeEarly)
            return false;
        due = 0;
    }
    const u32 taken = static_cast<u32>(due) + 1;
    const u32 before = m_count;
    *out = std::move(m_frames[due]);
    for (u32 i = 0; i < taken; ++i)
        m_frames[i] = DecodedFrame();
    for (u32 i = taken; i < m_count; ++i)
        m_frames[i - taken] = std::move(m_frames[i]);
    m_count -= taken;
    if (before >= REFILL_MARK && m_count < REFILL_MARK)
        m_room.signal();
    return true;
}

void VideoFrameQueue::dropAllLocked()
{
    for (u32 i = 0; i < m_count; ++i)
        m_frames[i] = DecodedFrame();
    m_count = 0;
}

void VideoFrameQueue::clear()
{
    Mutex::Auto lock(m_mutex);
    dropAllLocked();
    m_room.signal();
}

void VideoFrameQueue::requestStop()
{
    Mutex::Auto lock(m_mutex);
    dropAllLocked();
    m_stopRequested = true;
    m_room.broadcast();
    m_filled.broadcast();
}

void VideoFrameQueue::clearStop()
{
    Mutex::Auto lock(m_mutex);
    m_stopRequested = false;
}

bool VideoFrameQueue::isStopRequested() const
{
    Mutex::Auto lock(m_mutex);
    return m_stopRequested;
}

u32 VideoFrameQueue::getCount() const
{
    Mutex::Auto lock(m_mutex);
    return m_count;
}

u32 VideoFrameQueue::getTimes(float* times) const
{
    Mutex::Auto lock(m_mutex);
    for (u32 i = 0; i < m_count; ++i)
        times[i] = m_frames[i].presentationTime;
    return m_count;
}
