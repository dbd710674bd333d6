// Draws the shell's bundle images (the resume banners' icons) into a directory at build time:
// each a disc in the story's theme colour with a play mark, nothing taken from elsewhere.
//
//   zorbel_shell_images <output directory>

#include "DetailsImages.h"
#include "MenuImages.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace
{
// name is the PNG file's base name; colour fills the disc.
struct Icon
{
    const char* name;
    QColor colour;
};

// Side of each resume icon in pixels. The play mark's corners are fractions of it, for example
// 0.40 * 96 = 38.4 and 0.72 * 96 = 69.12.
constexpr int SIZE = 96;

bool drawIcon(const QString& directory, const Icon& icon)
{
    QImage image(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(icon.colour);
    // The disc is inset 4 pixels on each side, so it is 88 pixels across.
    painter.drawEllipse(QRectF(4, 4, SIZE - 8, SIZE - 8));
    QPainterPath play;
    play.moveTo(SIZE * 0.40, SIZE * 0.30);
    play.lineTo(SIZE * 0.72, SIZE * 0.50);
    play.lineTo(SIZE * 0.40, SIZE * 0.70);
    play.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(play);
    // Ending the painter before saving ensures the drawing has reached the image.
    painter.end();
    return image.save(directory + QStringLiteral("/%1.png").arg(QLatin1String(icon.name)), "PNG");
}

// The resume banner's close button: a white cross on a transparent square.
bool drawCloseIcon(const QString& directory)
{
    constexpr int CLOSE_SIZE = 20;
    QImage image(CLOSE_SIZE, CLOSE_SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(CLOSE_SIZE - 4, CLOSE_SIZE - 4));
    painter.drawLine(QPointF(CLOSE_SIZE - 4, 4), QPointF(4, CLOSE_SIZE - 4));
    painter.end();
    return image.save(directory + QStringLiteral("/CloseIcon.png"), "PNG");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zorbel_shell_images <output directory>\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const QString directory = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parents and succeeds when the directory already exists.
    if (!QDir().mkpath(directory))
    {
        std::fprintf(stderr, "zorbel_shell_images: cannot create %s\n", argv[1]);
        return 1;
    }
    const Icon icons[] = {
        {"resumeicon_sablo", QColor(92, 107, 192)},
        {"resumeicon_tolverin", QColor(130, 119, 23)},
        {"resumeicon_kestramond", QColor(0, 105, 92)},
        {"resumeicon_briskel", QColor(84, 110, 122)},
    };
    // Stops at the first icon that fails; icons already written stay on disk.
    for (const Icon& icon : icons)
    {
        if (!drawIcon(directory, icon))
        {
            std::fprintf(stderr, "zorbel_shell_images: cannot write %s\n", icon.name);
            return 1;
        }
    }
    // The remaining groups run after the icons in this order, and each failure ends the program
    // with status 1.
    if (!ZORBEL::drawDetailsImages(directory))
    {
        std::fprintf(stderr, "zorbel_shell_images: cannot write the details screen's images\n");
        return 1;
    }
    if (!drawCloseIcon(directory))
    {
        std::fprintf(stderr, "zorbel_shell_images: cannot write CloseIcon\n");
        return 1;
    }
    // The menu images come last and set the exit status directly: 0 when all were written, 1
    // otherwise.
    return ZORBEL::drawMenuImages(directory) ? 0 : 1;
}
