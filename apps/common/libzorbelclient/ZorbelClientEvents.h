#pragma once

#include "libzorbelclient/ZorbelClient.h"

// Hands one record to the loaded engine; 0, sending nothing, while unloaded.
inline int zorbelSendEvent(uint32_t category, const void* record)
{
    if (gCurrentApiLevel == -1 || !gZorbelFuncs.zorbel_on_event)
        return 0;
    return gZorbelFuncs.zorbel_on_event(category, record) ? 1 : 0;
}
