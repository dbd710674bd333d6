/*
 * Checks the progress views by rendering them to images and sampling pixels, and checks the
 * conversion from platform arc angles to the start and span that Qt's painter takes. Both round
 * views draw a ring of a given line width around their centre, and the button variant also fills a
 * disc beneath the rings. The flat bar resizes its filled child only when progress is set.
 */
#include "shell/ui/views/ProgressViews.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ZORBEL;

namespace
{
// Starts from black and leaves out the window background, so any pixel the widget does not paint
// stays black and a red or green reading comes from the widget's own drawing.
QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}
} // namespace

TEST(ShellProgressViews, PlatformArcsConvertToQtAngles)
{
    constexpr double PI = std::numbers::pi;
    // Platform angles are radians measured clockwise on a y-down screen, while Qt's are degrees
    // measured counter-clockwise. So the start flips sign (-PI/2 becomes 90) and a clockwise sweep
    // gives a negative span. With the flag set the sweep runs counter-clockwise, so 0 to PI/2
    // covers the other 270 degrees.
    const struct
    {
        double start;
        double end;
        bool clockwiseFlag;
        double qtStart;
        double qtSpan;
    } cases[] = {
        {-PI / 2, 0, false, 90, -90},           // twelve to three o'clock, clockwise on screen
        {-PI / 2, -PI / 2, false, 90, 0},       // zero length
        {-PI / 2, 3 * PI / 2, false, 90, -360}, // the whole circle
        {0, PI / 2, false, 0, -90},             // three to six o'clock
        {0, PI / 2, true, 0, 270},              // the other way round
        {PI / 2, 0, false, -90, -270},          // a shrinking angle with flag 0 goes the long way
    };
    for (const auto& c : cases)
    {
        const QtArc arc = platformArcToQt(c.start, c.end, c.clockwiseFlag);
        EXPECT_NEAR(arc.startDegrees, c.qtStart, 1e-9) << c.start << " " << c.end;
        EXPECT_NEAR(arc.spanDegrees, c.qtSpan, 1e-9) << c.start << " " << c.end;
    }
    // A quarter of progress sweeps 90 degrees clockwise from the top, hence a negative span.
    EXPECT_NEAR(progressArc(0.25).spanDegrees, -90, 1e-9);
}

TEST(ShellProgressViews, ButtonRingGeometry)
{
    // Both round views get the same frame and line width, yet the expected radii are 15 and 10, so
    // each view places its ring its own way.
    ButtonProgressView view(QRectF(0, 0, 60, 40), nullptr);
    view.setLineWidth(5);
    EXPECT_DOUBLE_EQ(view.ringRadius(), 15);
    EXPECT_EQ(view.discRect(), QRectF(6, 5, 27.5, 27.5));
    CircularProgressView ring(QRectF(0, 0, 60, 40), nullptr);
    ring.setLineWidth(5);
    EXPECT_DOUBLE_EQ(ring.ringRadius(), 10);
}

TEST(ShellProgressViews, AQuarterArcCoversTwelveToThreeOClockOnly)
{
    CircularProgressView ring(QRectF(0, 0, 100, 100), nullptr);
    ring.setLineWidth(4);
    // A transparent tint hides the track, so only the white arc can push a sampled red channel
    // above 128.
    ring.setTintColor(Qt::transparent);
    ring.setLineColor(Qt::white);
    ring.setProgress(0.25);
    const QImage image = render(ring);
    const double radius = ring.ringRadius();
    int lit = 0;
    // Sample the ring in 10-degree steps, clockwise from twelve o'clock (y down).
    for (int degrees = 5; degrees < 360; degrees += 10)
    {
        // The samples sit at 5, 15, ... 355 degrees. Those below 90 are 5 through 85, nine in all,
        // which the final count checks.
        const double a = degrees * std::numbers::pi / 180.0;
        const int x = static_cast<int>(std::lround(50 + radius * std::sin(a)));
        const int y = static_cast<int>(std::lround(50 - radius * std::cos(a)));
        const bool on = image.pixelColor(x, y).red() > 128;
        if (degrees < 90)
        {
            EXPECT_TRUE(on) << degrees;
            lit += on;
        }
        else
        {
            EXPECT_FALSE(on) << degrees;
        }
    }
    EXPECT_EQ(lit, 9);

    ring.setProgress(0);
    // The tint colours the track, so at zero progress the twelve o'clock sample reads green with
    // no red.
    ring.setTintColor(QColor(0, 255, 0));
    const QImage empty = render(ring);
    EXPECT_EQ(empty.pixelColor(50, static_cast<int>(50 - radius)).red(), 0); // no arc, track only
    EXPECT_GT(empty.pixelColor(50, static_cast<int>(50 - radius)).green(), 128);
}

TEST(ShellProgressViews, FlatBarFillsWithProgressAndKeepsItsWidthUntilTheNextProgress)
{
    View root(QRectF(0, 0, 100, 10), nullptr);
    auto* bar = new SizeableProgressView(QRectF(0, 0, 100, 10), &root);
    bar->setTrackColor(QColor(0, 0, 255));
    bar->setProgressColor(QColor(255, 0, 0));
    bar->setProgress(0);
    QImage image = render(root);
    EXPECT_EQ(image.pixelColor(0, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(99, 5), QColor(0, 0, 255));

    bar->setProgress(1);
    image = render(root);
    EXPECT_EQ(image.pixelColor(0, 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(99, 5), QColor(255, 0, 0));

    bar->setProgress(0.5);
    EXPECT_EQ(bar->filledView()->width(), 50);
    // Changing the frame leaves the filled width alone; only the next setProgress rescales it, 0.5
    // of 80 giving 40.
    bar->setFrame(QRectF(0, 0, 80, 10));
    EXPECT_EQ(bar->filledView()->width(), 50);
    bar->setProgress(0.5);
    EXPECT_EQ(bar->filledView()->width(), 40);
    EXPECT_EQ(bar->filledView()->height(), 10);
}

TEST(ShellProgressViews, ButtonRingDrawsItsDiscUnderTheRings)
{
    ButtonProgressView view(QRectF(0, 0, 60, 60), nullptr);
    view.setCircleColor(QColor(0, 255, 0));
    view.setTrackColor(QColor(0, 0, 255));
    view.setLineColor(QColor(255, 0, 0));
    view.setProgress(0.5);
    const QImage image = render(view);
    const QRectF disc = view.discRect();
    EXPECT_EQ(image.pixelColor(disc.center().toPoint()), QColor(0, 255, 0));
    const double r = view.ringRadius();
    // Right of the centre (three o'clock, inside the half done) red; left (nine o'clock) blue.
    EXPECT_GT(image.pixelColor(static_cast<int>(30 + r), 30).red(), 128);
    EXPECT_GT(image.pixelColor(static_cast<int>(30 - r), 30).blue(), 128);
    EXPECT_LT(image.pixelColor(static_cast<int>(30 - r), 30).red(), 128);
}
