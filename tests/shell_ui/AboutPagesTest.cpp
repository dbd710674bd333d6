/*
 * Tests the about page and the licence page against the shell's real string and image bundle. The
 * tests check the terms and privacy addresses chosen for each locale, the order and spacing of the
 * entries, and how far the content scrolls. They also check that a link on the about page opens
 * only after an alert is confirmed, while the licence page opens links at once. URL opening goes
 * to a recording opener, so nothing is launched.
 */
#include "shell/core/Bundle.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/BuildInfo.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/ScrollView.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/AboutPageViewController.h"
#include "shell/ui/screens/LicenseViewController.h"
#include "shell/ui/screens/TupleItemView.h"

#include "support/TempDir.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// Keeps every URL it is given and reports success, so a test can count how often a link was opened
// and with which address.
class RecordingOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

class ShellAboutPages : public ::testing::Test
{
protected:
    // Every test compares the pages' texts with English strings loaded here, so a failed load
    // stops the test before it starts.
    void SetUp() override { ASSERT_TRUE(m_strings.load(m_bundle.stringsDir(), "en")); }

    // With no position given, QTest clicks at the middle of the view.
    static void tap(View* view) { QTest::mouseClick(view, Qt::LeftButton); }

    Strings m_strings;
    Bundle m_bundle{ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES};
};
} // namespace

// For terms, the country can choose the host and French adds a regional page; privacy depends on
// the language alone.
TEST_F(ShellAboutPages, TermsAddressFollowsTheLocaleAndPrivacyOnlyItsLanguage)
{
    const struct
    {
        QLocale locale;
        const char* terms;
        const char* privacy;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "https://www.glintway.example.de/policies/terms/",
         "https://www.glintway.example/intl/de/policies/privacy/"},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         "https://www.glintway.example/intl/en/policies/terms/",
         "https://www.glintway.example/intl/en/policies/privacy/"},
        {QLocale(QLocale::French, QLocale::France),
         "https://www.glintway.example/intl/fr/policies/terms/regional.html",
         "https://www.glintway.example/intl/fr/policies/privacy/"},
        // A "C" locale would otherwise give "/intl/C/", a page that does not exist.
        {QLocale::c(), "https://www.glintway.example/intl/en/policies/terms/",
         "https://www.glintway.example/intl/en/policies/privacy/"},
    };
    for (const auto& c : cases)
    {
        AboutPageViewController page(m_strings, m_bundle, c.locale);
        // The locale's name is printed on failure to tell the cases apart.
        EXPECT_EQ(page.termsEntry()->textString().toStdString(), c.terms) << c.locale.name().toStdString();
        EXPECT_EQ(page.privacyEntry()->textString().toStdString(), c.privacy)
            << c.locale.name().toStdString();
    }
}

TEST_F(ShellAboutPages, AboutShowsItsTextsInOrderAndTheContentCoversAtLeastThePage)
{
    AboutPageViewController page(m_strings, m_bundle, QLocale(QLocale::English, QLocale::UnitedStates));
    // At 375 by 667 the lowest content height is 667 - 64 = 603.
    page.resize(375, 667);
    page.show();
    EXPECT_EQ(page.titleLabel()->text().toStdString(), m_strings.get("ABOUT_TITLE"));
    EXPECT_EQ(page.introduction()->text().toStdString(), m_strings.get("ABOUT_INTRODUCTION"));
    EXPECT_EQ(page.versionLine()->text(), QString::fromStdString(m_strings.get("v")) + " " +
                                              BuildInfo::version() + " " + BuildInfo::buildTime());
    EXPECT_EQ(page.websiteEntry()->getTitleView()->text().toStdString(), m_strings.get("WEBSITE"));
    EXPECT_TRUE(page.openSourceEntry()->textString().contains(QStringLiteral("open-source software")));
    // Entries one under the other, in whole points, in this order.
    const TupleItemView* order[] = {page.websiteEntry(), page.termsEntry(), page.privacyEntry(),
                                    page.openSourceEntry()};
    EXPECT_GT(page.websiteEntry()->y(), page.versionLine()->y());
    // Each entry starts 15 below the bottom of the one before it.
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(order[i]->y(), order[i - 1]->y() + order[i - 1]->getViewHeight() + 15) << i;
    }
    // The content reaches 30 below the last entry.
    const double bottom = page.openSourceEntry()->y() + page.openSourceEntry()->getViewHeight() + 30;
    EXPECT_EQ(page.scrollView()->contentHeight(), std::max(bottom, 603.0));

    // A tall page: the content is never shorter than the page.
    page.resize(375, 4000);
    // The content height is the page height less 64, even when the entries end far higher.
    EXPECT_EQ(page.scrollView()->contentHeight(), 4000 - 64);
}

