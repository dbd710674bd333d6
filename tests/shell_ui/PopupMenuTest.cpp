/*
 * Checks the popup menu view against real mouse clicks sent through a shown window. Rows are built
 * from a list of items and laid out top to bottom at a fixed height, and a click runs only the
 * handler of the row under it. The second test covers a row with no handler, and a handler that
 * empties the menu from inside its own call.
 */
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/UIPopupMenuCell.h"
#include "shell/ui/kit/UIPopupMenuView.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// A solid 20 by 20 image, so the text of a row with an icon starts at the inset plus this width
// plus the gap.
QImage icon(QColor color)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Clicks in window coordinates through the window handle, so the event reaches a row by hit
// testing, as a user's click would.
void clickAt(View& window, QPoint point)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
}
} // namespace

TEST(ShellPopupMenu, ListsItsItemsInOrderAndRunsOnlyTheTappedRowsHandlerOnce)
{
    View window(QRectF(0, 0, 400, 400), nullptr);
    auto* menu = new UIPopupMenuView(QRectF(50, 50, 200, 120), &window);
    window.show();
    EXPECT_EQ(menu->numberOfRows(), 0u); // items never set
    EXPECT_TRUE(menu->hasShadow());

    std::vector<std::string> ran;
    std::vector<UIPopupMenuItem> items;
    for (const char* title : {"Share", "Rename", "Remove"})
    {
        // Each handler records its own title, so the contents of ran show which rows fired, in
        // what order and how often.
        items.push_back(UIPopupMenuItem::createWithContent(QString::fromLatin1(title), icon(Qt::red),
                                                           [&ran, title] { ran.emplace_back(title); }));
    }
    menu->setMenuItems(items);
    ASSERT_EQ(menu->numberOfRows(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        // Rows are 50 high and as wide as the menu: row 1 sits at menu y 50, which is window y 100
        // to 150 with the menu placed at y 50.
        EXPECT_EQ(menu->row(i)->frame(), QRectF(0, 50.0 * static_cast<double>(i), 200, 50)) << i;
        EXPECT_EQ(menu->row(i)->textLabel()->text(), items[i].title) << i;
        EXPECT_EQ(menu->row(i)->textLabel()->font().pointSizeF(), 16);
        EXPECT_EQ(menu->row(i)->textLabel()->x(), 15 + 20 + 15) << "text after the icon";
    }

    clickAt(window, QPoint(150, 125)); // row 1, on its text
    clickAt(window, QPoint(70, 75));   // row 0, on its icon
    EXPECT_EQ(ran, (std::vector<std::string>{"Rename", "Share"}));
    // The third row is cut off at the menu's height and nothing scrolls: a click below the menu
    // reaches no row.
    clickAt(window, QPoint(150, 165));
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran.back(), "Remove");
    clickAt(window, QPoint(150, 185));
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ShellPopupMenu, ARowWithoutAHandlerDoesNothingAndAHandlerMayReplaceTheItems)
{
    View window(QRectF(0, 0, 300, 300), nullptr);
    auto* menu = new UIPopupMenuView(QRectF(0, 0, 200, 200), &window);
    window.show();
    int replaced = 0;
    menu->setMenuItems({UIPopupMenuItem::createWithContent(QStringLiteral("Nothing"), QImage(), {}),
                        UIPopupMenuItem::createWithContent(QStringLiteral("Replace"), QImage(),
                                                           [&]
                                                           {
                                                               ++replaced;
                                                               menu->setMenuItems({});
                                                           })});
    EXPECT_EQ(menu->row(0)->textLabel()->x(), 15); // no icon: the text starts at the inset
    // Window (100, 25) falls on row 0, whose empty handler must do nothing.
    clickAt(window, QPoint(100, 25));
    EXPECT_EQ(replaced, 0);
    clickAt(window, QPoint(100, 75));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(menu->numberOfRows(), 0u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickAt(window, QPoint(100, 75));
    EXPECT_EQ(replaced, 1);
}
