#pragma once

#include "core/Types.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace ZORBEL
{
// What the process was doing when it went down: written as the story plays so that a debugger or
// a core file shows it; nothing reads it back.
struct CrashDump
{
    static constexpr u32 TEXT_SIZE = 1024;

    char segment[TEXT_SIZE] = {};
    f32 segmentTime = 0.0f;
    char commandLine[TEXT_SIZE] = {};
    Quaternion cameraOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 cameraPosition{0.0f, 0.0f, 0.0f};
    u32 resourceFrame = 0;

    // Copies at most TEXT_SIZE bytes; a longer text is cut and ends with NUL.
    void setCommandLine(const char* text);
    void setSegment(const char* text);

    // The process's record.
    static CrashDump& get();
};
} // namespace ZORBEL
