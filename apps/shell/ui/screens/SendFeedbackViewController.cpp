/*
 * Builds the feedback screen: a scrolling content view with a centred share button, a divider and
 * a plain-text device summary. The summary and the mail body both come from getPlatformDetails.
 * That method fills in the version, the build time and the current local time itself, and leaves
 * the machine facts to the FactsReader. Tapping the button builds a mailto: address from the
 * localized subject, the question text and that summary, then hands it to UrlOpener.
 */
#include "shell/ui/screens/SendFeedbackViewController.h"

#include "core/Log.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/BuildInfo.h"
#include "shell/ui/kit/ImageButton.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/ScrollView.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/kit/UrlOpener.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLocale>

namespace ZORBEL
{

namespace
{
constexpr double BUTTON_TOP = 30.0;
constexpr double SIDE_MARGIN = 16.0;
constexpr double SUMMARY_HEIGHT = 300.0;
constexpr double BUTTON_POINT_SIZE = 14.0;
constexpr double SUMMARY_POINT_SIZE = 16.0;
constexpr int DIVIDER_GREY = 244;
} // namespace

// m_scrollView is built first in the initializer list, so its content view already exists when the
// button, divider and summary are made its children.
SendFeedbackViewController::SendFeedbackViewController(const Strings& strings, FactsReader readFacts,
                                                       QWidget* parent)
    : MenuItemViewController(parent), m_strings(strings), m_readFacts(std::move(readFacts)),
      m_scrollView(new ScrollView(QRectF(), this)),
      m_button(new ImageButton(NamedImages::image(QString::fromLatin1(SHARE_IMAGE)),
                               QString::fromStdString(strings.get("FEEDBACK")),
                               regularFont(BUTTON_POINT_SIZE), m_scrollView->contentView())),
      m_divider(new View(m_scrollView->contentView())), m_summary(new QLabel(m_scrollView->contentView()))
{
    if (!m_readFacts)
    {
        m_readFacts = [](DeviceSummary& summary)
        { readDeviceFacts(QDir::homePath().toStdString(), summary); };
    }
    setMenuTitle(QStringLiteral("FEEDBACK"));
    titleLabel()->setText(QString::fromStdString(strings.get("FEEDBACK")));
    connect(m_button, &View::tapped, this, [this] { sendFeedbackEmail(); });
    m_divider->setBackgroundColor(QColor(DIVIDER_GREY, DIVIDER_GREY, DIVIDER_GREY));
    m_summary->setFont(mediumFont(SUMMARY_POINT_SIZE));
    m_summary->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label shows the same summary as the mail, with its HTML turned into plain text. It is
    // read once, when the screen is built.
    m_summary->setText(QString::fromStdString(htmlToPlainText(getPlatformDetails())));
    layoutSubviews();
}

void SendFeedbackViewController::layoutSubviews()
{
    const QRectF content = contentFrame();
    m_scrollView->setGeometry(content.toAlignedRect());
    m_scrollView->setContentHeight(content.height());
    const double width = content.width();
    const double imageHeight = m_button->image().height();
    // The button is placed once at its current size, then sized to fit its image and title, then
    // centred. A width of 320 and a fitted width of 120 give x = 100.
    m_button->setFrame(QRectF(QPointF(0, BUTTON_TOP), m_button->size()));
    m_button->sizeToFit();
    m_button->setFrame(QRectF(QPointF(width / 2.0 - m_button->width() / 2.0, BUTTON_TOP), m_button->size()));
    // The divider and summary sit below twice the button image's height. An image 40 high puts the
    // divider at 130 and the summary at 151.
    m_divider->setFrame(QRectF(SIDE_MARGIN, 2 * imageHeight + 50, width - 2 * SIDE_MARGIN, 1));
    m_summary->setGeometry(
        QRectF(SIDE_MARGIN, 2 * imageHeight + 71, width - 2 * SIDE_MARGIN, SUMMARY_HEIGHT).toAlignedRect());
    setFitRectY(m_summary);
}

void SendFeedbackViewController::setViewEnabled(bool enabled)
{
    MenuItemViewController::setViewEnabled(enabled);
    // Disabling the scroll view disables the button and summary inside it as well.
    m_scrollView->setEnabled(enabled);
}

std::string SendFeedbackViewController::getPlatformDetails() const
{
    DeviceSummary summary;
    summary.versionText = BuildInfo::versionText(m_strings).toStdString();
    summary.buildTime = BuildInfo::buildTime().toStdString();
    summary.time = QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat).toStdString();
    // The reader runs after the version and time fields are set, and fills in the remaining facts
    // before they are formatted.
    m_readFacts(summary);
    return platformDetails(summary);
}

std::string SendFeedbackViewController::feedbackMailUrl() const
{
    std::string questions = m_strings.get("FEEDBACK_QUESTIONS");
    // The text is a format without arguments: only its "%%" means anything, a single "%".
    for (std::size_t at = questions.find("%%"); at != std::string::npos; at = questions.find("%%", at + 1))
    {
        questions.erase(at, 1);
    }
    return feedbackMailtoUrl(FEEDBACK_ADDRESS, m_strings.get("FEEDBACK_EMAIL_TITLE"),
                             questions + getPlatformDetails());
}

bool SendFeedbackViewController::sendFeedbackEmail()
{
    // Strict mode parses the built address without tolerant corrections. If openUrl returns false,
    // a warning is logged and failure is reported.
    const QUrl url(QString::fromStdString(feedbackMailUrl()), QUrl::StrictMode);
    if (!UrlOpener::current().openUrl(url))
    {
        Log::warning("Mail sent failure: %s", "no mail program took the message");
        return false;
    }
    return true;
}

} // namespace ZORBEL
