/*
 * Lays out one menu row from its icon: the label starts at INSET, or INSET past the icon's right
 * edge, and stops INSET short of the right side. The icon is painted vertically centred, and the
 * rule in the frame MenuLayout gives for the row's height. Layout runs again on every resize and
 * icon change.
 */
#include "shell/ui/screens/MenuCell.h"

#include "shell/core/MenuLayout.h"
#include "shell/ui/kit/Style.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace ZORBEL
{

MenuCell::MenuCell(const QRectF& frame, QWidget* parent) : View(frame, parent), m_text(new QLabel(this))
{
    setBackgroundColor(QColor(BACKGROUND_GREY, BACKGROUND_GREY, BACKGROUND_GREY));
    m_text->setFont(regularFont(TEXT_POINT_SIZE));
    m_text->setStyleSheet(QStringLiteral("color: rgb(%1, %1, %1); background: transparent").arg(TEXT_GREY));
    // Places the label before any icon or resize arrives.
    layout();
}

void MenuCell::setTitle(const QString& title)
{
    // A title changes no geometry, so no layout follows.
    m_text->setText(title);
}

void MenuCell::setIcon(const QImage& icon)
{
    m_icon = icon;
    layout();
    update();
}

void MenuCell::setHasRule(bool hasRule)
{
    m_hasRule = hasRule;
    update();
}

QRectF MenuCell::iconFrame() const
{
    if (m_icon.isNull())
    {
        return {};
    }
    const QSizeF size(m_icon.size());
    return QRectF(QPointF(INSET, (height() - size.height()) / 2.0), size);
}

void MenuCell::paintContent(QPainter& painter)
{
    if (!m_icon.isNull())
    {
        painter.drawImage(iconFrame(), m_icon);
    }
    if (m_hasRule)
    {
        const MenuRect rule = MenuLayout::ruleFrame(height());
        painter.fillRect(QRectF(rule.x, rule.y, rule.width, rule.height),
                         QColor(RULE_GREY, RULE_GREY, RULE_GREY));
    }
}

void MenuCell::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layout();
}

void MenuCell::layout()
{
    const double textX = m_icon.isNull() ? INSET : iconFrame().right() + INSET;
    // Clamped at zero: a 20-point row without an icon gives 20 - 15 - 15 = -10, so the label gets
    // width 0.
    m_text->setGeometry(QRectF(textX, 0, std::max(0.0, width() - textX - INSET), height()).toAlignedRect());
}

} // namespace ZORBEL
