#include "shell/ui/screens/CollectionView.h"

#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/View.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

namespace
{

// The content view paints its cells' shadows (it has room around them) and passes every mouse
// event up to the scroll area, which tells drags from taps.
class CollectionContentView : public View
{
public:
    explicit CollectionContentView(QWidget* parent) : View(parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
};

QRectF toRectF(const CatalogueRect& rect)
{
    return QRectF(rect.x, rect.y, rect.width, rect.height);
}

} // namespace

CollectionView::CollectionView(CollectionDataSource& dataSource, QWidget* parent)
    : QScrollArea(parent), m_dataSource(dataSource)
{
    setFrameShape(QFrame::NoFrame);
    // Without a frame or scroll bars the viewport is the whole collection, whose size is known
    // at once (a hidden viewport is laid out only when shown).
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* content = new CollectionContentView(nullptr);
    setWidget(content);
    // setWidget turns the content's background fill on (Qt's light window grey); the screen's own
    // colour shows around the cells and past the content's end.
    content->setAutoFillBackground(false);
}

void CollectionView::setFlowLayout(const FlowLayout& layout)
{
    m_layout = layout;
    reloadData();
}

void CollectionView::reloadData()
{
    ++m_reloadCount;
    const std::size_t count = m_dataSource.numberOfItems();
    const QSize viewSize = size();
    FlowResult flow = layoutFlow(m_layout, count, {double(viewSize.width()), double(viewSize.height())});
    m_frames = std::move(flow.frames);
    m_contentSize = flow.contentSize;
    // Cells from before are laid out again only when asked for again.
    for (auto& cell : m_placed)
    {
        if (cell && cell->parentWidget() == widget())
        {
            cell->hide();
        }
    }
    m_placed.assign(count, nullptr);
    const double offset = contentOffset();
    widget()->resize(static_cast<int>(std::ceil(m_contentSize.width)),
                     static_cast<int>(std::ceil(m_contentSize.height)));
    // The scroll area sets its ranges when the content's resize event arrives, which a hidden
    // collection gets only once shown: set them now.
    horizontalScrollBar()->setRange(0, std::max(0, widget()->width() - width()));
    verticalScrollBar()->setRange(0, std::max(0, widget()->height() - height()));
    setContentOffset(offset);
    placeCellsInView();
    widget()->update();
}

void CollectionView::placeCellsInView()
{
    const double offset = contentOffset();
    const double viewExtent = m_layout.horizontal ? width() : height();
    // One screen ahead on either side, so that a drag never shows an empty place.
    const double from = offset - viewExtent;
    const double to = offset + 2 * viewExtent;
    for (std::size_t i = 0; i < m_frames.size(); ++i)
    {
        if (m_placed[i])
        {
            continue;
        }
        const CatalogueRect& frame = m_frames[i];
        const double start = m_layout.horizontal ? frame.x : frame.y;
        const double end = start + (m_layout.horizontal ? frame.width : frame.height);
        if (end < from || start > to)
        {
            continue;
        }
        View* cell = m_dataSource.cellForItem(i);
        if (!cell)
        {
            continue;
        }
        if (cell->parentWidget() != widget())
        {
            cell->setParent(widget());
        }
        cell->setFrame(toRectF(frame));
        cell->show();
        m_placed[i] = cell;
    }
}

double CollectionView::contentOffset() const
{
    return m_layout.horizontal ? horizontalScrollBar()->value() : verticalScrollBar()->value();
}

double CollectionView::maxContentOffset() const
{
    return m_layout.horizontal ? horizontalScrollBar()->maximum() : verticalScrollBar()->maximum();
}

void CollectionView::setContentOffset(double offset)
{
    QScrollBar* bar = m_layout.horizontal ? horizontalScrollBar() : verticalScrollBar();
    bar->setValue(static_cast<int>(std::lround(std::clamp(offset, 0.0, double(bar->maximum())))));
}

std::size_t CollectionView::itemAt(const QPointF& viewportPoint) const
{
    const QPointF point =
        viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (std::size_t i = 0; i < m_frames.size(); ++i)
    {
        if (toRectF(m_frames[i]).contains(point))
        {
            return i;
        }
    }
    return m_frames.size();
}

void CollectionView::setUserInteractionEnabled(bool enabled)
{
    m_interactionEnabled = enabled;
    if (!enabled)
    {
        m_pressed = false;
        m_dragging = false;
    }
}

bool CollectionView::isGliding() const
{
    return m_glide && m_glide->state() == QAbstractAnimation::Running;
}

void CollectionView::stopGlide()
{
    if (m_glide)
    {
        m_glide->stop(); // deletes it
    }
}

void CollectionView::glideTo(double target)
{
    stopGlide();
    const double from = contentOffset();
    target = std::clamp(target, 0.0, maxContentOffset());
    if (std::abs(target - from) < 0.5)
    {
        setContentOffset(target);
        return;
    }
    m_glide = animate(
        this, GLIDE_SECONDS, 0,
        [this, from, target](double t)
        {
            const double eased = 1.0 - (1.0 - t) * (1.0 - t);
            setContentOffset(from + (target - from) * eased);
        },
        [this, target] { setContentOffset(target); });
}

void CollectionView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_interactionEnabled || event->button() != Qt::LeftButton)
    {
        return;
    }
    stopGlide();
    m_pressed = true;
    m_dragging = false;
    m_pressPoint = event->position();
    m_pressOffset = contentOffset();
    m_velocity.reset();
    m_velocity.addSample(static_cast<std::int64_t>(event->timestamp()), m_pressOffset);
}

void CollectionView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_pressed || !m_interactionEnabled)
    {
        return;
    }
    const double moved = along(event->position()) - along(m_pressPoint);
    if (!m_dragging && std::abs(moved) < TAP_SLOP &&
        QLineF(event->position(), m_pressPoint).length() < TAP_SLOP)
    {
        return;
    }
    m_dragging = true;
    setContentOffset(m_pressOffset - moved);
    m_velocity.addSample(static_cast<std::int64_t>(event->timestamp()), m_pressOffset - moved);
}

void CollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_pressed || !m_interactionEnabled || event->button() != Qt::LeftButton)
    {
        return;
    }
    m_pressed = false;
    if (!m_dragging)
    {
        const std::size_t item = itemAt(event->position());
        if (item < m_frames.size())
        {
            m_dataSource.didSelectItem(item);
        }
        return;
    }
    m_dragging = false;
    const double moved = along(event->position()) - along(m_pressPoint);
    const double release = std::clamp(m_pressOffset - moved, 0.0, maxContentOffset());
    const auto time = static_cast<std::int64_t>(event->timestamp());
    m_velocity.addSample(time, release);
    glideTo(m_dataSource.restingOffset(m_pressOffset, release, m_velocity.velocity(time)));
}

void CollectionView::wheelEvent(QWheelEvent* event)
{
    // The carousel moves by drags only, so that it always rests on a poster.
    if (!m_interactionEnabled || m_layout.horizontal)
    {
        event->ignore();
        return;
    }
    stopGlide();
    QScrollArea::wheelEvent(event);
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    reloadData();
}

void CollectionView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    placeCellsInView();
}

} // namespace ZORBEL
