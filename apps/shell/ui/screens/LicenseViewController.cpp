/*
 * Builds the licence page's three entries from string keys and the bundle's open_source file, all
 * inside one scroll view. layoutSubviews sizes each entry to its text in order and asks
 * licensePositions for the next entry's y and for the scroll content height.
 */
#include "shell/ui/screens/LicenseViewController.h"

#include "shell/core/AboutPage.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/ScrollView.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/screens/AboutPageViewController.h"
#include "shell/ui/screens/TupleItemView.h"

namespace ZORBEL
{

namespace
{
// Room on each side of the entries; ENTRY_HEIGHT is only a starting height, replaced by each
// entry's measured one.
constexpr double SIDE_MARGIN = 12.0;
constexpr double ENTRY_HEIGHT = 20.0;

QString text(const Strings& strings, const char* key)
{
    return QString::fromStdString(strings.get(key));
}
} // namespace

LicenseViewController::LicenseViewController(const Strings& strings, const Bundle& bundle, QWidget* parent)
    : MenuItemViewController(parent), m_scrollView(new ScrollView(QRectF(), this))
{
    setMenuTitle(QStringLiteral("LICENSE"));
    titleLabel()->setText(text(strings, "LICENSE"));
    m_terms = addEntry(text(strings, "TOS_TITLE"), text(strings, "TOS"));
    m_privacy = addEntry(text(strings, "PRIVACY_TITLE"), text(strings, "PRIVACY"));
    m_openSource = addEntry(
        text(strings, "OPENSOURCE_TITLE"),
        AboutPageViewController::getFileContents(bundle, QStringLiteral("open_source")).value_or(QString()));
    // Places the entries at once rather than waiting for a resize.
    layoutSubviews();
}

TupleItemView* LicenseViewController::addEntry(const QString& title, const QString& body)
{
    // The entry's own link handling opens a found link at once, with no question first.
    return new TupleItemView(QRectF(SIDE_MARGIN, 0, width() - 2 * SIDE_MARGIN, ENTRY_HEIGHT),
                             TUPLE_STYLE_STACKED, title, body, m_scrollView->contentView());
}

void LicenseViewController::layoutSubviews()
{
    const QRectF content = contentFrame();
    m_scrollView->setGeometry(content.toAlignedRect());
    const double width = content.width() - 2 * SIDE_MARGIN;
    auto place = [width](TupleItemView* entry, double y)
    {
        entry->setFrame(QRectF(SIDE_MARGIN, y, width, ENTRY_HEIGHT));
        entry->resizeViews();
        return entry->getViewHeight();
    };
    // Each y depends on the heights above it, so the entries are placed top to bottom, and the
    // heights not yet measured are passed as zero.
    const int terms = place(m_terms, 0);
    const int privacy = place(m_privacy, licensePositions(terms, 0, 0, 0).privacyY);
    const int openSource = place(m_openSource, licensePositions(terms, privacy, 0, 0).openSourceY);
    // The visible height is passed only here, where the content height is worked out.
    m_scrollView->setContentHeight(
        licensePositions(terms, privacy, openSource, content.height()).contentHeight);
}

void LicenseViewController::setViewEnabled(bool enabled)
{
    MenuItemViewController::setViewEnabled(enabled);
    // The scroll view is switched too, so the page cannot scroll while the menu is open.
    m_scrollView->setEnabled(enabled);
}

} // namespace ZORBEL
