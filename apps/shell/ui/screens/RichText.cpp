/*
 * Turns plain text into HTML for labels. Every piece of source text is escaped, and only this
 * code's own anchor, bold and span tags are added.
 */
#include "shell/ui/screens/RichText.h"

#include "shell/core/CreditsRuns.h"
#include "shell/core/LinkMatcher.h"

#include <string>

namespace ZORBEL
{

namespace
{
QString escaped(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toHtmlEscaped();
}

QString wrapped(const QString& body)
{
    // pre-wrap keeps the source's blanks and line breaks and still wraps at the label's width.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + body + QStringLiteral("</span>");
}
} // namespace

QString richTextWithLinks(const QString& text, const QColor& linkColour)
{
    // findLinks reports byte offsets into UTF-8, so the text is cut as UTF-8 bytes, and escaped
    // decodes each piece again.
    const std::string utf8 = text.toStdString();
    const std::string_view view(utf8);
    QString body;
    std::size_t at = 0;
    for (const LinkMatch& link : findLinks(view))
    {
        body += escaped(view.substr(at, link.start - at));
        const QString anchor = escaped(view.substr(link.start, link.length));
        // The escaped link fills both the href and the visible text. The colour is written as
        // #rrggbb.
        body += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%1</a>")
                    .arg(anchor, linkColour.name(QColor::HexRgb));
        at = link.start + link.length;
    }
    // Adds the tail after the last link, or the whole text when there is no link: "a<b" becomes
    // "a&lt;b".
    body += escaped(view.substr(at));
    return wrapped(body);
}

QString richTextFromCredits(const QString& credits)
{
    const std::vector<CreditsRun> runs = parseCreditsRuns(credits.toStdString());
    if (runs.empty())
    {
        // With no runs the result is an empty string, not an empty span.
        return QString();
    }
    QString body;
    for (const CreditsRun& run : runs)
    {
        const QString text = escaped(run.text);
        body += run.bold ? QStringLiteral("<b>") + text + QStringLiteral("</b>") : text;
    }
    return wrapped(body);
}

} // namespace ZORBEL