TEST_F(ShellAboutPages, ALinkAsksFirstAndOnlyOkOpensItOnce)
{
    RecordingOpener opener;
    // Link opening is sent to opener while install exists.
    ScopedUrlOpener install(opener);
    AboutPageViewController page(m_strings, m_bundle, QLocale(QLocale::English, QLocale::UnitedStates));
    page.resize(375, 667);
    page.show();
    const QString link = page.termsEntry()->textString();
    // Activating the link only raises the alert; it opens nothing yet.
    emit page.termsEntry()->getTextView()->linkActivated(link);
    ASSERT_NE(page.leavingAlert(), nullptr);
    EXPECT_EQ(page.leavingAlert()->titleLabel()->text().toStdString(), m_strings.get("LEAVING_APP_TITLE"));
    EXPECT_EQ(page.leavingAlert()->messageLabel()->text().toStdString(), m_strings.get("LEAVING_APP"));
    // The alert has exactly two actions: index 0 is cancel and index 1 is OK.
    ASSERT_EQ(page.leavingAlert()->actionViews().size(), 2u);
    EXPECT_EQ(page.leavingAlert()->actionViews()[0]->findChild<QLabel*>()->text().toStdString(),
              m_strings.get("CANCEL"));
    EXPECT_EQ(page.leavingAlert()->actionViews()[1]->findChild<QLabel*>()->text().toStdString(),
              m_strings.get("OK"));
    // Cancel closes the alert without opening the link.
    tap(page.leavingAlert()->actionViews()[0]); // "CANCEL"
    EXPECT_TRUE(opener.opened.empty());

    // The link is activated again so that a fresh alert can be confirmed.
    emit page.termsEntry()->getTextView()->linkActivated(link);
    // OK opens the link once, with the same address the link showed.
    tap(page.leavingAlert()->actionViews()[1]); // "OK"
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl(link));

    // What the link finder did not make a link is not followed, asked or not.
    emit page.termsEntry()->getTextView()->linkActivated(QStringLiteral("file:///etc/passwd"));
    // A link not shown on the page is ignored without an alert, so the count stays at one.
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(ShellAboutPages, LicenceLinksOpenAtOnceAndAMissingNoticesFileLeavesATitleOnly)
{
    RecordingOpener opener;
    ScopedUrlOpener install(opener);
    LicenseViewController page(m_strings, m_bundle);
    page.resize(375, 667);
    page.show();
    EXPECT_EQ(page.titleLabel()->text().toStdString(), m_strings.get("LICENSE"));
    EXPECT_EQ(page.termsEntry()->textString().toStdString(), m_strings.get("TOS"));
    // The licence entries start at the top with a gap of 10, unlike the about page's gap of 15.
    EXPECT_EQ(page.termsEntry()->y(), 0);
    EXPECT_EQ(page.privacyEntry()->y(), page.termsEntry()->getViewHeight() + 10);
    EXPECT_EQ(page.openSourceEntry()->y(),
              page.termsEntry()->getViewHeight() + page.privacyEntry()->getViewHeight() + 20);
    // No alert and no tap: the licence page opens the link straight away.
    emit page.privacyEntry()->getTextView()->linkActivated(
        QStringLiteral("https://policies.glintway.example/policies/privacy/"));
    ASSERT_EQ(opener.opened.size(), 1u);

    TempDir empty;
    ASSERT_TRUE(empty.isValid());
    // A bundle over an empty directory has no open-source notices file to read.
    const Bundle bare(empty.path());
    EXPECT_FALSE(AboutPageViewController::getFileContents(bare, QStringLiteral("open_source")));
    LicenseViewController noNotices(m_strings, bare);
    // Without the notices file the entry keeps its title but has no text.
    EXPECT_TRUE(noNotices.openSourceEntry()->textString().isEmpty());
    EXPECT_EQ(noNotices.openSourceEntry()->titleString().toStdString(), m_strings.get("OPENSOURCE_TITLE"));
}
