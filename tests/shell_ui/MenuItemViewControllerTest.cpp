/*
 * Tests the base screen that each menu row shows: its colour, bars and content frame, the title
 * that shrinks to fit, bar buttons built from named images and laid out from the bar's edges, the
 * fit-to-text helper, the lookup of an enclosing navigation stack, and nested URL openers. Named
 * images come from a process-wide bundle, so the bar-button test points it at a temporary folder
 * and then sets the shell's bundle back.
 */
#include "shell/core/Bundle.h"
#include "shell/ui/kit/BarButtonItem.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include "support/TempDir.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// Records each URL it is asked to open and answers with the result fixed at construction.
class RecordingOpener : public UrlOpener
{
public:
    explicit RecordingOpener(bool result) : m_result(result) {}
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return m_result;
    }
    std::vector<QUrl> opened;

private:
    bool m_result;
};
} // namespace

TEST(ShellMenuItem, ScreenHasTheDarkBackgroundShadowAndBarsAboveItsContent)
{
    MenuItemViewController screen;
    screen.resize(375, 667);
    screen.show(); // a hidden widget gets its resize event only when shown
    EXPECT_EQ(screen.backgroundColor(), QColor(50, 50, 50));
    EXPECT_TRUE(screen.hasShadow());
    // Content starts under the 20-point status bar and the 44-point navigation bar: 64 down, and
    // 667 - 64 = 603 high.
    EXPECT_EQ(screen.contentFrame(), QRectF(0, 64, 375, 603));
    EXPECT_EQ(screen.navigationBar()->frame(), QRectF(0, 20, 375, 44));
    // The title label is 260 by 40, centred in the bar.
    EXPECT_EQ(screen.titleLabel()->geometry(), QRect(57, 2, 260, 40));

    screen.setNavigationBarHidden(true);
    // Hiding the navigation bar gives its 44 points to the content; hiding the status bar as well
    // gives back the last 20.
    EXPECT_EQ(screen.contentFrame(), QRectF(0, 20, 375, 647));
    screen.setStatusBarHidden(true);
    EXPECT_EQ(screen.contentFrame(), QRectF(0, 0, 375, 667));
    // Appearing shows both bars again.
    screen.viewWillAppear();
    EXPECT_FALSE(screen.isNavigationBarHidden());
    EXPECT_FALSE(screen.isStatusBarHidden());
    EXPECT_EQ(screen.contentFrame().top(), 64);

    EXPECT_TRUE(screen.isViewEnabled());
    screen.setViewEnabled(false);
    EXPECT_FALSE(screen.isViewEnabled());
}

TEST(ShellMenuItem, TitleShrinksToFitItsWidthAndGrowsBackForAShortOne)
{
    MenuItemViewController screen;
    screen.resize(375, 667);
    screen.show(); // a hidden widget gets its resize event only when shown
    ShrinkingLabel* title = screen.titleLabel();
    title->setText(QStringLiteral("Stories"));
    EXPECT_EQ(title->font().pointSizeF(), MenuItemViewController::TITLE_POINT_SIZE);
    EXPECT_TRUE(title->font().bold()); // the medium face

    title->setText(QStringLiteral("A very long title that cannot fit into the bar at eighteen points"));
    // A text too wide for the 260-point label steps the size down, but never below the label's
    // minimum.
    EXPECT_LT(title->font().pointSizeF(), MenuItemViewController::TITLE_POINT_SIZE);
    EXPECT_GE(title->font().pointSizeF(), ShrinkingLabel::MIN_POINT_SIZE);
    // At the minimum size the text may still overflow, so its width is checked only when the label
    // stopped above that size.
    if (title->font().pointSizeF() > ShrinkingLabel::MIN_POINT_SIZE)
    {
        EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()), 260.0);
    }

    title->setText(QStringLiteral("About"));
    // A short text brings back the full size, so the size is worked out afresh for each text.
    EXPECT_EQ(title->font().pointSizeF(), MenuItemViewController::TITLE_POINT_SIZE);
}

