/*
 * Checks the startup screen's progress bar timing against a test clock, and the text-fitting
 * helpers on labels. Also covers the fixed font faces, device profiles parsed from command-line
 * arguments, and user settings written through an INI file store.
 */
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Settings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/views/ProgressViews.h"
#include "shell/ui/views/StartupViewController.h"

#include "support/TempDir.h"

#include <QFontInfo>
#include <QLabel>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from a function
// returning void.
Strings englishStrings()
{
    Strings strings;
    EXPECT_TRUE(strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
    return strings;
}
} // namespace

TEST(ShellStartup, WithoutAnAnswerTheBarFillsInAboutOneSecondAndMovesOn)
{
    // Time moves only when the test advances this clock, so the checks below are exact to the
    // millisecond.
    TestAnimationClock clock;
    const Strings strings = englishStrings();
    // The predicate asks whether an answer has come. It never says yes here, so the bar runs at
    // its slow pace, about 0.49 after 500 ms.
    StartupViewController screen(QSizeF(375, 667), strings, [] { return false; });
    QSignalSpy moved(&screen, &StartupViewController::gotoBrowser);
    screen.viewDidAppear();
    EXPECT_EQ(screen.statusbar()->text().toStdString(), strings.get("DOWNLOADING_CONTENT_LIST"));
    clock.advanceBy(500);
    EXPECT_NEAR(screen.progressbar()->progress(), 0.49, 0.011);
    // At 980 ms the bar has not yet moved on; 40 ms more crosses the end.
    clock.advanceBy(480);
    EXPECT_EQ(moved.count(), 0);
    clock.advanceBy(40);
    EXPECT_EQ(moved.count(), 1);
    // The bar stops at 0.99, not 1, and the further 200 ms show the move is signalled only once.
    EXPECT_DOUBLE_EQ(screen.progressbar()->progress(), 0.99);
    clock.advanceBy(200);
    EXPECT_EQ(moved.count(), 1);
}

TEST(ShellStartup, TheFirstAnswerRunsTheBarToTheEndInFiveMillisecondSteps)
{
    TestAnimationClock clock;
    const Strings strings = englishStrings();
    bool answered = false;
    // Each step reads answered, so flipping it between clock advances changes the pace from the
    // next step on.
    StartupViewController screen(QSizeF(375, 667), strings, [&] { return answered; });
    QSignalSpy moved(&screen, &StartupViewController::gotoBrowser);
    screen.viewDidAppear();
    clock.advanceBy(200);
    answered = true;
    clock.advanceBy(10); // the next step sees the answer at about step 20
    const double atAnswer = screen.progressbar()->progress();
    EXPECT_NEAR(atAnswer, 0.20, 0.011);
    // 80 steps of 5 ms remain: 400 ms, well under the 800 ms the wait would have taken.
    clock.advanceBy(380);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_GT(screen.progressbar()->progress(), 0.9);
    clock.advanceBy(40);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(screen.progressbar()->progress(), 0.99);
}

TEST(ShellTextFit, FitRectYKeepsTheOriginAndGrowsTheHeightForALongText)
{
    QLabel label;
    label.setFont(regularFont(14));
    label.setGeometry(10, 20, 120, 10);
    label.setText(QStringLiteral("A small fox follows a paper lantern through a night market that folds "
                                 "itself away at dawn, and nobody notices but the fox."));
    // The height grows to hold the wrapped text, while the origin and the 120 width stay and the
    // label's geometry follows.
    const QRectF frame = setFitRectY(&label);
    EXPECT_EQ(frame.topLeft(), QPointF(10, 20));
    EXPECT_EQ(frame.width(), 120);
    EXPECT_GT(frame.height(), 3 * QFontMetricsF(label.font()).height());
    EXPECT_EQ(label.geometry().topLeft(), QPoint(10, 20));

    QLabel shortLabel;
    shortLabel.setFont(regularFont(14));
    shortLabel.setGeometry(5, 6, 10, 40);
    shortLabel.setText(QStringLiteral("One line"));
    // The X fit widens the 10-wide label to about the text's advance, within 2 points for
    // rounding.
    const QRectF wide = setFitRectX(&shortLabel);
    EXPECT_EQ(wide.topLeft(), QPointF(5, 6));
    EXPECT_NEAR(wide.width(), QFontMetricsF(shortLabel.font()).horizontalAdvance(QStringLiteral("One line")),
                2.0);
    EXPECT_EQ(wide.height(), 40); // the larger of the fitted and the current height
}

