#include "shell/ui/kit/TextFit.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <limits>

namespace ZORBEL
{

namespace
{

QSizeF fittedSize(const QLabel* view, double width)
{
    QTextDocument document;
    document.setDefaultFont(view->font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    // A label that shows rich text (links, bold runs) is measured as it is drawn, not by its markup.
    if (view->textFormat() == Qt::RichText)
    {
        document.setHtml(view->text());
    }
    else
    {
        document.setPlainText(view->text());
    }
    if (width >= 0)
    {
        document.setTextWidth(width);
    }
    return document.documentLayout()->documentSize();
}

} // namespace

QRectF setFitRectY(QLabel* view)
{
    const QRectF frame(view->geometry());
    const QSizeF fitted = fittedSize(view, frame.width());
    // Compared in single precision, as the frame's own numbers are.
    const float width = std::max(static_cast<float>(fitted.width()), static_cast<float>(frame.width()));
    const QRectF result(frame.topLeft(), QSizeF(width, fitted.height()));
    view->setWordWrap(true);
    view->setGeometry(result.toAlignedRect());
    return result;
}

QRectF setFitRectX(QLabel* view)
{
    const QRectF frame(view->geometry());
    const QSizeF fitted = fittedSize(view, -1);
    const QRectF result(frame.topLeft(), QSizeF(fitted.width(), std::max(fitted.height(), frame.height())));
    view->setGeometry(result.toAlignedRect());
    return result;
}

} // namespace ZORBEL
