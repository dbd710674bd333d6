/*
 * Publishes a screen's size to other threads as a single atomic value. follow reads the size on
 * the main thread and connects the screen's geometry and destruction signals. setSize packs width
 * and height together, and screenSize unpacks them on any thread.
 */
#include "shell/platform/ScreenDisplayInfo.h"

#include <QScreen>

namespace ZORBEL
{

ScreenDisplayInfo::~ScreenDisplayInfo() = default;

void ScreenDisplayInfo::follow(QScreen* screen)
{
    if (m_screen)
    {
        // Every connection uses m_context as receiver, so this removes only this object's
        // connections to the old screen.
        QObject::disconnect(m_screen, nullptr, &m_context, nullptr);
    }
    m_screen = screen;
    if (!screen)
    {
        setSize(0, 0);
        return;
    }
    setSize(screen->size().width(), screen->size().height());
    QObject::connect(screen, &QScreen::geometryChanged, &m_context,
                     [this](const QRect& geometry) { setSize(geometry.width(), geometry.height()); });
    // A screen that goes (unplugged) leaves the size unknown until another is followed.
    QObject::connect(screen, &QObject::destroyed, &m_context, [this]() { setSize(0, 0); });
}

void ScreenDisplayInfo::setSize(int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        m_size.store(0);
        return;
    }
    // Width goes in the high 32 bits and height in the low ones: 1920 x 1080 stores (1920 << 32) |
    // 1080.
    m_size.store(static_cast<unsigned long long>(static_cast<unsigned>(width)) << 32 |
                 static_cast<unsigned>(height));
}

bool ScreenDisplayInfo::screenSize(int& width, int& height) const
{
    const unsigned long long size = m_size.load();
    // Zero means unknown; setSize stores 0 for any non-positive dimension, so a real size is never
    // 0.
    if (size == 0)
    {
        return false;
    }
    width = static_cast<int>(size >> 32);
    height = static_cast<int>(size & 0xffffffffu);
    return true;
}

} // namespace ZORBEL