TEST(ShellStyle, FacesAreDejaVuAtFixedSizes)
{
    // QFontInfo reports the face actually resolved, so these checks fail if DejaVu Sans is absent
    // and another face is substituted.
    const QFont regular = regularFont(14);
    const QFont medium = mediumFont(16);
    EXPECT_EQ(QFontInfo(regular).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(medium).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(QFontInfo(medium).bold());
    EXPECT_FALSE(QFontInfo(regular).bold());
    EXPECT_EQ(regular.pointSizeF(), 14);
}

TEST(ShellStyle, DeviceProfilesFromArguments)
{
    const struct
    {
        QStringList arguments;
        bool ok;
        QSizeF size;
        double scale;
        EIdiom idiom;
    } cases[] = {
        {{}, true, {375, 667}, 1, IDIOM_PHONE},
        {{"--device", "5s"}, true, {320, 568}, 1, IDIOM_PHONE},
        {{"--device", "6plus", "--scale", "2"}, true, {414, 736}, 2, IDIOM_PHONE},
        {{"x", "--device", "tablet"}, true, {768, 1024}, 1, IDIOM_TABLET},
        {{"--device", "7"}, false, {}, 0, IDIOM_PHONE},
        {{"--scale", "0"}, false, {}, 0, IDIOM_PHONE},
        {{"--scale"}, false, {}, 0, IDIOM_PHONE},
    };
    // Each case must report its expected success. On success the profile must match, so no
    // arguments give the 375 by 667 phone at scale 1; on failure an error message is filled in. A
    // stray leading argument is ignored, while an unknown device, a zero scale or a scale with no
    // value fail.
    for (const auto& c : cases)
    {
        DeviceProfile profile;
        QString error;
        ASSERT_EQ(DeviceProfile::fromArguments(c.arguments, profile, &error), c.ok)
            << c.arguments.join(' ').toStdString();
        if (c.ok)
        {
            EXPECT_EQ(profile.size, c.size);
            EXPECT_EQ(profile.scale, c.scale);
            EXPECT_EQ(profile.idiom, c.idiom);
        }
        else
        {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(ShellSettingsFile, UnsetKeysReadZeroAndWritesReachTheIniFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QString::fromStdString(dir.file("zorbel/shell.ini"));
    {
        // The store and settings live in this block, so they are destroyed before the file text is
        // read back below.
        IniSettingsStore store(path);
        UserSettings settings(store);
        EXPECT_EQ(settings.readLastStoryPlayed(), 0);
        EXPECT_EQ(settings.readStoryState(3), 0);
        EXPECT_FALSE(settings.readDownloadOnlyOnWifi());
        settings.setLastStoryPlayed(4);
        settings.setStoryState(12, 8);
        settings.setDownloadOnlyOnWifi(true);
    }
    const std::string text = TempDir::read(dir.file("zorbel/shell.ini"));
    EXPECT_NE(text.find("LAST_STORY=4"), std::string::npos) << text;
    // The story number is part of the key, so each story keeps its own entry.
    EXPECT_NE(text.find("STORY_RESUMABLE_STATE12l=8"), std::string::npos) << text;
    IniSettingsStore reopened(path);
    UserSettings settings(reopened);
    EXPECT_EQ(settings.readLastStoryPlayed(), 4);
    EXPECT_EQ(settings.readStoryState(12), 8);
    EXPECT_TRUE(settings.readDownloadOnlyOnWifi());
}
