/*
 * Tests how View paints and takes touches, by rendering small View trees into images and sending
 * synthesized clicks. Alpha is checked as a product down the tree and in the blended pixels.
 * Hit-test insets are checked against a button's bounds, its visibility and its enabled state. The
 * shadow is checked both in the pixels and in whether its cached image is rebuilt.
 */
#include "shell/ui/kit/View.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
QImage render(QWidget& widget)
{
    // The image is filled black first, so a pixel that no View paints shows up as black in the
    // result.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground means only what the Views paint themselves reaches
    // the image.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}
} // namespace

TEST(ShellView, AlphaMultipliesDownTheTreeAndBlendsThePixels)
{
    View root(QRectF(0, 0, 40, 40), nullptr);
    root.setBackgroundColor(Qt::white);
    auto* half = new View(QRectF(0, 0, 20, 40), &root);
    half->setBackgroundColor(QColor(255, 0, 0));
    half->setAlpha(0.5);
    auto* inner = new View(QRectF(0, 20, 20, 20), half);
    inner->setBackgroundColor(QColor(0, 0, 255));
    inner->setAlpha(0.5);
    // The parent's 0.5 times the child's own 0.5 gives 0.25.
    EXPECT_DOUBLE_EQ(inner->effectiveAlpha(), 0.25);

    const QImage image = render(root);
    const QColor blended = image.pixelColor(5, 5); // red at 0.5 over white
    // Red at 0.5 over white leaves green and blue at 255 × 0.5 = 127.5, hence 128 with a small
    // tolerance.
    EXPECT_NEAR(blended.red(), 255, 2);
    EXPECT_NEAR(blended.green(), 128, 3);
    EXPECT_NEAR(blended.blue(), 128, 3);
    EXPECT_EQ(image.pixelColor(30, 5), QColor(Qt::white));
    const QColor quarter = image.pixelColor(5, 30); // blue at 0.25 over the blended red
    // Blue at 0.25 over (255, 128, 128) gives 128 + 127 / 4 ≈ 159, and green drops to about 128 ×
    // 0.75 = 96.
    EXPECT_NEAR(quarter.blue(), 128 + (255 - 128) / 4, 4);
    EXPECT_LT(quarter.green(), 128);

    half->setAlpha(0); // nothing of it or its child remains
    const QImage hidden = render(root);
    EXPECT_EQ(hidden.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(hidden.pixelColor(5, 30), QColor(Qt::white));
}

TEST(ShellView, HitTestInsetsTakeTouchesAroundAVisibleEnabledView)
{
    View root(QRectF(0, 0, 100, 100), nullptr);
    auto* button = new View(QRectF(40, 40, 20, 20), &root);
    // Negative insets grow the touch area by 10 on every side, so the button takes touches from 30
    // to 70 in root coordinates.
    button->setHitTestEdgeInsets(QMarginsF(-10, -10, -10, -10));
    root.show();
    QSignalSpy tapped(button, &View::tapped);
    QSignalSpy rootTapped(&root, &View::tapped);

    QTest::mouseClick(&root, Qt::LeftButton, {}, QPoint(35, 50)); // 5 px left of the bounds
    EXPECT_EQ(tapped.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10)); // inside
    EXPECT_EQ(tapped.count(), 2);
    // At x = 25 the point is 15 from the bounds, beyond the 10-point margin, so the root's own
    // tapped fires instead.
    QTest::mouseClick(&root, Qt::LeftButton, {}, QPoint(25, 50)); // 15 px away: the root's own
    EXPECT_EQ(tapped.count(), 2);
    EXPECT_EQ(rootTapped.count(), 1);

    button->hide();
    // A hidden button no longer takes the touch, even inside its grown area.
    QTest::mouseClick(&root, Qt::LeftButton, {}, QPoint(35, 50));
    EXPECT_EQ(tapped.count(), 2);
    button->show();
    button->setEnabled(false);
    EXPECT_FALSE(button->pointInside(QPointF(-5, 10)));
    button->setEnabled(true);
    EXPECT_TRUE(button->pointInside(QPointF(-5, 10)));
    button->setHitTestEdgeInsets(QMarginsF());
    // Without insets, x = −5 lies outside the 20-point-wide bounds.
    EXPECT_FALSE(button->pointInside(QPointF(-5, 10)));
    EXPECT_TRUE(button->pointInside(QPointF(5, 10)));
}

TEST(ShellView, TheShadowIsPaintedAroundTheViewFromOneCachedImage)
{
    View root(QRectF(0, 0, 60, 60), nullptr);
    root.setBackgroundColor(Qt::white);
    auto* card = new View(QRectF(20, 20, 20, 20), &root);
    card->setBackgroundColor(Qt::white);
    const QImage plain = render(root);
    card->addShadows(Qt::black);
    const QImage shadowed = render(root);
    // Just below the card (offset 1 down) the shadow darkens the white; far away nothing does.
    EXPECT_LT(shadowed.pixelColor(30, 41).red(), 200);
    // The unshadowed render proves that the darkening at this pixel comes from the shadow alone.
    EXPECT_EQ(plain.pixelColor(30, 41), QColor(Qt::white));
    EXPECT_EQ(shadowed.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(shadowed.pixelColor(30, 30), QColor(Qt::white)); // the card covers its own shadow

    const QImage& first = card->shadowImage();
    // cacheKey identifies the image data, so an unchanged key after another render means the
    // shadow image was not rebuilt.
    const qint64 key = first.cacheKey();
    render(root);
    EXPECT_EQ(card->shadowImage().cacheKey(), key); // kept while the size stays
    card->setFrame(QRectF(20, 20, 24, 20));
    EXPECT_NE(card->shadowImage().cacheKey(), key);
    // The test expects the shadow image to be 16 wider than the new 24-point frame.
    EXPECT_EQ(card->shadowImage().width(), 24 + 16);
}
