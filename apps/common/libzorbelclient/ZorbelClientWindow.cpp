/*
 * Sends the window's two events: a reshape that carries the leading pair and the new size, and a
 * draw with no payload, both returning 0 while unloaded.
 */
#include "libzorbelclient/ZorbelClientEvents.h"

extern "C"
{
    int zorbelWindowReshape(uint32_t lead0, uint32_t lead1, uint32_t width, uint32_t height)
    {
        // The payload lives in this frame only for the duration of the send.
        zorbelReshapePayload_t payload{{lead0, lead1}, width, height};
        const zorbelWindowEvent_t record = zorbelMakePackedEvent(ZORBEL_WINDOW_RESHAPE, &payload);
        return zorbelSendEvent(ZORBEL_EVENT_WINDOW, &record);
    }

    int zorbelWindowDraw()
    {
        const zorbelWindowEvent_t record = zorbelMakePackedEvent(ZORBEL_WINDOW_DRAW, nullptr);
        return zorbelSendEvent(ZORBEL_EVENT_WINDOW, &record);
    }
}
