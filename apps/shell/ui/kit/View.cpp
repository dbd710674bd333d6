/*
 * Implements the base view's painting, shadows and touch routing. paintEvent paints the view's own
 * background and content at the product of the alphas above it. It then paints each visible
 * child's shadow, which lies outside the child and so belongs to the parent's paint. A shadow
 * image is built once per size and colour: a filled rectangle, blurred by box passes, then scaled
 * to the shadow's opacity. On a press, the parent picks the topmost child whose hit-test area
 * holds the point. That child is tapped only if the release also falls inside it.
 */
#include "shell/ui/kit/View.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ZORBEL
{

namespace
{

// One box-blur pass along rows (horizontal) or columns of a premultiplied image.
void boxBlur(QImage& image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    // One detach and raw rows: scanLine() checks for sharing on every call.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    // Addresses the same buffer by row or by column, so one loop serves both directions.
    auto pixel = [&](int lineIndex, int i) -> QRgb&
    {
        const int x = horizontal ? i : lineIndex;
        const int y = horizontal ? lineIndex : i;
        return reinterpret_cast<QRgb*>(bits + y * bytesPerLine)[x];
    };
    // With radius 2 the window is 5 pixels wide.
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l)
    {
        for (int i = 0; i < length; ++i)
        {
            line[static_cast<std::size_t>(i)] = pixel(l, i);
        }
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign)
        {
            if (i < 0 || i >= length)
            {
                return;
            }
            const QRgb value = line[static_cast<std::size_t>(i)];
            sums[0] += sign * qRed(value);
            sums[1] += sign * qGreen(value);
            sums[2] += sign * qBlue(value);
            sums[3] += sign * qAlpha(value);
        };
        // Primes the running sums with the pixels just left of the first one, so each step needs
        // only one add and one subtract.
        for (int i = -radius; i < radius; ++i)
        {
            add(i, 1);
        }
        for (int i = 0; i < length; ++i)
        {
            add(i + radius, 1);
            // The sums always divide by the full window, so pixels past the ends count as zero and
            // the edges fade out.
            pixel(l, i) = qRgba(sums[0] / window, sums[1] / window, sums[2] / window, sums[3] / window);
            add(i - radius, -1);
        }
    }
}

} // namespace

View::View(QWidget* parent) : QWidget(parent) {}

View::View(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    setFrame(frame);
}

void View::setFrame(const QRectF& frame)
{
    setGeometry(frame.toAlignedRect());
    // The parent paints this view's shadow, so it must repaint when the frame moves.
    if (parentWidget())
    {
        parentWidget()->update();
    }
}

void View::setAlpha(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
    // The shadow is painted by the parent with this view's alpha, so the parent repaints as well.
    if (hasShadow() && parentWidget())
    {
        parentWidget()->update();
    }
}

double View::effectiveAlpha() const
{
    double alpha = m_alpha;
    // Only View ancestors count; other widgets between them are skipped. For example, alphas of
    // 0.5 above 0.8 give 0.4.
    for (const QWidget* above = parentWidget(); above; above = above->parentWidget())
    {
        if (const auto* view = qobject_cast<const View*>(above))
        {
            alpha *= view->m_alpha;
        }
    }
    return alpha;
}

void View::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void View::addShadows(const QColor& color)
{
    m_shadowColor = color;
    m_shadowImage = QImage();
    if (parentWidget())
    {
        parentWidget()->update();
    }
}

const QImage& View::shadowImage()
{
    if (!hasShadow())
    {
        m_shadowImage = QImage();
        return m_shadowImage;
    }
    // The cached image is reused until the size changes; addShadows clears it when the colour
    // changes.
    if (!m_shadowImage.isNull() && m_shadowSize == size())
    {
        return m_shadowImage;
    }
    // The margin is ceil(4) * 2 = 8, so a 40x30 view gets a 56x46 image, with room for the blur to
    // spread.
    const int margin = static_cast<int>(std::ceil(SHADOW_RADIUS)) * 2;
    QImage image(size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(margin, margin), size()), m_shadowColor);
    }
    // Two box passes each way approximate the blur of the given radius.
    const int pass = static_cast<int>(SHADOW_RADIUS / 2);
    for (int i = 0; i < 2; ++i)
    {
        boxBlur(image, pass, true);
        boxBlur(image, pass, false);
    }
    // The shadow's opacity is part of the image, so that painting it needs no extra blend pass.
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // DestinationIn multiplies every pixel's alpha by 204/255, the shadow opacity of 0.8
        // rounded.
        painter.fillRect(image.rect(), QColor(0, 0, 0, static_cast<int>(SHADOW_OPACITY * 255.0 + 0.5)));
    }
    m_shadowImage = image;
    m_shadowSize = size();
    return m_shadowImage;
}

