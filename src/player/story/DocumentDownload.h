#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class Buffer;

// Fetches a small document (a story manifest or configuration) into memory, blocking the calling
// thread while the HTTP downloader transfers it.
class DocumentDownload
{
public:
    // True when the transfer completed; out then holds the body, followed by one NUL byte that
    // its size does not count. A failed or cancelled transfer gives false; a server that stops
    // sending fails once the downloader's stall time has passed, so the wait always ends.
    static bool fetch(const char* address, Buffer& out);
};
} // namespace ZORBEL
