#pragma once

// A vertically scrolling area over a content view, with thin white scroll indicators and no
// frame or background of its own. The content is as wide as the area; its height is set by the
// owner and never below the area's own.

#include <QScrollArea>

namespace ZORBEL
{

class View;

class ScrollView : public QScrollArea
{
    Q_OBJECT

public:
    ScrollView(const QRectF& frame, QWidget* parent);

    View* contentView() const { return m_content; }
    void setContentHeight(double height);
    double contentHeight() const { return m_contentHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();

    View* m_content; // owned by the scroll area
    double m_contentHeight = 0;
};

} // namespace ZORBEL
