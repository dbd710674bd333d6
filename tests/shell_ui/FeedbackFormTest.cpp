/*
 * Tests the feedback screen with a fixed device summary and a recording URL opener installed in
 * place of the desktop one. The tests cover the summary's plain text and layout, the mailto link
 * its button builds, and what happens when opening fails. Each test first loads the English
 * strings and the shell's image bundle, and builds its expected texts from those strings.
 */
#include "shell/core/Bundle.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/ImageButton.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/ScrollView.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/SendFeedbackViewController.h"

#include <QLabel>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using namespace ZORBEL;

namespace
{
// Stands in for the desktop opener: it keeps every URL it is asked to open, in order, and answers
// each with the result fixed at construction, so a test can read the link and also make opening
// fail.
class RecordingOpener : public UrlOpener
{
public:
    explicit RecordingOpener(bool result) : m_result(result) {}
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return m_result;
    }
    std::vector<QUrl> opened;

private:
    bool m_result;
};

class ShellFeedbackForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NamedImages::setBundle(Bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES));
        ASSERT_TRUE(m_strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
    }

    // Fills the device summary with fixed values; the summary and the mail body are checked
    // against exactly these, e.g. disk lines reading 2000 and 500.
    static void fooMachine(DeviceSummary& summary)
    {
        summary.machine = "foo";
        summary.systemName = "Linux";
        summary.systemVersion = "6.1.0";
        summary.totalDiskSpace = 2000;
        summary.freeDiskSpace = 500;
    }

    // Maps the button's centre into the screen's coordinates and clicks through the window, so the
    // click is dispatched like a user's and a disabled screen can refuse it.
    static void tapButton(SendFeedbackViewController& screen)
    {
        ImageButton* button = screen.feedbackButton();
        QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&screen, button->rect().center()));
    }

    Strings m_strings;
};
} // namespace

TEST_F(ShellFeedbackForm, SummaryShowsTheDeviceInFivePlainLinesUnderTheButton)
{
    SendFeedbackViewController screen(m_strings, fooMachine);
    screen.resize(375, 667);
    screen.show();
    EXPECT_EQ(screen.titleLabel()->text().toStdString(), m_strings.get("FEEDBACK"));
    const QString text = screen.summary()->text();
    EXPECT_FALSE(text.contains(QStringLiteral("<br>")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nDevice Model: foo (Unknown: foo)\nOS version: Linux 6.1.0\n")))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Application Version: ") +
                                QString::fromStdString(m_strings.get("v")) + QStringLiteral(" 1.0  ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Total Disk Space: 2000\nFree Disk Space: 500\n\n")));
    // The count pins the whole text, so a line that is added, dropped or split fails here even
    // when the fragments above still match.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 7);

    // The share image is 44 points high: the button at y 30 centred, the divider at 2 x 44 + 50,
    // the summary at 2 x 44 + 71, fitted to its text.
    const QRect button = screen.feedbackButton()->geometry();
    EXPECT_EQ(button.top(), 30);
    EXPECT_NEAR(button.center().x(), 375 / 2.0, 1.0);
    EXPECT_EQ(screen.feedbackButton()->image().height(), 44);
    // 159 = 2 x 44 + 71, as worked above, with a 16-point side inset.
    EXPECT_EQ(screen.summary()->geometry().topLeft(), QPoint(16, 159));
    EXPECT_GT(screen.summary()->height(), 5 * QFontMetrics(screen.summary()->font()).height());
    // The scroll view fills the screen below the 64-point bars: 667 - 64 = 603.
    EXPECT_EQ(screen.scrollView()->geometry(), QRect(0, 64, 375, 603));
}

TEST_F(ShellFeedbackForm, TheButtonOpensAMailtoAddressWithSubjectRecipientAndPlainBody)
{
    RecordingOpener opener(true);
    ScopedUrlOpener install(opener);
    SendFeedbackViewController screen(m_strings, fooMachine);
    screen.resize(375, 667);
    screen.show();
    tapButton(screen);
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrl& url = opener.opened[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("feedback@glintway.example"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(),
              m_strings.get("FEEDBACK_EMAIL_TITLE"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The question text first, then the summary, every "<br>" a line break.
    QString questions = QString::fromStdString(m_strings.get("FEEDBACK_QUESTIONS"));
    questions.replace(QStringLiteral("<br>"), QStringLiteral("\r\n"));
    EXPECT_TRUE(body.startsWith(questions + QStringLiteral("Application Version: "))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\r\nDevice Model: foo (Unknown: foo)\r\n")))
        << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("<br>")));

    // Frozen, the button takes no tap.
    screen.setViewEnabled(false);
    // While disabled the tap is dropped and the count stays at one; after re-enabling, the next
    // tap yields a second URL.
    tapButton(screen);
    EXPECT_EQ(opener.opened.size(), 1u);
    screen.setViewEnabled(true);
    tapButton(screen);
    EXPECT_EQ(opener.opened.size(), 2u);
}

TEST_F(ShellFeedbackForm, AnOpenerThatFailsIsReportedAndTheScreenGoesOn)
{
    RecordingOpener opener(false);
    ScopedUrlOpener install(opener);
    SendFeedbackViewController screen(m_strings, fooMachine);
    EXPECT_FALSE(screen.sendFeedbackEmail());
    EXPECT_EQ(opener.opened.size(), 1u);
    RecordingOpener working(true);
    ScopedUrlOpener installWorking(working);
    // The screen was built while the failing opener was installed, yet this call succeeds, so the
    // screen uses whichever opener is current at each send.
    EXPECT_TRUE(screen.sendFeedbackEmail());
}
