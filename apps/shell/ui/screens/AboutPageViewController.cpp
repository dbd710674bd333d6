/*
 * Builds the about screen inside a scroll view. It holds an introduction label, four
 * title-and-body entries for the website, terms, privacy and open-source notices, a version label
 * and a divider. The terms and privacy addresses come from aboutLinks, using the locale's
 * territory and language codes. layoutSubviews places the entries one at a time, calling
 * aboutPositions again as each height becomes known. A tapped link in an entry is checked, then
 * confirmed through an alert before UrlOpener opens it.
 */
#include "shell/ui/screens/AboutPageViewController.h"

#include "core/Log.h"
#include "shell/core/AboutPage.h"
#include "shell/core/Bundle.h"
#include "shell/core/LinkMatcher.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/BuildInfo.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/ScrollView.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/TupleItemView.h"

#include <QLabel>

namespace ZORBEL
{

namespace
{
constexpr double SIDE_MARGIN = 16.0;
constexpr double INTRODUCTION_TOP = 30.0;
constexpr double INTRODUCTION_HEIGHT = 300.0;
constexpr double INTRODUCTION_POINT_SIZE = 16.0;
constexpr double VERSION_HEIGHT = 23.0;
constexpr double ENTRY_HEIGHT = 20.0;
constexpr int DIVIDER_GREY = 244;

// Looks up a localized string by key and converts it to a QString.
QString text(const Strings& strings, const char* key)
{
    return QString::fromStdString(strings.get(key));
}
} // namespace

AboutPageViewController::AboutPageViewController(const Strings& strings, const Bundle& bundle,
                                                 const QLocale& locale, QWidget* parent)
    : MenuItemViewController(parent), m_strings(strings), m_scrollView(new ScrollView(QRectF(), this)),
      m_introduction(new QLabel(m_scrollView->contentView())),
      m_version(new QLabel(m_scrollView->contentView())), m_divider(new View(m_scrollView->contentView()))
{
    setMenuTitle(QStringLiteral("ABOUT"));
    titleLabel()->setText(text(strings, "ABOUT_TITLE"));

    m_introduction->setTextFormat(Qt::PlainText);
    m_introduction->setText(text(strings, "ABOUT_INTRODUCTION"));
    m_introduction->setFont(mediumFont(INTRODUCTION_POINT_SIZE));
    m_introduction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_introduction->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setText(BuildInfo::versionText(strings) + QLatin1Char(' ') + BuildInfo::buildTime());
    m_version->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_divider->setBackgroundColor(QColor(DIVIDER_GREY, DIVIDER_GREY, DIVIDER_GREY));

    // The C locale has no language code of its own ("C" names no page); Qt treats it as English in
    // the United States, and so do the addresses.
    const QLocale place =
        locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    // The codes are the two-letter forms Qt gives, such as "US" and "en".
    const AboutLinks links = aboutLinks(QLocale::territoryToCode(place.territory()).toStdString(),
                                        QLocale::languageToCode(place.language()).toStdString());
    m_website = addEntry(text(strings, "WEBSITE"), text(strings, "WEBSITE_URL"));
    m_terms = addEntry(text(strings, "TOS_TITLE"), QString::fromStdString(links.terms));
    m_privacy = addEntry(text(strings, "PRIVACY_TITLE"), QString::fromStdString(links.privacy));
    // A missing or unreadable notice file leaves the body empty; the failure is only logged.
    m_openSource = addEntry(text(strings, "OPENSOURCE_TITLE"),
                            getFileContents(bundle, QStringLiteral("open_source")).value_or(QString()));
    // Runs once here so the page is laid out before it is first shown.
    layoutSubviews();
}

TupleItemView* AboutPageViewController::addEntry(const QString& title, const QString& body)
{
    // The height is only a starting value; layoutSubviews sets the real frame.
    auto* entry = new TupleItemView(QRectF(SIDE_MARGIN, 0, width() - 2 * SIDE_MARGIN, ENTRY_HEIGHT),
                                    TUPLE_STYLE_STACKED, title, body, m_scrollView->contentView());
    entry->setTextColor(QColor(255, 255, 255, 178));
    // The page answers a tapped link itself, with the leaving question, instead of the entry.
    disconnect(entry->getTextView(), &QLabel::linkActivated, entry, nullptr);
    connect(entry->getTextView(), &QLabel::linkActivated, this,
            [this](const QString& link)
            {
                // Links that fail isAllowedLink are ignored without an alert.
                if (isAllowedLink(link.toStdString()))
                {
                    shouldInteractWithUrl(QUrl(link));
                }
            });
    return entry;
}

void AboutPageViewController::layoutSubviews()
{
    const QRectF content = contentFrame();
    m_scrollView->setGeometry(content.toAlignedRect());
    const double width = content.width() - 2 * SIDE_MARGIN;
    m_introduction->setGeometry(
        QRectF(SIDE_MARGIN, INTRODUCTION_TOP, width, INTRODUCTION_HEIGHT).toAlignedRect());
    // The introduction keeps its width and takes its text's height, starting from the 300-point
    // frame set just above.
    const QRectF introduction = setFitRectY(m_introduction);

    // Returns the entry's height after its views are resized; storing it in an int drops any
    // fraction.
    auto place = [width](TupleItemView* entry, double y)
    {
        entry->setFrame(QRectF(SIDE_MARGIN, y, width, ENTRY_HEIGHT));
        entry->resizeViews();
        return entry->getViewHeight();
    };
    // Each entry's place follows from the heights of those above it.
    AboutPositions at = aboutPositions(introduction.y(), introduction.height(), 0, 0, 0, 0, content.height());
    const int website = place(m_website, at.websiteY);
    at = aboutPositions(introduction.y(), introduction.height(), website, 0, 0, 0, content.height());
    const int terms = place(m_terms, at.termsY);
    at = aboutPositions(introduction.y(), introduction.height(), website, terms, 0, 0, content.height());
    const int privacy = place(m_privacy, at.privacyY);
    at =
        aboutPositions(introduction.y(), introduction.height(), website, terms, privacy, 0, content.height());
    const int openSource = place(m_openSource, at.openSourceY);
    at = aboutPositions(introduction.y(), introduction.height(), website, terms, privacy, openSource,
                        content.height());

    // The version label lines up with the introduction's x and fitted width.
    m_version->setGeometry(
        QRectF(introduction.x(), at.versionY, introduction.width(), VERSION_HEIGHT).toAlignedRect());
    m_divider->setFrame(QRectF(SIDE_MARGIN, at.dividerY, width, 1));
    // The scroll view's content height comes from the last call, which has every entry's height.
    m_scrollView->setContentHeight(at.contentHeight);
}

void AboutPageViewController::setViewEnabled(bool enabled)
{
    MenuItemViewController::setViewEnabled(enabled);
    // The scroll view is disabled too, so its contents take no touches while the page is disabled.
    m_scrollView->setEnabled(enabled);
}

void AboutPageViewController::shouldInteractWithUrl(const QUrl& url)
{
    auto* alert = new AlertController(text(m_strings, "LEAVING_APP_TITLE"), text(m_strings, "LEAVING_APP"));
    alert->addAction(text(m_strings, "CANCEL"));
    // The opener is looked up when OK is pressed, so a test's ScopedUrlOpener in place at that
    // moment gets the address. Cancel has no action.
    alert->addAction(text(m_strings, "OK"), [url] { UrlOpener::current().openUrl(url); });
    alert->present(this);
    // Keeps the presented alert.
    m_alert = alert;
}

std::optional<QString> AboutPageViewController::getFileContents(const Bundle& bundle, const QString& name)
{
    const std::string file = name.toStdString() + ".txt";
    // Checking existence first lets the log tell a missing file from an unreadable one; the file
    // name is name plus ".txt".
    if (!bundle.pathForResource(name.toStdString(), "txt"))
    {
        Log::warning("Error reading file: %s", ("no file " + file).c_str());
        return std::nullopt;
    }
    const std::optional<std::string> contents = bundle.readText(name.toStdString(), "txt");
    if (!contents)
    {
        Log::warning("Error reading file: %s", ("cannot read " + file).c_str());
        return std::nullopt;
    }
    return QString::fromStdString(*contents);
}

} // namespace ZORBEL
