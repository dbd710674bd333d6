#pragma once

// The screen of the shell's window as the analytics hits report it ("&sr", logical pixels). The
// size is read on the main thread when the screen is followed or changes, and kept for the
// analytics threads, which must not touch the screen themselves.

#include "libanalytics/QRWDisplayInfo.h"

#include <QObject>
#include <QPointer>

#include <atomic>

class QScreen;

namespace ZORBEL
{

class ScreenDisplayInfo : public QRWDisplayInfo
{
public:
    ScreenDisplayInfo() = default;
    ~ScreenDisplayInfo() override;

    // Main thread: takes the screen's size now and whenever it changes; null: unknown.
    void follow(QScreen* screen);
    // Any thread; false until a size is known.
    bool screenSize(int& width, int& height) const override;
    // Main thread: a size of the caller's; 0 x 0 makes it unknown.
    void setSize(int width, int height);

private:
    QObject m_context;
    QPointer<QScreen> m_screen;
    // Both in one value, so that a reader never sees a width without its height.
    std::atomic<unsigned long long> m_size{0};
};

} // namespace ZORBEL
