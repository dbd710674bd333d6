#pragma once

// The screen the application's window is on, as the hits report it ("&sr"). The shell gives its
// window's screen; without one the resolution is not sent.

namespace ZORBEL
{

class QRWDisplayInfo
{
public:
    virtual ~QRWDisplayInfo() = default;
    // The screen's size in logical pixels; false when it is unknown.
    virtual bool screenSize(int& width, int& height) const = 0;
};

} // namespace ZORBEL
