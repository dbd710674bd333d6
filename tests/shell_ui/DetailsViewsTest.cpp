/*
 * Checks the details screen's building blocks one at a time, outside a screen: the action button's
 * states, the credits view's rich-text escaping, the tuple rows' styles and links, the description
 * view's row layout and the app bar's timed states. Helpers supply the English strings, one shared
 * resource bundle, a remote or local package and a metadata item with set colours. Layout is
 * driven by calling layoutSubviews with explicit frames, and the app bar test moves time with
 * TestAnimationClock, so every check reads geometry and flags right after a call.
 */
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/TupleItemView.h"
#include "shell/ui/screens/UIAppBar.h"
#include "shell/ui/screens/UIStoryActionButton.h"
#include "shell/ui/screens/UIStoryCreditsView.h"
#include "shell/ui/screens/UIStoryDescriptionView.h"
#include "shell/ui/views/ProgressViews.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
// Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void. A
// failed load is reported while the caller still gets the object.
Strings englishStrings()
{
    Strings strings;
    EXPECT_TRUE(strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
    return strings;
}

const Bundle& bundle()
{
    // A function-local static, built on first use and shared by every test in this file.
    static const Bundle s_bundle(ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES);
    return s_bundle;
}

// local adds a file URI, and with it the action button shows play.
std::shared_ptr<ContentResourceObj> package(bool local)
{
    ContentResource record(ShowId(3), ContentResource::TYPE_PACKAGE, "Foo", Version(1, 0, 0, ""),
                           Uri("http://127.0.0.1/Foo.zip"), 0);
    if (local)
    {
        record.setLocalUri(Uri("file:///tmp/3-Foo"));
    }
    return ContentResourceObj::createFromCpp(record);
}

// Collects every URL handed to it and reports success; the tuple test checks that only the https
// link reaches it.
struct RecordingOpener : UrlOpener
{
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

// Distinct colours for the play circle, the stop circle and the progress track, so each check can
// tell which one the button used.
MetaDataItem themedItem()
{
    MetaDataItem item;
    item.buttonColorPlay = {10, 20, 30};
    item.buttonColorStop = {200, 0, 0};
    item.progressBGColor = {90, 90, 90};
    return item;
}
} // namespace

TEST(ShellStoryActionButton, StatesPickImageRingRibbonSizeAndSpinner)
{
    const Strings strings = englishStrings();
    int presses = 0;
    // The callback counts presses, so the test can see a tap reaching it.
    UIStoryActionButton button(bundle(), strings, [&] { ++presses; });
    button.layoutSubviews(QRectF(279, 304, 66, 66));
    const MetaDataItem item = themedItem();
    button.setStoryData(QStringLiteral("150 MB"));
    // The free banner setting decides whether the download state may show the ribbon.
    button.showFreeBanner(true);
    const auto remote = package(false);

    // No state and a remote package: download image, size label, ribbon, the play colour on the
    // circle and a transparent track.
    button.setButtonImageByState(STORY_STATE_NONE, remote.get(), &item);
    EXPECT_EQ(button.image(), ACTION_IMAGE_DOWNLOAD);
    EXPECT_DOUBLE_EQ(button.imageBottomInset(), 13);
    EXPECT_TRUE(button.sizeLabelShown());
    EXPECT_EQ(button.sizeText(), QStringLiteral("150 MB"));
    EXPECT_TRUE(button.ribbonShown());
    EXPECT_EQ(button.circleColour(), QColor(10, 20, 30));
    EXPECT_EQ(button.trackColour(), QColor(Qt::transparent));

    // Downloading: stop image and stop colour, the track colour, and the ring at the given
    // fraction. The button stays pressable, so a press can cancel.
    button.setButtonImageByState(STORY_STATE_DOWNLOADING, remote.get(), &item);
    button.setDownloadProgress(0.4);
    EXPECT_EQ(button.image(), ACTION_IMAGE_STOP_DOWNLOAD);
    EXPECT_DOUBLE_EQ(button.playButton()->progress(), 0.4);
    EXPECT_FALSE(button.ribbonShown());
    EXPECT_FALSE(button.sizeLabelShown());
    EXPECT_EQ(button.trackColour(), QColor(90, 90, 90));
    EXPECT_EQ(button.circleColour(), QColor(200, 0, 0));
    EXPECT_TRUE(button.pressable());

    // Installing: full ring, spinning, no press; the ribbon stays as the last row left it.
    button.setButtonImageByState(STORY_STATE_INSTALLING, remote.get(), &item);
    EXPECT_DOUBLE_EQ(button.progress(), 1);
    EXPECT_TRUE(button.workingIndicatorShown());
    EXPECT_TRUE(button.workingIndicatorSpinning());
    EXPECT_FALSE(button.pressable());
    EXPECT_FALSE(button.ribbonShown());

    // Installed wins over any state; without an item the colours stay.
    const auto local = package(true);
    // A local package gives play even while INSTALLING; with a null item the circle keeps the stop
    // colour from before.
    button.setButtonImageByState(STORY_STATE_INSTALLING, local.get(), nullptr);
    EXPECT_EQ(button.image(), ACTION_IMAGE_PLAY);
    EXPECT_DOUBLE_EQ(button.progress(), 0);
    EXPECT_FALSE(button.workingIndicatorSpinning());
    EXPECT_TRUE(button.pressable());
    EXPECT_EQ(button.circleColour(), QColor(200, 0, 0));

    emit button.playButton()->tapped();
    EXPECT_EQ(presses, 1);
    // The working indicator alone turns pressing off and back on.
    button.showWorkingIndicator(true);
    EXPECT_FALSE(button.pressable());
    EXPECT_TRUE(button.workingIndicatorSpinning());
    button.showWorkingIndicator(false);
    EXPECT_TRUE(button.pressable());

    // Without the wish the download row leaves the ribbon hidden.
    button.showFreeBanner(false);
    // A null resource with a cancelled download still shows the download image.
    button.setButtonImageByState(STORY_STATE_DOWNLOAD_CANCELLED, nullptr, &item);
    EXPECT_FALSE(button.ribbonShown());
    EXPECT_EQ(button.image(), ACTION_IMAGE_DOWNLOAD);
}

TEST(ShellStoryCreditsView, BoldRunsBecomeEscapedRichTextAndNoCreditsShowComingSoon)
{
    const Strings strings = englishStrings();
    UIStoryCreditsView view(strings);
    MetaDataItem item;
    // Only b tags are kept. & becomes &amp;, and the i and script tags are escaped into text.
    item.credits = "Music <b>Score & Co</b>\n<i>x</i> <script>y</script>";
    view.setStoryData(item);
    const QString shown = view.creditsList()->text();
    EXPECT_EQ(view.creditsList()->textFormat(), Qt::RichText);
    EXPECT_TRUE(shown.contains(QStringLiteral("Music <b>Score &amp; Co</b>"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;i&gt;x&lt;/i&gt; &lt;script&gt;"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("<i>")));
    EXPECT_FALSE(shown.contains(QStringLiteral("<script")));

    // Title at (12, 0) and the list right under it; the returned height is the two labels' heights
    // added together.
    const QRectF frame = view.layoutSubviews(QRectF(0, 700, 375, 80));
    EXPECT_EQ(view.creditsTitle()->geometry().topLeft(), QPoint(12, 0));
    EXPECT_EQ(view.creditsList()->geometry().top(), view.creditsTitle()->height());
    EXPECT_DOUBLE_EQ(frame.height(), view.creditsTitle()->height() + view.creditsList()->height());
    EXPECT_GT(view.creditsList()->height(), view.creditsTitle()->height()); // two lines of text at least

    // A missing string and an empty string both show the coming-soon text, as plain text.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>("")})
    {
        item.credits = none;
        view.setStoryData(item);
        EXPECT_EQ(view.creditsList()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view.creditsList()->text().toStdString(), strings.get("COMING_SOON"));
    }
    // A string holding only an empty bold run is not treated as missing: the list is left empty
    // instead of showing coming soon.
    item.credits = "<b></b>";
    view.setStoryData(item);
    EXPECT_TRUE(view.creditsList()->text().isEmpty());
}

TEST(ShellTupleItemView, StylesTitlesLinksAndRelayout)
{
    // Stacked: the text sits right below the title, and the view's own height is set to their sum.
    TupleItemView stacked(QRectF(0, 0, 200, 10), TUPLE_STYLE_STACKED, QStringLiteral("Studio"),
                          QStringLiteral("Zorbel"));
    EXPECT_EQ(stacked.titleString(), QStringLiteral("Studio"));
    EXPECT_EQ(stacked.getTextView()->y(), stacked.getTitleView()->height());
    EXPECT_EQ(stacked.getViewHeight(), stacked.getTitleView()->height() + stacked.getTextView()->height());
    EXPECT_EQ(stacked.height(), stacked.getViewHeight());

    TupleItemView side(QRectF(0, 0, 60, 10), TUPLE_STYLE_SIDE_BY_SIDE, QStringLiteral("Genre"),
                       QStringLiteral("A very long genre name that is wider than the row"));
    // Side by side adds a colon to the title.
    EXPECT_EQ(side.titleString(), QStringLiteral("Genre:"));
    // Side by side, neither text is limited by the row's width and the text starts at the title's end.
    EXPECT_GT(side.getTextView()->width(), 60);
    // (The fitted widths are fractional; the widgets' frames whole points.)
    EXPECT_NEAR(side.getTextView()->x(), side.getTitleView()->geometry().right() + 1, 1);
    // In this style the view's frame keeps its given height of 10, while getViewHeight reports the
    // text's height.
    EXPECT_EQ(side.height(), 10); // the view's own frame is left alone
    EXPECT_EQ(side.getViewHeight(), side.getTextView()->height());

    // A style change alone does not relayout; the next string does.
    const QRect before = side.getTitleView()->geometry();
    side.setViewStyle(TUPLE_STYLE_STACKED);
    EXPECT_EQ(side.getTitleView()->geometry(), before);
    side.setTextString(QStringLiteral("Drama"));
    EXPECT_EQ(side.getTextView()->y(), side.getTitleView()->height());

    RecordingOpener opener;
    // Opens go to the recorder while scoped lives.
    ScopedUrlOpener scoped(opener);
    TupleItemView links(
        QRectF(0, 0, 300, 10), TUPLE_STYLE_STACKED, QStringLiteral("Web"),
        QStringLiteral("See https://zorbel.example/a?b=1&c=2. Not javascript:alert(1) <b>x</b>"));
    const QString html = links.getTextView()->text();
    // Only the https address becomes a link, with its & escaped as &amp; in the href and an
    // underline style. The javascript text is not linked, and the b tags are shown escaped.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://zorbel.example/a?b=1&amp;c=2\"")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("text-decoration:underline")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=\"javascript")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    emit links.getTextView()->linkActivated(QStringLiteral("https://zorbel.example/a?b=1&c=2"));
    // The activated javascript string is not opened; only the https one reaches the opener.
    emit links.getTextView()->linkActivated(QStringLiteral("javascript:alert(1)"));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://zorbel.example/a?b=1&c=2")));
}

TEST(ShellStoryDescriptionView, EmptyRowsHideAndTheHeightEnds105UnderTheLastRow)
{
    const Strings strings = englishStrings();
    UIStoryDescriptionView view(strings);
    MetaDataItem item;
    item.name = "Sablo";
    item.director = "the Zorbel team";
    item.summary = "A small fox follows a paper lantern.";
    // An empty size string is passed, yet the size row stays shown, while studio, genre, released
    // and language are hidden with no data.
    view.setStoryData(item, QString());
    EXPECT_EQ(view.directorView()->text().toStdString(), strings.get("DIRECTED_BY") + "the Zorbel team");
    QRectF frame = view.layoutSubviews(QRectF(0, 337, 375, 300));
    for (auto row : {UIStoryDescriptionView::ROW_STUDIO, UIStoryDescriptionView::ROW_GENRE,
                     UIStoryDescriptionView::ROW_RELEASED, UIStoryDescriptionView::ROW_LANGUAGE})
    {
        EXPECT_TRUE(view.row(row)->isHidden()) << row;
    }
    TupleItemView* size = view.row(UIStoryDescriptionView::ROW_SIZE);
    EXPECT_FALSE(size->isHidden());
    // QRect::bottom is one less than the edge, so +1 gives the summary's bottom edge, and 15 is
    // the gap under it.
    EXPECT_EQ(size->y(), view.summaryView()->geometry().bottom() + 1 + 15);
    EXPECT_DOUBLE_EQ(frame.y(), 337);
    // The frame keeps its y of 337 and ends 105 below the top of the last row shown.
    EXPECT_DOUBLE_EQ(frame.height(), size->y() + 105);

    item.studio = "Zorbel Studio";
    item.language = "English";
    view.setStoryData(item, QStringLiteral("150 MB"));
    frame = view.layoutSubviews(QRectF(0, 337, 375, 300));
    TupleItemView* studio = view.row(UIStoryDescriptionView::ROW_STUDIO);
    TupleItemView* language = view.row(UIStoryDescriptionView::ROW_LANGUAGE);
    EXPECT_FALSE(studio->isHidden());
    EXPECT_EQ(studio->textString(), QStringLiteral("Zorbel Studio"));
    // Shown rows stack with no gap; each starts where the one above ends, measured by
    // getViewHeight.
    EXPECT_EQ(size->y(), studio->y() + studio->getViewHeight());
    EXPECT_EQ(language->y(), size->y() + size->getViewHeight());
    // Each row is as tall as its texts, which it would clip otherwise.
    for (TupleItemView* shown : {studio, size, language})
    {
        EXPECT_EQ(shown->height(), shown->getViewHeight());
        EXPECT_GE(shown->height(), shown->getTextView()->geometry().bottom() + 1);
    }
    // Language is now the last row, so the 105 is measured from it.
    EXPECT_DOUBLE_EQ(frame.height(), language->y() + 105);
    EXPECT_EQ(size->textString(), QStringLiteral("150 MB"));
}

TEST(ShellAppBar, StatesAnimateForHalfASecondAndDropRequestsMeanwhile)
{
    TestAnimationClock clock;
    UIAppBar bar(bundle());
    // A new bar starts in state 0 with back hidden, before any layout.
    EXPECT_EQ(bar.currentViewState(), 0);
    EXPECT_FALSE(bar.backShown());
    bar.layoutSubviews(QRectF(0, 0, 375, 50), 0);
    // Back sits at (10, 10, 24, 24). The title starts at 46, which is 12 past the button's right
    // edge at 34, and shares the button's vertical centre.
    EXPECT_EQ(bar.backButton()->geometry(), QRect(10, 10, 24, 24));
    EXPECT_EQ(bar.titleView()->x(), 46);
    EXPECT_EQ(bar.titleView()->width(), 303);
    EXPECT_EQ(bar.titleView()->geometry().center().y(), bar.backButton()->geometry().center().y());
    // The second argument shifts the content down: with 20, the back button's y is 10 + 20 = 30.
    bar.layoutSubviews(QRectF(0, 0, 375, 70), 20);
    EXPECT_EQ(bar.backButton()->y(), 30);

    bar.setViewColor(QColor(1, 2, 3));
    // initializeState puts the bar in state 0: back shown, no title and a clear background.
    bar.initializeState();
    EXPECT_TRUE(bar.backShown());
    EXPECT_FALSE(bar.titleShown());
    EXPECT_EQ(bar.background(), APP_BAR_BACKGROUND_CLEAR);

    // A state change runs about half a second, and a request made during one is dropped. At 550 ms
    // the bar is in state 2, with the theme background in the colour set above and the title
    // shown.
    bar.setViewState(2);
    clock.advanceBy(100);
    EXPECT_TRUE(bar.animating());
    bar.setViewState(1); // dropped, not queued
    clock.advanceBy(450);
    EXPECT_FALSE(bar.animating());
    EXPECT_EQ(bar.currentViewState(), 2);
    EXPECT_EQ(bar.background(), APP_BAR_BACKGROUND_THEME);
    EXPECT_EQ(bar.backgroundColor(), QColor(1, 2, 3));
    EXPECT_TRUE(bar.titleShown());

    // State 7 shows no background, with back shown and no title.
    bar.setViewState(7);
    clock.advanceBy(600);
    EXPECT_EQ(bar.background(), APP_BAR_BACKGROUND_NONE);
    EXPECT_TRUE(bar.backShown());
    EXPECT_FALSE(bar.titleShown());

    // State 1 hides the back button widget itself, not just its flag.
    bar.setViewState(1);
    clock.advanceBy(600);
    EXPECT_FALSE(bar.backShown());
    EXPECT_TRUE(bar.backButton()->isHidden());

    // A fixed bar ignores setViewState, but initializeState still resets it to 0.
    bar.setFixedViewState(true);
    bar.setViewState(3);
    EXPECT_EQ(bar.currentViewState(), 1);
    bar.initializeState(); // still resets a fixed bar
    EXPECT_EQ(bar.currentViewState(), 0);
    EXPECT_TRUE(bar.backShown());

    int backs = 0;
    // The back button's tap comes out as backPressed.
    QObject::connect(&bar, &UIAppBar::backPressed, [&] { ++backs; });
    emit bar.backButton()->tapped();
    EXPECT_EQ(backs, 1);
}
