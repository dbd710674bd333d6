#pragma once

// One row of a popup menu: the item's icon at the left, painted, and its title in a label that
// shrinks to fit, on translucent white. A tap anywhere in the row sends tapped().

#include "shell/ui/kit/View.h"

#include <QImage>

namespace ZORBEL
{

class ShrinkingLabel;

class UIPopupMenuCell : public View
{
    Q_OBJECT

public:
    static constexpr double TEXT_POINT_SIZE = 16.0;
    static constexpr double INSET = 15.0;

    UIPopupMenuCell(const QRectF& frame, const QString& title, const QImage& icon, QWidget* parent);

    ShrinkingLabel* textLabel() const { return m_label; }
    const QImage& icon() const { return m_icon; }

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout();

    QImage m_icon;
    ShrinkingLabel* m_label;
};

} // namespace ZORBEL
