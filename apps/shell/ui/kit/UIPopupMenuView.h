#pragma once

// A small floating menu: a rounded, translucent white list of 50-point rows, each an icon and a
// title, that runs the row's handler when it is tapped. It neither hides itself nor scrolls;
// rows beyond its height are cut off. Where it is shown and how it goes is its owner's choice.

#include "shell/ui/kit/UIPopupMenuItem.h"
#include "shell/ui/kit/View.h"

#include <vector>

namespace ZORBEL
{

class UIPopupMenuCell;

class UIPopupMenuView : public View
{
    Q_OBJECT

public:
    static constexpr double ROW_HEIGHT = 50.0;
    static constexpr double CORNER_RADIUS = 3.0;
    // White at alpha 0.54.
    static QColor rowColor() { return QColor(255, 255, 255, 138); }

    UIPopupMenuView(const QRectF& frame, QWidget* parent = nullptr);

    void setMenuItems(std::vector<UIPopupMenuItem> items);
    const std::vector<UIPopupMenuItem>& items() const { return m_items; }

    std::size_t numberOfRows() const { return m_rows.size(); }
    UIPopupMenuCell* row(std::size_t index) const { return m_rows.at(index); }

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void didSelectRow(std::size_t index);

    std::vector<UIPopupMenuItem> m_items;
    std::vector<UIPopupMenuCell*> m_rows; // children
};

} // namespace ZORBEL