QPointF View::shadowOrigin() const
{
    const double margin = std::ceil(SHADOW_RADIUS) * 2;
    // (0, 1) minus the 8-point margin gives (-8, -7), the image's top-left relative to the view.
    return SHADOW_OFFSET - QPointF(margin, margin);
}

bool View::pointInside(const QPointF& point) const
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    // Insets apply only to an enabled, shown view that has some set; otherwise the plain bounds
    // decide. Negative insets push the area past the bounds.
    if (m_hitTestInsets.isNull() || !isEnabled() || isHidden())
    {
        return bounds.contains(point);
    }
    return bounds.marginsRemoved(m_hitTestInsets).contains(point);
}

void View::paintContent(QPainter&) {}

void View::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double alpha = effectiveAlpha();
    painter.setOpacity(alpha);
    if (m_backgroundColor.alpha() > 0)
    {
        painter.fillRect(rect(), m_backgroundColor);
    }
    paintContent(painter);
    // The children's shadows lie outside the children, so the parent paints them under them.
    for (QObject* object : children())
    {
        auto* child = qobject_cast<View*>(object);
        if (!child || child->isHidden() || !child->hasShadow())
        {
            continue;
        }
        // The child's shadow takes this view's effective alpha times the child's own.
        paintShadow(painter, *child, alpha * child->m_alpha);
    }
}

void View::paintShadow(QPainter& painter, View& child, double opacity)
{
    const QImage& image = child.shadowImage();
    const QPoint origin = child.pos() + child.shadowOrigin().toPoint();
    painter.setOpacity(opacity);
    // Any transparency lets the shadow's middle show through, so the whole image is drawn.
    if (opacity < 1.0 || child.m_backgroundColor.alpha() < 255)
    {
        painter.drawImage(origin, image);
        return;
    }
    // An opaque child covers the middle of its shadow: only the four strips around it show.
    const QRect covered = QRect(child.pos(), child.size()).translated(-origin);
    const QRect all = image.rect();
    const QRect strips[] = {
        QRect(all.left(), all.top(), all.width(), covered.top() - all.top()),
        QRect(all.left(), covered.bottom() + 1, all.width(), all.bottom() - covered.bottom()),
        QRect(all.left(), covered.top(), covered.left() - all.left(), covered.height()),
        QRect(covered.right() + 1, covered.top(), all.right() - covered.right(), covered.height()),
    };
    for (const QRect& strip : strips)
    {
        // Zero-width or zero-height strips are invalid and are skipped.
        if (strip.isValid())
        {
            painter.drawImage(origin + strip.topLeft(), image, strip);
        }
    }
}

View* View::childTakingPoint(const QPointF& point) const
{
    const QObjectList& list = children();
    // Later children are painted over earlier ones, so the search runs from the last child to the
    // first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        auto* child = qobject_cast<View*>(*it);
        if (child && !child->isHidden() && child->isEnabled() &&
            child->pointInside(point - QPointF(child->pos())))
        {
            return child;
        }
    }
    return nullptr;
}

void View::mousePressEvent(QMouseEvent* event)
{
    // A press that lands on this view, such as in a child's enlarged hit area outside the child,
    // is routed to the child found here.
    m_pressedChild = childTakingPoint(event->position());
    event->accept();
}

void View::mouseReleaseEvent(QMouseEvent* event)
{
    View* pressed = m_pressedChild.data();
    m_pressedChild = nullptr;
    if (pressed)
    {
        // The release must also fall inside the pressed child, so dragging off cancels the tap.
        if (pressed->pointInside(event->position() - QPointF(pressed->pos())))
        {
            pressed->onTap();
        }
    }
    else if (pointInside(event->position()))
    {
        // This view's own tap fires only when no child took the press.
        onTap();
    }
    event->accept();
}

} // namespace ZORBEL
