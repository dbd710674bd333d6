/*
 * Draws the side menu's images and the share image onto transparent ARGB canvases and saves them
 * as PNG. Each helper returns a finished QImage. drawMenuImages builds all five up front in a
 * table of names and images, then writes them in order and stops at the first write that fails.
 */
#include "MenuImages.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdio>

namespace ZORBEL
{

namespace
{
// LIGHT fills the browse tiles, the bookmark and the logo text; ACCENT fills the logo's outer
// disc.
const QColor LIGHT(244, 244, 244);
const QColor ACCENT(128, 222, 234);

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Three bars.
QImage sidebarIcon()
{
    QImage image = blank(22, 18);
    QPainter painter(&image);
    for (int i = 0; i < 3; ++i)
    {
        // Bars 2 pixels high at y 2, 8 and 14, spanning x 1 to 21 of the 22 by 18 image.
        painter.fillRect(QRect(1, 2 + i * 6, 20, 2), Qt::white);
    }
    return image;
}

// A lens-shaped mark over the application's name, twice as wide as high.
QImage logo()
{
    QImage image = blank(400, 200);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ACCENT);
    // The accent disc (x 160..240, y 30..110) and the grey disc (36 pixels at 182, 52) share the
    // centre (200, 70), so the grey one shows as a ring's hole; the text is centred in the band y
    // 120 to 180.
    painter.drawEllipse(QRectF(160, 30, 80, 80));
    painter.setBrush(QColor(55, 55, 55));
    painter.drawEllipse(QRectF(182, 52, 36, 36));
    // Qt substitutes another family when this one is not installed, so the text can look different
    // from machine to machine.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(LIGHT);
    painter.drawText(QRectF(0, 120, 400, 60), Qt::AlignCenter, QStringLiteral("Glintway Stories"));
    return image;
}

// A two-by-two grid of tiles.
QImage browseIcon()
{
    QImage image = blank(24, 24);
    QPainter painter(&image);
    for (int i = 0; i < 4; ++i)
    {
        // i % 2 picks the column and i / 2 the row: 9-pixel tiles at offsets 2 and 13, so i = 3
        // lands at (13, 13).
        painter.fillRect(QRect(2 + (i % 2) * 11, 2 + (i / 2) * 11, 9, 9), LIGHT);
    }
    return image;
}

// A bookmark.
QImage myStoriesIcon()
{
    QImage image = blank(24, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath mark;
    mark.moveTo(5, 2);
    mark.lineTo(19, 2);
    mark.lineTo(19, 22);
    mark.lineTo(12, 16);
    mark.lineTo(5, 22);
    mark.closeSubpath();
    painter.fillPath(mark, LIGHT);
    return image;
}
// A box with an arrow rising out of it.
QImage shareImage()
{
    QImage image = blank(44, 44);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 3);
    // Miter joins keep the box corners square.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    QPainterPath box;
    // The box is an open path that starts and ends 7 pixels from the centre, leaving a gap from x
    // 15 to x 29 for the arrow's shaft at x 22.
    box.moveTo(15, 16);
    box.lineTo(8, 16);
    box.lineTo(8, 41);
    box.lineTo(36, 41);
    box.lineTo(36, 16);
    box.lineTo(29, 16);
    painter.drawPath(box);
    painter.drawLine(QPointF(22, 4), QPointF(22, 29));
    QPainterPath head;
    head.moveTo(14, 12);
    head.lineTo(22, 4);
    head.lineTo(30, 12);
    painter.drawPath(head);
    return image;
}
} // namespace

bool drawMenuImages(const QString& directory)
{
    const struct
    {
        const char* name;
        QImage image;
    } images[] = {
        {"SidebarIcon", sidebarIcon()},     {"image_GSlogo", logo()},     {"BrowseIcon", browseIcon()},
        {"MyStoriesIcon", myStoriesIcon()}, {"ShareImage", shareImage()},
    };
    for (const auto& entry : images)
    {
        if (!entry.image.save(directory + QStringLiteral("/%1.png").arg(QLatin1String(entry.name)), "PNG"))
        {
            // Images written before the failing one stay in directory.
            std::fprintf(stderr, "zorbel_shell_images: cannot write %s\n", entry.name);
            return false;
        }
    }
    return true;
}

} // namespace ZORBEL
