#include "shell/ui/kit/UIPopupMenuView.h"

#include "shell/ui/kit/UIPopupMenuCell.h"

#include <QPainter>
#include <QPainterPath>

namespace ZORBEL
{

UIPopupMenuView::UIPopupMenuView(const QRectF& frame, QWidget* parent) : View(frame, parent)
{
    addShadows(Qt::black);
}

void UIPopupMenuView::setMenuItems(std::vector<UIPopupMenuItem> items)
{
    for (View* row : m_rows)
    {
        // Later: a row's own tap handler may be what sets the new items.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_items = std::move(items);
    for (std::size_t index = 0; index < m_items.size(); ++index)
    {
        const UIPopupMenuItem& item = m_items[index];
        auto* row =
            new UIPopupMenuCell(QRectF(0, static_cast<double>(index) * ROW_HEIGHT, width(), ROW_HEIGHT),
                                item.title, item.icon, this);
        connect(row, &View::tapped, this, [this, index] { didSelectRow(index); });
        row->show();
        m_rows.push_back(row);
    }
    update();
}

void UIPopupMenuView::didSelectRow(std::size_t index)
{
    if (index < m_items.size() && m_items[index].pressHandler)
    {
        // A copy: the handler may set new items, which would destroy the one running.
        const std::function<void()> handler = m_items[index].pressHandler;
        handler();
    }
}

void UIPopupMenuView::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), CORNER_RADIUS, CORNER_RADIUS);
    painter.fillPath(rounded, rowColor());
}

void UIPopupMenuView::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), CORNER_RADIUS, CORNER_RADIUS);
    // The rows are cut to the rounded corners and to the menu's height: it does not scroll.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    for (std::size_t index = 0; index < m_rows.size(); ++index)
    {
        m_rows[index]->setFrame(QRectF(0, static_cast<double>(index) * ROW_HEIGHT, width(), ROW_HEIGHT));
    }
}

} // namespace ZORBEL
