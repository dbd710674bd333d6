#pragma once

#include "core/String.h"

namespace ZORBEL
{
class IPlatformInput;
class IPlatformSensor;

// What the host tells the engine about the platform at start-up; the engine keeps a copy.
struct PlatformInfo
{
    // No render device, audio device, debug renderer or render manager is created.
    bool noDevices = false;
    // Carried for the host; nothing in the engine reads it.
    bool reserved = false;
    // No subdivision-surface service is created.
    bool noSubdivision = false;
    // The adapters the input and sensor managers poll; they outlive the engine.
    IPlatformInput* input = nullptr;
    IPlatformSensor* sensor = nullptr;
    // Free texts of the host: a description of the platform, the argument text handed to
    // zorbel_startup, and a directory for temporary files.
    String description;
    String commandLine;
    String tempDirectory;
};
} // namespace ZORBEL
