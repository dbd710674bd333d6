#pragma once

// Rich text for labels built only from plain text: every character of the source is escaped, so
// a description or credits file can never put markup of its own into a label. Links come from the
// shell's link matcher, bold from the credits' runs.

#include <QColor>
#include <QString>

namespace ZORBEL
{

// The text with each link found by findLinks as an anchor in linkColour, underlined; blanks and
// line breaks kept as written.
QString richTextWithLinks(const QString& text, const QColor& linkColour);

// The credits' runs, bold ones in bold; none when the text has no runs at all.
QString richTextFromCredits(const QString& credits);

} // namespace ZORBEL
