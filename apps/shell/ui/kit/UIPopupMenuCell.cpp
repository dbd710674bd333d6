/*
 * Lays out one menu row. The icon is painted and the title sits in a child ShrinkingLabel, and
 * layout() runs on construction and on every resize.
 */
#include "shell/ui/kit/UIPopupMenuCell.h"

#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/UIPopupMenuView.h"

#include <QPainter>

#include <algorithm>

namespace ZORBEL
{

UIPopupMenuCell::UIPopupMenuCell(const QRectF& frame, const QString& title, const QImage& icon,
                                 QWidget* parent)
    : View(frame, parent), m_icon(icon), m_label(new ShrinkingLabel(this))
{
    setBackgroundColor(UIPopupMenuView::rowColor());
    m_label->setFullFont(regularFont(TEXT_POINT_SIZE));
    m_label->setStyleSheet(QStringLiteral("color: black; background: transparent"));
    // The label gets its width before the title is set, so the title is fitted to the row's width.
    layout();
    m_label->setText(title);
}

void UIPopupMenuCell::paintContent(QPainter& painter)
{
    if (!m_icon.isNull())
    {
        painter.drawImage(QPointF(INSET, (height() - m_icon.height()) / 2.0), m_icon);
    }
}

void UIPopupMenuCell::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layout();
}

void UIPopupMenuCell::layout()
{
    // With no icon the text starts at 15; with a 24-wide icon it starts at 15 + 24 + 15 = 54.
    const double textX = m_icon.isNull() ? INSET : INSET + m_icon.width() + INSET;
    m_label->setGeometry(QRectF(textX, 0, std::max(0.0, width() - textX - INSET), height()).toAlignedRect());
}

} // namespace ZORBEL
