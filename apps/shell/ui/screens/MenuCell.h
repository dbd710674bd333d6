#pragma once

// One row of the side menu: the item's icon (when it has one) and its title on the menu's grey,
// an optional rule along the bottom, and no selection highlight. A tap sends tapped().

#include "shell/ui/kit/View.h"

#include <QImage>
#include <QString>

class QLabel;

namespace ZORBEL
{

class MenuCell : public View
{
    Q_OBJECT

public:
    static constexpr int BACKGROUND_GREY = 55;
    static constexpr int TEXT_GREY = 244;
    static constexpr int RULE_GREY = 73;
    static constexpr double TEXT_POINT_SIZE = 18.0;
    // The room left of the icon, and between the icon and the text.
    static constexpr double INSET = 15.0;

    MenuCell(const QRectF& frame, QWidget* parent);

    void setTitle(const QString& title);
    // A null image shows the title alone.
    void setIcon(const QImage& icon);
    void setHasRule(bool hasRule);

    QLabel* textLabel() const { return m_text; }
    const QImage& icon() const { return m_icon; }
    // Where the icon is painted; empty without one.
    QRectF iconFrame() const;
    bool hasRule() const { return m_hasRule; }

protected:
    // The icon and the rule are painted rather than child views, so that a tap anywhere in the
    // row is the row's.
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout();

    QImage m_icon;
    bool m_hasRule = false;
    QLabel* m_text;
};

} // namespace ZORBEL
