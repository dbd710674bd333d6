/*
 * Wraps a content View in a scroll area with only vertical scrolling and thin styled indicators.
 * The area never resizes the content itself, so layoutContent gives it the viewport's width and
 * the larger of the owner's height and the viewport's. This happens on construction, on
 * setContentHeight and on every resize.
 */
#include "shell/ui/kit/ScrollView.h"

#include "shell/ui/kit/View.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

ScrollView::ScrollView(const QRectF& frame, QWidget* parent) : QScrollArea(parent), m_content(new View)
{
    setGeometry(frame.toAlignedRect());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the size layoutContent gives it; a resizable widget would be stretched or
    // squeezed to the viewport.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                 "QScrollBar:vertical { width: 3px; background: transparent; margin: 0; }"
                                 "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 150);"
                                 " border-radius: 1px; min-height: 20px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                 " { background: transparent; }"));
    setWidget(m_content);
    // setWidget turns the content's background fill on; the screen's own colour shows through.
    m_content->setAutoFillBackground(false);
    m_contentHeight = frame.height();
    layoutContent();
}

void ScrollView::setContentHeight(double height)
{
    m_contentHeight = height;
    layoutContent();
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutContent();
}

void ScrollView::layoutContent()
{
    // Example: content 812.3 high in a 400-high viewport gives 813 and scrolls; content 300 high
    // gives 400, so the content still fills the area.
    const int height =
        static_cast<int>(std::ceil(std::max(m_contentHeight, static_cast<double>(viewport()->height()))));
    m_content->resize(viewport()->width(), height);
}

} // namespace ZORBEL
