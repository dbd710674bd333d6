#include "libzorbelclient/ZorbelClientEvents.h"

extern "C"
{
    int zorbelStoryPlay(uint64_t lead0, uint64_t lead1, const char* commandLine,
                        zorbelStoryStateCallback_t callback, void* userData)
    {
        // The payload lives in this frame for the call; the engine copies what it keeps.
        zorbelPlayPayload_t payload{{lead0, lead1}, commandLine, callback, userData};
        const zorbelStoryEvent_t record = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &payload);
        return zorbelSendEvent(ZORBEL_EVENT_STORY, &record);
    }

    int zorbelStoryStop()
    {
        const zorbelStoryEvent_t record = zorbelMakePackedEvent(ZORBEL_STORY_STOP, nullptr);
        return zorbelSendEvent(ZORBEL_EVENT_STORY, &record);
    }
}
