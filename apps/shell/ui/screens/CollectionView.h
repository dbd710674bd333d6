#pragma once

// The catalogue's collection: cells placed absolutely at the frames of a flow layout on a content
// view inside a scroll area. Cells belong to the data source (its poster map); the collection
// asks for a cell only when its frame comes within a screen of the visible part, and only
// borrows it as a child. The mouse drags the content along the flow (no scroll bars); a press
// and release that moved less than the slop selects the item under it. When a drag is let go
// the data source says where the content comes to rest, and it glides there on the animation
// clock.

#include "shell/core/CatalogueLayout.h"
#include "shell/core/DragVelocityTracker.h"

#include <QPointer>
#include <QScrollArea>

#include <cstddef>
#include <vector>

class QVariantAnimation;

namespace ZORBEL
{

class View;

class CollectionDataSource
{
public:
    virtual ~CollectionDataSource() = default;
    virtual std::size_t numberOfItems() const = 0;
    // The cell of an item, or none (the item's place stays empty).
    virtual View* cellForItem(std::size_t index) = 0;
    virtual void didSelectItem(std::size_t index) = 0;
    // Where content let go at releaseOffset (along the flow) with velocity (points per second,
    // towards larger offsets) comes to rest; startOffset is where the drag began.
    virtual double restingOffset(double startOffset, double releaseOffset, double velocity) = 0;
};

class CollectionView : public QScrollArea
{
    Q_OBJECT

public:
    // A press must move this far before it drags instead of selecting.
    static constexpr double TAP_SLOP = 10.0;
    static constexpr double GLIDE_SECONDS = 0.3;

    CollectionView(CollectionDataSource& dataSource, QWidget* parent);

    void setFlowLayout(const FlowLayout& layout);
    const FlowLayout& flowLayout() const { return m_layout; }
    // Lays the items out again and asks for the cells in view.
    void reloadData();
    std::size_t reloadCount() const { return m_reloadCount; }

    const std::vector<CatalogueRect>& itemFrames() const { return m_frames; }
    CatalogueSize contentSize() const { return m_contentSize; }
    // Along the flow.
    double contentOffset() const;
    void setContentOffset(double offset);
    double maxContentOffset() const;
    // The item under a point of the viewport, or the item count when none.
    std::size_t itemAt(const QPointF& viewportPoint) const;

    // Off, the collection takes no touches or wheel turns.
    void setUserInteractionEnabled(bool enabled);
    bool isUserInteractionEnabled() const { return m_interactionEnabled; }
    bool isGliding() const;

    QWidget* contentView() const { return widget(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double along(const QPointF& point) const { return m_layout.horizontal ? point.x() : point.y(); }
    void placeCellsInView();
    void stopGlide();
    void glideTo(double offset);

    CollectionDataSource& m_dataSource; // not owned; owns the collection
    FlowLayout m_layout;
    std::vector<CatalogueRect> m_frames;
    std::vector<QPointer<View>> m_placed; // by item; what the data source gave
    CatalogueSize m_contentSize;
    std::size_t m_reloadCount = 0;
    bool m_interactionEnabled = true;

    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPoint;
    double m_pressOffset = 0;
    DragVelocityTracker m_velocity;
    QPointer<QVariantAnimation> m_glide;
};

} // namespace ZORBEL
