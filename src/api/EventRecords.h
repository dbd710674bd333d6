#pragma once

// The records of the engine's client interface: the host fills one record per call and hands it,
// with its category, to zorbel_on_event. Layouts are fixed (little-endian, 64-bit pointers) and
// shared with hosts built separately from the engine, so every offset is checked below.

#include <cstddef>
#include <cstdint>
#include <cstring>

// First argument of zorbel_on_event.
enum zorbelEventCategory_t : uint32_t
{
    ZORBEL_EVENT_TOUCH = 0,
    // Accepted and ignored.
    ZORBEL_EVENT_RESERVED_1 = 1,
    ZORBEL_EVENT_RESERVED_2 = 2,
    ZORBEL_EVENT_WINDOW = 3,
    // The rotation value stands in the record's type field.
    ZORBEL_EVENT_DEVICE_ROTATION = 4,
    ZORBEL_EVENT_STORY = 5,
};

enum zorbelTouchType_t : uint32_t
{
    ZORBEL_TOUCH_BEGIN = 0,
    ZORBEL_TOUCH_END = 1,
    ZORBEL_TOUCH_MOVE = 2,
};

enum zorbelWindowType_t : uint32_t
{
    // Accepted and ignored.
    ZORBEL_WINDOW_RESERVED_0 = 0,
    ZORBEL_WINDOW_RESERVED_1 = 1,
    // Payload: zorbelReshapePayload_t.
    ZORBEL_WINDOW_RESHAPE = 2,
    // One frame; no payload.
    ZORBEL_WINDOW_DRAW = 3,
};

enum zorbelStoryType_t : uint32_t
{
    // Payload: zorbelPlayPayload_t.
    ZORBEL_STORY_PLAY = 1,
    ZORBEL_STORY_STOP = 2,
    ZORBEL_STORY_PAUSE = 3,
    ZORBEL_STORY_RESUME = 4,
};

// Codes reported through the host's story state callback. 1 and 2 are never reported; a host
// treats STOPPED as the end of the story.
enum zorbelStoryState_t : uint32_t
{
    ZORBEL_STORY_STATE_INITIALISED = 0,
    ZORBEL_STORY_STATE_STOPPED = 3,
    ZORBEL_STORY_STATE_PAUSED = 4,
    ZORBEL_STORY_STATE_RESUMED = 5,
    ZORBEL_STORY_STATE_SEGMENT_START = 6,
    ZORBEL_STORY_STATE_SEGMENT_END = 7,
    ZORBEL_STORY_STATE_ERROR = 8,
};

// Called on the engine's (the host's main) thread with a state code, a message that may be null
// and the user data given at play.
typedef void (*zorbelStoryStateCallback_t)(zorbelStoryState_t state, const char* message, void* userData);

// The host's start-up record. The engine reads only the first field, the argument text of the
// story to come; the rest belong to the host.
struct zorbelConfig_t
{
    const char* arguments;
    const char* paths[3];
    void* reserved[5];
};

// Touch record: 32 bytes, natural alignment.
struct zorbelTouchEvent_t
{
    uint64_t size;
    // Host time stamp in microseconds; the engine divides it by 1000, truncating toward zero.
    int64_t time;
    uint32_t type;
    uint32_t id;
    float x;
    float y;
};

// The packed record of window, story and device-rotation events: 36 bytes, the payload pointer
// directly after the three 32-bit words.
#pragma pack(push, 1)
struct zorbelPackedEvent_t
{
    uint64_t size;
    int64_t time;
    uint32_t type;
    // 1 and 0 from every client call; the engine does not read them.
    uint32_t word1;
    uint32_t word2;
    // Address of the payload, or 0.
    uint64_t payload;
};
#pragma pack(pop)

typedef zorbelPackedEvent_t zorbelWindowEvent_t;
typedef zorbelPackedEvent_t zorbelStoryEvent_t;
typedef zorbelPackedEvent_t zorbelRotationEvent_t;

// Payload of a reshape: two leading words the engine does not read, then the new size.
struct zorbelReshapePayload_t
{
    uint32_t lead[2];
    uint32_t width;
    uint32_t height;
};

// Payload of a play: two leading words the engine does not read, the command line, the story
// state callback (may be null) and its user data.
struct zorbelPlayPayload_t
{
    uint64_t lead[2];
    const char* commandLine;
    zorbelStoryStateCallback_t callback;
    void* userData;
};

static_assert(sizeof(void*) == 8, "the client records carry 64-bit pointers");
static_assert(sizeof(zorbelTouchEvent_t) == 32 && offsetof(zorbelTouchEvent_t, type) == 16 &&
                  offsetof(zorbelTouchEvent_t, id) == 20 && offsetof(zorbelTouchEvent_t, x) == 24 &&
                  offsetof(zorbelTouchEvent_t, y) == 28,
              "touch record layout");
static_assert(sizeof(zorbelPackedEvent_t) == 36 && offsetof(zorbelPackedEvent_t, type) == 16 &&
                  offsetof(zorbelPackedEvent_t, word1) == 20 && offsetof(zorbelPackedEvent_t, word2) == 24 &&
                  offsetof(zorbelPackedEvent_t, payload) == 28,
              "packed record layout");
static_assert(sizeof(zorbelReshapePayload_t) == 16 && offsetof(zorbelReshapePayload_t, width) == 8,
              "reshape payload layout");
static_assert(sizeof(zorbelPlayPayload_t) == 40 && offsetof(zorbelPlayPayload_t, commandLine) == 16 &&
                  offsetof(zorbelPlayPayload_t, callback) == 24 &&
                  offsetof(zorbelPlayPayload_t, userData) == 32,
              "play payload layout");

// Record builders for hosts, with the sizes and fixed words every client call uses.
inline zorbelTouchEvent_t zorbelMakeTouchEvent(uint32_t type, uint32_t id, int64_t time, float x, float y)
{
    return zorbelTouchEvent_t{sizeof(zorbelTouchEvent_t), time, type, id, x, y};
}

inline zorbelPackedEvent_t zorbelMakePackedEvent(uint32_t type, const void* payload)
{
    return zorbelPackedEvent_t{sizeof(zorbelPackedEvent_t),
                               0,
                               type,
                               1,
                               0,
                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(payload))};
}

// Copies a record's payload into out (payloads may sit anywhere, so they are read by copy). False,
// leaving out as it was, when the record carries none.
template <typename TPayload> bool zorbelReadPayload(const zorbelPackedEvent_t& record, TPayload* out)
{
    if (!record.payload)
        return false;
    std::memcpy(out, reinterpret_cast<const void*>(static_cast<uintptr_t>(record.payload)), sizeof(TPayload));
    return true;
}
