/*
 * Turns the host's three touch calls into touch records for the engine; they differ only in the
 * record type they pass to sendTouch.
 */
#include "libzorbelclient/ZorbelClientEvents.h"

namespace
{
// The id is reinterpreted as unsigned (-1 becomes 4294967295) and the time as signed; 0 comes back
// while no engine is loaded.
int sendTouch(uint32_t type, int32_t id, uint64_t time, float x, float y)
{
    const zorbelTouchEvent_t record =
        zorbelMakeTouchEvent(type, static_cast<uint32_t>(id), static_cast<int64_t>(time), x, y);
    return zorbelSendEvent(ZORBEL_EVENT_TOUCH, &record);
}
} // namespace

extern "C"
{
    int zorbelTouchBegin(int32_t id, uint64_t time, float x, float y)
    {
        return sendTouch(ZORBEL_TOUCH_BEGIN, id, time, x, y);
    }

    int zorbelTouchMove(int32_t id, uint64_t time, float x, float y)
    {
        return sendTouch(ZORBEL_TOUCH_MOVE, id, time, x, y);
    }

    int zorbelTouchEnd(int32_t id, uint64_t time, float x, float y)
    {
        return sendTouch(ZORBEL_TOUCH_END, id, time, x, y);
    }
}