TEST(ShellMenuItem, BarButtonsTakeTheNamedImageSizeAndLineUpFromTheEdges)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage wide(30, 20, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString(dir.file("Wide.png"))));
    // Both bundle paths point at the temporary folder, so the name Wide resolves to the red 30 by
    // 20 image just saved.
    NamedImages::setBundle(Bundle(dir.path(), dir.path()));

    MenuItemViewController screen;
    screen.resize(375, 667);
    screen.show(); // a hidden widget gets its resize event only when shown
    BarButtonItem* first = MenuItemViewController::getBarButtonItem(QStringLiteral("Wide"));
    EXPECT_EQ(first->size(), QSize(30, 20));
    EXPECT_EQ(first->image().pixelColor(0, 0), QColor(Qt::red));
    BarButtonItem* missing = MenuItemViewController::getBarButtonItem(QStringLiteral("NoSuchImage"));
    EXPECT_TRUE(missing->image().isNull());
    // An unknown name gives a button with a null image and no size, not a failure.
    EXPECT_EQ(missing->size(), QSize(0, 0));

    screen.insertLeftBarButtonItem(first);
    BarButtonItem* front = MenuItemViewController::getBarButtonItem(QStringLiteral("Wide"));
    screen.insertLeftBarButtonItem(front); // goes in front of the existing items
    ASSERT_EQ(screen.leftBarButtonItems().size(), 2u);
    EXPECT_EQ(screen.leftBarButtonItems()[0], front);
    // Left items line up from an 8-point inset with 8 points between them: the front one at 8, the
    // first at 8 + 30 + 8 = 46. Each is centred in the 44-point bar at (44 - 20) / 2 = 12.
    EXPECT_EQ(front->frame(), QRectF(8, 12, 30, 20));
    EXPECT_EQ(first->frame(), QRectF(46, 12, 30, 20));
    EXPECT_EQ(first->parentWidget(), screen.navigationBar());

    BarButtonItem* right = MenuItemViewController::getBarButtonItem(QStringLiteral("Wide"));
    screen.addRightBarButtonItem(right);
    // Right items line up from the right edge with the same inset: 375 - 8 - 30 = 337, and 320 - 8
    // - 30 = 282 after the resize, so their frames follow the screen's width.
    EXPECT_EQ(right->frame(), QRectF(337, 12, 30, 20));
    screen.resize(320, 568);
    EXPECT_EQ(right->frame(), QRectF(282, 12, 30, 20));

    // This button was never inserted, so no widget parent holds it, and the test deletes it
    // itself.
    delete missing;
    // Restores the shell's bundle, since the bundle is shared by every later test in the process.
    NamedImages::setBundle(Bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES));
}

TEST(ShellMenuItem, FitRectTakesTheTextHeightAndKeepsTheOrigin)
{
    QLabel text;
    text.setFont(regularFont(14));
    text.setGeometry(12, 30, 200, 5);
    text.setText(
        QStringLiteral("Line one of a story description that wraps over several lines at this width."));
    // The fit rect keeps the label's origin and width and takes the height its wrapped text needs;
    // the starting height of 5 is far too small.
    const QRectF frame = MenuItemViewController::getFitRect(&text);
    EXPECT_EQ(frame.topLeft(), QPointF(12, 30));
    EXPECT_EQ(frame.width(), 200);
    EXPECT_GT(frame.height(), 2 * QFontMetricsF(text.font()).height());
    // The helper also applies that frame to the label itself.
    EXPECT_EQ(QRectF(text.geometry()), frame.toAlignedRect());
}

TEST(ShellMenuItem, ScreenInANavigationStackFindsIt)
{
    NavigationStack stack(QRectF(0, 0, 375, 667), nullptr);
    auto* screen = new MenuItemViewController;
    EXPECT_EQ(screen->navigationStack(), nullptr);
    stack.push(screen);
    EXPECT_EQ(screen->navigationStack(), &stack);
}

TEST(ShellUrlOpener, InstalledOpenersNestAndThePreviousReturns)
{
    UrlOpener& desktop = UrlOpener::current();
    RecordingOpener outer(true);
    {
        ScopedUrlOpener installOuter(outer);
        EXPECT_EQ(&UrlOpener::current(), &outer);
        RecordingOpener inner(false);
        {
            ScopedUrlOpener installInner(inner);
            EXPECT_FALSE(UrlOpener::current().openUrl(QUrl(QStringLiteral("mailto:a@example.org"))));
        }
        // Leaving the inner scope brings back the outer opener, not the desktop one.
        EXPECT_TRUE(UrlOpener::current().openUrl(QUrl(QStringLiteral("https://example.org/"))));
        ASSERT_EQ(inner.opened.size(), 1u);
        EXPECT_EQ(inner.opened[0].scheme(), QStringLiteral("mailto"));
        ASSERT_EQ(outer.opened.size(), 1u);
        EXPECT_EQ(outer.opened[0].host(), QStringLiteral("example.org"));
    }
    // Each scope restores the opener that was current when it began.
    EXPECT_EQ(&UrlOpener::current(), &desktop);
    // The desktop opener refuses an address that is not one, without asking the desktop.
    EXPECT_FALSE(desktop.openUrl(QUrl()));
}
