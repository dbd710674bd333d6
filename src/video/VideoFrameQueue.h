#pragma once

#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/Types.h"
#include "video/VideoImage.h"

// The decoded frames waiting to be shown, at most four, sorted by presentation time. The reading
// thread adds (waiting while the queue is full); the main thread takes the frame due and drops
// the ones it skipped.
class VideoFrameQueue : public ZORBEL::NonCopyable
{
public:
    static constexpr ZORBEL::u32 CAPACITY = 4;
    // Taking frames signals the producer once fewer than this many wait.
    static constexpr ZORBEL::u32 REFILL_MARK = 3;

    VideoFrameQueue();

    // Inserts frame after the last queued one whose time is at most its own (equal times keep
    // arrival order), waiting while the queue is full. False, with the frame dropped, when a stop
    // is or becomes requested.
    bool add(DecodedFrame frame);

    // The frame due at time t: the last one whose time is at most t, dropping those before it.
    // When every frame lies after t, frame 0 if takeEarly is set, otherwise nothing. False when
    // nothing is taken.
    bool take(float t, bool takeEarly, DecodedFrame* out);

    // Waits at most milliseconds for a frame to be queued; true when one is.
    bool waitForFrame(ZORBEL::u32 milliseconds);

    // Drops every frame and wakes a waiting producer.
    void clear();
    // Drops every frame and makes add refuse from now on, releasing a waiting producer.
    void requestStop();
    // Lets add queue frames again.
    void clearStop();
    bool isStopRequested() const;

    ZORBEL::u32 getCount() const;
    // The queued presentation times in queue order (at most CAPACITY; returns how many).
    ZORBEL::u32 getTimes(float* times) const;

private:
    void dropAllLocked();

    mutable ZORBEL::Mutex m_mutex;
    ZORBEL::Condition m_room;   // signalled when room is made or a stop is requested
    ZORBEL::Condition m_filled; // signalled when a frame is added or a stop is requested
    DecodedFrame m_frames[CAPACITY];
    ZORBEL::u32 m_count = 0;
    bool m_stopRequested = false;
};
