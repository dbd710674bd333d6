#pragma once

// One row of a popup menu: its text, the image at the text's left and what a tap on it runs.

#include <QImage>
#include <QString>

#include <functional>

namespace ZORBEL
{

struct UIPopupMenuItem
{
    QString title;
    QImage icon;
    // Run on a tap; an item without one does nothing when tapped.
    std::function<void()> pressHandler;

    static UIPopupMenuItem createWithContent(const QString& title, const QImage& icon,
                                             std::function<void()> onPressHandler)
    {
        return UIPopupMenuItem{title, icon, std::move(onPressHandler)};
    }
};

} // namespace ZORBEL
