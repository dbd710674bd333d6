// The details screen's bundle images: the action button's marks, the free ribbon, the remove
// icon, the back arrow, the audio badge and the poster shown before a story's own arrives. Plain
// shapes in white or the shell's greys, drawn here from nothing.

#include "DetailsImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>

namespace
{
// Every image goes through here: a transparent premultiplied ARGB canvas of width by height,
// antialiased, drawn by the callback in pixel coordinates and saved as directory/name.png.
// painter.end() runs before the save so all drawing has reached the image.
bool save(const QString& directory, const char* name, int width, int height,
          const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image.save(directory + QStringLiteral("/%1.png").arg(QLatin1String(name)), "PNG");
}

// Round caps and joins give the line icons their soft ends.
QPen whitePen(double width)
{
    return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}
} // namespace

namespace ZORBEL
{

bool drawDetailsImages(const QString& directory)
{
    // ok &= keeps drawing the rest after a failure and returns false if any save failed; the
    // caller learns only that one failed, not which.
    bool ok = true;
    ok &= save(directory, "PlayImage", 28, 28,
               [](QPainter& p)
               {
                   QPainterPath play;
                   // A right-pointing triangle whose tip (25, 14) sits at the vertical middle
                   // between the corners at y 4 and y 24.
                   play.moveTo(8, 4);
                   play.lineTo(25, 14);
                   play.lineTo(8, 24);
                   play.closeSubpath();
                   p.fillPath(play, Qt::white);
               });
    ok &= save(directory, "DownloadImage", 24, 24,
               [](QPainter& p)
               {
                   p.setPen(whitePen(3));
                   // Down arrow: a shaft from y 3 to y 18 and two strokes meeting at its tip (12,
                   // 18).
                   p.drawLine(QPointF(12, 3), QPointF(12, 18));
                   p.drawLine(QPointF(5, 11), QPointF(12, 18));
                   p.drawLine(QPointF(19, 11), QPointF(12, 18));
               });
    ok &= save(directory, "StopDownloadImage", 20, 20,
               [](QPainter& p) { p.fillRect(QRectF(3, 3, 14, 14), Qt::white); });
    ok &= save(directory, "FreeBanner", 120, 24,
               [](QPainter& p)
               {
                   QPainterPath ribbon;
                   // A ribbon with notched ends, each end cutting in 8 pixels to a point at
                   // mid-height y 12, filled yellow unlike the white marks.
                   ribbon.moveTo(0, 0);
                   ribbon.lineTo(120, 0);
                   ribbon.lineTo(112, 12);
                   ribbon.lineTo(120, 24);
                   ribbon.lineTo(0, 24);
                   ribbon.lineTo(8, 12);
                   ribbon.closeSubpath();
                   p.fillPath(ribbon, QColor(255, 214, 64));
               });
    ok &=
        save(directory, "RemoveStoryImage", 30, 30,
             [](QPainter& p)
             {
                 p.setPen(whitePen(2.5));
                 // Bin outline: the lid across y 7, a handle at y 3, and an open polyline for the
                 // sides and bottom that narrows from x 8..22 at the top to x 9..21 at y 27.
                 p.drawLine(QPointF(5, 7), QPointF(25, 7));
                 p.drawLine(QPointF(12, 3), QPointF(18, 3));
                 p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(9, 27), QPointF(21, 27), QPointF(22, 7)}));
             });
    ok &= save(directory, "BackIcon", 24, 24,
               [](QPainter& p)
               {
                   p.setPen(whitePen(3));
                   // Left arrow: a shaft along y 12 and two strokes leaving the tip (4, 12) at 45
                   // degrees, 7 pixels across and 7 down or up.
                   p.drawLine(QPointF(4, 12), QPointF(20, 12));
                   p.drawLine(QPointF(4, 12), QPointF(11, 5));
                   p.drawLine(QPointF(4, 12), QPointF(11, 19));
               });
    ok &= save(directory, "audio_icon", 60, 60,
               [](QPainter& p)
               {
                   p.setPen(whitePen(4));
                   // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper
                   // half of the 40-pixel circle as a headband; the two rectangles from y 30 to y
                   // 48 are the ear cups.
                   p.drawArc(QRectF(10, 12, 40, 40), 0, 180 * 16);
                   p.fillRect(QRectF(8, 30, 10, 18), Qt::white);
                   p.fillRect(QRectF(42, 30, 10, 18), Qt::white);
               });
    ok &= save(directory, "poster_template", 375, 500,
               [](QPainter& p)
               {
                   // A vertical gradient from a lighter to a darker grey over the full 500-pixel
                   // height, then a translucent white ring (alpha 60) centred at x 187.5, half of
                   // the 375 width.
                   QLinearGradient gradient(0, 0, 0, 500);
                   gradient.setColorAt(0, QColor(58, 62, 74));
                   gradient.setColorAt(1, QColor(18, 20, 26));
                   p.fillRect(QRectF(0, 0, 375, 500), gradient);
                   p.setPen(QPen(QColor(255, 255, 255, 60), 6));
                   p.drawEllipse(QPointF(187.5, 230), 70, 70);
               });
    return ok;
}

} // namespace ZORBEL
