/*
 * Lays out a title label and a rich-text label inside one view, either stacked or side by side,
 * and records the height that layout needs. Each string or colour setter stores the value and
 * pushes it into its label; the string setters then relayout through resizeViews. The text label's
 * content is rebuilt by richTextWithLinks from the plain text and the text colour. Link clicks
 * come back through linkActivated and are opened only when isAllowedLink accepts them.
 */
#include "shell/ui/screens/TupleItemView.h"

#include "shell/core/LinkMatcher.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/RichText.h"

#include <QLabel>
#include <QUrl>

#include <cmath>

namespace ZORBEL
{

namespace
{
constexpr double POINT_SIZE = 14;
constexpr int TEXT_INSET = 2;

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}
} // namespace

TupleItemView::TupleItemView(int style, const QString& title, const QString& text, QWidget* parent)
    : View(parent), m_viewStyle(style)
{
    createViews();
    setTitleString(title);
    setTextString(text);
}

TupleItemView::TupleItemView(const QRectF& frame, int style, const QString& title, const QString& text,
                             QWidget* parent)
    : View(frame, parent), m_viewStyle(style)
{
    createViews();
    m_title->setGeometry(QRectF(QPointF(0, 0), frame.size()).toAlignedRect());
    m_text->setGeometry(QRectF(QPointF(0, 0), frame.size()).toAlignedRect());
    setTitleString(title);
    setTextString(text);
    resizeViews();
}

void TupleItemView::createViews()
{
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // Stacked titles use the medium face and side-by-side titles the regular face. The face is
    // chosen once here, so setViewStyle does not change it.
    m_title->setFont(m_viewStyle == TUPLE_STYLE_STACKED ? mediumFont(POINT_SIZE) : regularFont(POINT_SIZE));
    setTextColour(m_title, m_titleColor);
    m_text = new QLabel(this);
    // Rich text built by the shell from escaped plain text, for the anchors of found links.
    m_text->setTextFormat(Qt::RichText);
    m_text->setFont(regularFont(POINT_SIZE));
    m_text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label does not open links itself; onLinkActivated decides.
    m_text->setOpenExternalLinks(false);
    setTextColour(m_text, m_textColor);
    connect(m_text, &QLabel::linkActivated, this, &TupleItemView::onLinkActivated);
}

void TupleItemView::setTitleString(const QString& title)
{
    // Example: side by side, "Genre" is stored and shown as "Genre:".
    m_titleString = m_viewStyle == TUPLE_STYLE_SIDE_BY_SIDE ? title + QStringLiteral(":") : title;
    m_title->setText(m_titleString);
    resizeViews();
}

void TupleItemView::setTextString(const QString& text)
{
    m_textString = text;
    applyText();
    resizeViews();
}

void TupleItemView::applyText()
{
    m_text->setText(richTextWithLinks(m_textString, m_textColor));
}

void TupleItemView::setTitleColor(const QColor& colour)
{
    m_titleColor = colour;
    setTextColour(m_title, colour);
    update();
}

void TupleItemView::setTextColor(const QColor& colour)
{
    m_textColor = colour;
    setTextColour(m_text, colour);
    // The links take the text's colour too.
    applyText();
    update();
}

void TupleItemView::resizeViews()
{
    const QRectF frame = this->frame();
    for (QLabel* label : {m_title, m_text})
    {
        const QMargins margins = m_title->contentsMargins();
        label->setContentsMargins(margins.left(), TEXT_INSET, margins.right(), TEXT_INSET);
        // Each label first spans the whole frame before it is fitted.
        label->setGeometry(QRectF(0, 0, frame.width(), frame.height()).toAlignedRect());
    }
    if (m_viewStyle == TUPLE_STYLE_STACKED)
    {
        const QRectF title = setFitRectY(m_title);
        m_viewHeight = static_cast<int>(title.height());
        QRectF text = setFitRectY(m_text);
        // Stacked: the text goes directly below the fitted title, and the view's own frame takes
        // the sum of both heights. Example: a title 20 high and a text 36 high put the text at y
        // 20 and make the view 56 high.
        text.moveTop(m_viewHeight);
        m_text->setGeometry(text.toAlignedRect());
        m_viewHeight = static_cast<int>(title.height() + text.height());
        setFrame(QRectF(frame.x(), frame.y(), frame.width(), m_viewHeight));
    }
    else
    {
        const QRectF title = setFitRectX(m_title);
        m_viewHeight = static_cast<int>(title.height());
        QRectF text = setFitRectX(m_text);
        // Side by side: the text starts at the title's right edge, the recorded height is the
        // text's, and the view's frame is left unchanged.
        text.moveLeft(title.x() + title.width());
        m_text->setGeometry(text.toAlignedRect());
        m_viewHeight = static_cast<int>(text.height());
    }
}

void TupleItemView::onLinkActivated(const QString& link)
{
    // Only what the matcher made an anchor is opened, whatever the label reports.
    if (isAllowedLink(link.toStdString()))
    {
        UrlOpener::current().openUrl(QUrl(link));
    }
}

} // namespace ZORBEL
