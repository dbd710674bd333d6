/*
 * Table-driven tests for the shell's pure rule functions: the action button's look for each story
 * state, the download gate and its message keys, credits markup, slugs, sizes, local paths,
 * localised formats, play arguments, app-bar and details geometry, scroll-driven app-bar states,
 * and link finding. Each test passes inputs to a free function and compares the returned value or
 * struct with the expectation. No model, run loop or server is involved, so every result depends
 * only on the arguments. Struct comparisons use the shell types' own equality.
 */
#include "shell/core/ActionButtonState.h"
#include "shell/core/AppBarGeometry.h"
#include "shell/core/CreditsRuns.h"
#include "shell/core/DetailsLayout.h"
#include "shell/core/DetailsText.h"
#include "shell/core/DownloadGate.h"
#include "shell/core/LinkMatcher.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/PlayArguments.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

TEST(ShellActionButtonState, EachStateTakesItsRowAndLocalWinsOverEveryState)
{
    // The initialisers follow the field order of ActionButtonLook; the four looks differ in image,
    // number, ring colours, ribbon and the three flags.
    const ActionButtonLook play{
        ACTION_IMAGE_PLAY, 0, RING_COLOUR_CLEAR, RING_COLOUR_PLAY, 0, RIBBON_HIDDEN, false, false, true};
    const ActionButtonLook installing{ACTION_IMAGE_STOP_DOWNLOAD,
                                      0,
                                      RING_COLOUR_PROGRESS_BACKGROUND,
                                      RING_COLOUR_STOP,
                                      1,
                                      RIBBON_UNCHANGED,
                                      false,
                                      true,
                                      false};
    const ActionButtonLook download{ACTION_IMAGE_DOWNLOAD,
                                    13,
                                    RING_COLOUR_CLEAR,
                                    RING_COLOUR_PLAY,
                                    0,
                                    RIBBON_SHOWN_IF_WANTED,
                                    true,
                                    false,
                                    true};
    const ActionButtonLook downloading{ACTION_IMAGE_STOP_DOWNLOAD,
                                       0,
                                       RING_COLOUR_PROGRESS_BACKGROUND,
                                       RING_COLOUR_STOP,
                                       0,
                                       RIBBON_HIDDEN,
                                       false,
                                       false,
                                       true};
    // The range -1 to 11 also covers states with no named constant, and those must fall into the
    // generic download look.
    for (std::int64_t state = -1; state <= 11; ++state)
    {
        SCOPED_TRACE(state);
        EXPECT_EQ(actionButtonLook(true, state), play);
        // Only INSTALLING gets its own look, DOWNLOAD_REQUESTED and DOWNLOADING share one, and
        // every other state, known or not, gets the download look.
        const ActionButtonLook& expected =
            state == STORY_STATE_INSTALLING                                               ? installing
            : state == STORY_STATE_DOWNLOAD_REQUESTED || state == STORY_STATE_DOWNLOADING ? downloading
                                                                                          : download;
        EXPECT_EQ(actionButtonLook(false, state), expected);
    }
}

TEST(ShellDownloadGate, TheInternetWinsAndTheWifiSettingCountsOnlyWhenTheHostAloneAnswers)
{
    struct Case
    {
        bool internet, host, wifiOnly;
        EDownloadGate gate;
        const char* key;
    };
    // With internet available, downloads are always allowed. With only the host answering, the
    // Wi-Fi-only setting decides. With neither available, a connection is needed whatever the
    // setting.
    const Case cases[] = {
        {true, false, false, DOWNLOAD_GATE_ALLOWED, nullptr},
        {true, true, true, DOWNLOAD_GATE_ALLOWED, nullptr},
        {true, false, true, DOWNLOAD_GATE_ALLOWED, nullptr},
        {false, true, false, DOWNLOAD_GATE_ALLOWED, nullptr},
        {false, true, true, DOWNLOAD_GATE_WIFI_NEEDED, "network_wifi_connection_needed"},
        {false, false, false, DOWNLOAD_GATE_CONNECTION_NEEDED, "network_connection_needed"},
        {false, false, true, DOWNLOAD_GATE_CONNECTION_NEEDED, "network_connection_needed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.internet << c.host << c.wifiOnly);
        const EDownloadGate gate = downloadGate(c.internet, c.host, c.wifiOnly);
        EXPECT_EQ(gate, c.gate);
        const char* key = downloadGateMessageKey(gate);
        // An allowed gate has no message key, while each refusal maps to its own key; the strings
        // are compared only when both sides have one.
        EXPECT_EQ(key == nullptr, c.key == nullptr);
        if (key && c.key)
        {
            EXPECT_STREQ(key, c.key);
        }
    }
}

TEST(ShellCreditsRuns, TagsSplitTheTextIntoRegularAndBoldRuns)
{
    struct Case
    {
        std::string text;
        std::vector<CreditsRun> runs;
    };
    // Plain <b> and </b> switch bold on and off. A stray </b> at the start is ignored, and a
    // second <b> does not nest, so "y" and "z" are both bold and the single </b> ends both. Empty
    // runs are dropped, and parsing stops at an embedded NUL character.
    const Case cases[] = {
        {"Music <b>Score</b>", {{"Music ", false}, {"Score", true}}},
        {"<b>One</b><b>Two</b>", {{"One", true}, {"Two", true}}},
        {"a < b", {{"a < b", false}}},
        {"<b>x", {{"x", true}}},
        {"</b>x<b>y<b>z</b>w", {{"x", false}, {"y", true}, {"z", true}, {"w", false}}},
        // A tag cut off by the end of the text is text, and nothing past the end is read.
        {"a<", {{"a<", false}}},
        {"a<b", {{"a<b", false}}},
        {"a</", {{"a</", false}}},
        {"a</b", {{"a</b", false}}},
        {"<b></b>", {}},
        {"", {}},
        {std::string("ab\0<b>c", 7), {{"ab", false}}},
        {"Sound <b>Zorbel\nTeam</b>\n", {{"Sound ", false}, {"Zorbel\nTeam", true}, {"\n", false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCreditsRuns(c.text), c.runs);
    }
    // A view of a longer buffer stops at the view's end, not at the buffer's.
    const std::string buffer = "x<b>y";
    // Here the substring is "x<b": the view stops before the "y", so the tag looks cut off and
    // stays as text.
    EXPECT_EQ(parseCreditsRuns(std::string_view(buffer).substr(0, 3)),
              (std::vector<CreditsRun>{{"x<b", false}}));
}

TEST(ShellDetailsText, SlugSizeAndLocalisedFormats)
{
    // Text is lowercased and every space becomes its own hyphen, so " A  B " gives "-a--b-" with
    // no collapsing or trimming.
    EXPECT_EQ(storySlug("My First Story"), "my-first-story");
    EXPECT_EQ(storySlug("Sablo"), "sablo");
    EXPECT_EQ(storySlug(" A  B "), "-a--b-");
    EXPECT_EQ(storySlug(""), "");

    // Sizes are divided by 1048576 and floored. 157286400 is exactly 150 of those, so one byte
    // less gives 149. UINT64_MAX divided by 2^20 floors to 2^44 - 1, which is 17592186044415.
    EXPECT_EQ(storySizeString(157286400, "MB"), "150 MB");
    EXPECT_EQ(storySizeString(157286399, "MB"), "149 MB");
    EXPECT_EQ(storySizeString(0, "MB"), "0 MB");
    EXPECT_EQ(storySizeString(UINT64_MAX, "MB"), "17592186044415 MB");

    EXPECT_EQ(pathOfLocalUri("file:///home/u/content/3-Foo"), "/home/u/content/3-Foo");
    EXPECT_EQ(pathOfLocalUri("file:///a/b#frag"), "/a/b");
    EXPECT_EQ(pathOfLocalUri("/a/b"), "/a/b");
    EXPECT_EQ(pathOfLocalUri("file://host/a"), "");
    EXPECT_EQ(pathOfLocalUri("http://x/a"), "");
    EXPECT_EQ(pathOfLocalUri(""), "");

    struct Case
    {
        const char* format;
        std::vector<std::string> arguments;
        const char* result;
    };
    // %@ takes arguments in order, %n$@ picks argument n counting from 1, and %% gives a literal
    // percent. A marker with no matching argument and any printf conversion are kept as written.
    // Argument text is inserted without being scanned again, so an argument "%@" stays literal.
    const Case cases[] = {
        {"https://zorbel.example/story/%@",
         {"my-first-story"},
         "https://zorbel.example/story/my-first-story"},
        {"Watch %@: %@", {"Sablo", "link"}, "Watch Sablo: link"},
        {"%2$@ then %1$@", {"a", "b"}, "b then a"},
        {"100%% %@", {"x"}, "100% x"},
        // Markers without an argument, and printf conversions, stay as written.
        {"%@ %@ %@", {"a"}, "a %@ %@"},
        {"%s %d %n %3$@ %0$@", {"a"}, "%s %d %n %3$@ %0$@"},
        {"end %", {}, "end %"},
        {"%@", {"%@"}, "%@"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatLocalized(c.format, c.arguments), c.result);
    }
}

TEST(ShellPlayArguments, ASafeNameGivesTheFiveWordsAndAnyOtherNameNone)
{
    // The fifth word is "test" when the flag is set and "browser_play" otherwise.
    EXPECT_EQ(playArguments("Foo", false),
              (std::vector<std::string>{"dummy_arg", "-package", "Foo", "-reason", "browser_play"}));
    EXPECT_EQ(playArguments("Foo", true),
              (std::vector<std::string>{"dummy_arg", "-package", "Foo", "-reason", "test"}));
    // Names containing spaces, slashes or tabs, empty names, and names starting with a hyphen all
    // give no arguments at all.
    for (const char* name : {"x -root /other/dir", "", "../up", "-root", "a/b", "name\twith\ttabs"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(playArguments(name, false).has_value());
    }
}

TEST(ShellAppBar, ViewStatesAndTheBackButtonAndTitleFrames)
{
    // View states 1 to 3 each have their own look; any other value gets no background, with the
    // first flag set and the second clear.
    EXPECT_EQ(appBarLook(1), (AppBarLook{APP_BAR_BACKGROUND_CLEAR, false, false}));
    EXPECT_EQ(appBarLook(2), (AppBarLook{APP_BAR_BACKGROUND_THEME, true, true}));
    EXPECT_EQ(appBarLook(3), (AppBarLook{APP_BAR_BACKGROUND_CLEAR, true, false}));
    for (std::int64_t other : {0, 4, 7, -1})
    {
        EXPECT_EQ(appBarLook(other), (AppBarLook{APP_BAR_BACKGROUND_NONE, true, false})) << other;
    }

    struct Case
    {
        double width, status, imageWidth, imageHeight;
        LayoutRect back, title;
    };
    // The back button sits 10 from the left and 10 below the status bar, at its image size. The
    // title starts 12 past the button's right edge: 10 + 24 + 12 = 46, or 10 + 30 + 12 = 52.
    const Case cases[] = {
        {375, 0, 24, 24, {10, 10, 24, 24}, {46, 0, 303, 50}},
        {375, 20, 24, 24, {10, 30, 24, 24}, {46, 20, 303, 70}},
        {768, 20, 30, 20, {10, 30, 30, 20}, {52, 20, 684, 70}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width + c.status);
        const AppBarLayout layout =
            appBarLayout({0, 0, c.width, c.status + 50}, c.status, c.imageWidth, c.imageHeight);
        EXPECT_EQ(layout.backButton, c.back);
        EXPECT_EQ(layout.title, c.title);
    }
    // A fitted title of 30 points is centred on a back button centred at y 42.
    EXPECT_DOUBLE_EQ(appBarTitleY({10, 30, 24, 24}, 30), 27);
}

TEST(ShellDetailsLayout, PhoneAndTabletFrames)
{
    DetailsLayoutInput phone;
    phone.screen = {0, 0, 375, 667};
    phone.statusBarHeight = 20;
    phone.posterOffset = -12;
    phone.imageWidth = 750;
    phone.imageHeight = 1000;
    phone.audioIconWidth = 40;
    phone.audioIconHeight = 30;
    const DetailsLayout p = detailsLayout(phone);
    // The scroll frame starts 20 above the screen and is 20 taller, reaching under the status bar.
    EXPECT_EQ(p.scrollFrame, (LayoutRect{0, -20, 375, 687}));
    EXPECT_DOUBLE_EQ(p.imageContentHeight, 687);
    // The poster fills the width at the image's aspect ratio: 375 * 1000 / 750 = 500 high, shifted
    // by the poster offset of -12.
    EXPECT_EQ(p.poster, (LayoutRect{0, -12, 375, 500}));
    // The 66-point button sits 30 from the right edge (375 - 30 - 66 = 279) and is centred on the
    // description's top: 337.5 - 33 = 304.5.
    EXPECT_EQ(p.actionButton, (LayoutRect{279, 304.5, 66, 66}));
    EXPECT_EQ(p.description, (LayoutRect{0, 337.5, 375, 300}));
    // The audio icon is drawn at half of its input size, 40 by 30 becoming 20 by 15.
    EXPECT_EQ(p.audioIcon, (LayoutRect{35, 290, 20, 15}));
    EXPECT_EQ(p.appBar, (LayoutRect{0, 0, 375, 70}));
    EXPECT_FALSE(p.fixedAppBar);

    // A zero image width gives a poster of height 0 rather than dividing by zero.
    phone.imageWidth = 0; // no poster image
    EXPECT_DOUBLE_EQ(detailsLayout(phone).poster.height, 0);

    DetailsLayoutInput tablet = phone;
    tablet.screen = {0, 0, 1000, 700};
    tablet.tablet = true;
    const DetailsLayout t = detailsLayout(tablet);
    // On a tablet the poster covers the whole screen plus the status bar: 700 + 20 = 720 high. The
    // description is inset 180 on each side: 1000 - 360 = 640 wide.
    EXPECT_EQ(t.poster, (LayoutRect{0, -20, 1000, 720}));
    EXPECT_EQ(t.actionButton, (LayoutRect{1000 - 180 - 96, 324 - 33, 66, 66}));
    EXPECT_EQ(t.description, (LayoutRect{180, 324, 640, 300}));
    EXPECT_EQ(t.audioIcon, (LayoutRect{215, 276.5, 20, 15}));
    EXPECT_TRUE(t.fixedAppBar);

    // The 80-high band sits at the bottom of the given rectangle (337.5 + 420 - 80 = 677.5), and
    // the credits follow directly below it at 757.5.
    const LayoutRect band = shareBandFrame({0, 337.5, 375, 420});
    EXPECT_EQ(band, (LayoutRect{0, 677.5, 375, 80}));
    EXPECT_EQ(creditsFrame(band), (LayoutRect{0, 757.5, 375, 80}));

    // With the remove button shown, the two buttons sit at a third and two thirds of the width
    // (125 and 250). Without it, share is centred at 187.5.
    const ShareButtonsPlace installed = shareButtonsPlace(375, 80, true);
    EXPECT_DOUBLE_EQ(installed.shareCentreX, 125);
    EXPECT_DOUBLE_EQ(installed.removeCentreX, 250);
    EXPECT_DOUBLE_EQ(installed.centreY, 30);
    EXPECT_TRUE(installed.removeShown);
    const ShareButtonsPlace remote = shareButtonsPlace(375, 80, false);
    EXPECT_DOUBLE_EQ(remote.shareCentreX, 187.5);
    EXPECT_FALSE(remote.removeShown);
}

TEST(ShellDetailsLayout, ScrollingSetsTheAppBarStateAndThePosterFollowsAtHalfSpeed)
{
    // Page 1500 high in a frame of 687: the bottom rule starts above round(813) - 50 = 763.
    struct Step
    {
        double offset;
        std::optional<std::int64_t> state;
    };
    const Step steps[] = {
        {10.7, 3}, {49.9, 3}, {50, 1},  {120, 1}, {120.8, std::nullopt},
        {100, 2},  {763, 1},  {764, 1}, {700, 2}, {0, 3},
    };
    double last = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.offset);
        // After every call, last holds the offset truncated toward zero. At 120.8 it truncates to
        // the previous 120, so the scroll counts as no movement and returns no state. Below 50 the
        // state is 3; scrolling down past that gives 1 and scrolling up gives 2.
        EXPECT_EQ(appBarStateForScroll(step.offset, 1500, 687, last), step.state);
        EXPECT_DOUBLE_EQ(last, static_cast<double>(static_cast<long>(step.offset)));
    }
    // Scrolling up at the very bottom still hides the bar.
    last = 800;
    EXPECT_EQ(appBarStateForScroll(790, 1500, 687, last), std::optional<std::int64_t>(1));

    // The poster moves at half the scroll offset, clamped between 0 and the limit, so a limit of 0
    // always gives 0.
    EXPECT_DOUBLE_EQ(parallaxOffset(100, 200), 50);
    EXPECT_DOUBLE_EQ(parallaxOffset(-40, 200), 0);
    EXPECT_DOUBLE_EQ(parallaxOffset(1000, 200), 200);
    EXPECT_DOUBLE_EQ(parallaxOffset(100, 0), 0);
}

TEST(ShellDetailsLayout, DescriptionRowsStackUnderTheSummaryAndTheHeightEnds105UnderTheLastRow)
{
    // Only the size row: 15 under the summary.
    const DescriptionRowsLayout sizeOnly =
        descriptionRowsLayout(200, {{false, 0}, {false, 0}, {false, 0}, {true, 22}, {false, 0}});
    // Hidden rows get no y. The first shown row sits 15 under the summary, at 215.
    EXPECT_EQ(sizeOnly.rowY, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt,
                                                                 215.0, std::nullopt}));
    // The height ends 105 below the last shown row's y rather than below its bottom: 215 + 105 =
    // 320.
    EXPECT_DOUBLE_EQ(sizeOnly.height, 320);

    const DescriptionRowsLayout some =
        descriptionRowsLayout(200, {{true, 20}, {false, 0}, {true, 25}, {true, 22}, {true, 30}});
    // Each shown row starts where the previous shown row ends: 215 + 20 = 235, 235 + 25 = 260, 260
    // + 22 = 282. The height is then 282 + 105 = 387.
    EXPECT_EQ(some.rowY, (std::vector<std::optional<double>>{215.0, std::nullopt, 235.0, 260.0, 282.0}));
    EXPECT_DOUBLE_EQ(some.height, 387);
}

TEST(ShellLinkMatcher, WebAndMailLinksOnlyWithoutTrailingPunctuation)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> links;
    };
    // Only lowercase http, https and mailto at a word start count as links. Trailing punctuation
    // is cut off, but a closing parenthesis that balances one inside the link is kept. Whitespace,
    // tabs, newlines and a double quote end a link.
    const Case cases[] = {
        {"See https://zorbel.example/story?id=3.", {"https://zorbel.example/story?id=3"}},
        {"http://a.example, and https://b.example/x!", {"http://a.example", "https://b.example/x"}},
        {"Write to mailto:team@zorbel.example.", {"mailto:team@zorbel.example"}},
        {"(see http://a.example/wiki/X_(y))", {"http://a.example/wiki/X_(y)"}},
        {"(http://a.example/page)", {"http://a.example/page"}},
        {"javascript:alert(1) file:///etc/passwd ftp://x.example data:text/html,hi", {}},
        {"xhttp://a.example svn+https://b.example", {}},
        {"http:// https://-x mailto:nobody mailto:@x mailto:a@b@c", {}},
        {"<http://a.example/\"quoted\">", {"http://a.example/"}},
        {"HTTP://UPPER.example", {}},
        {"line\nhttps://a.example\ttab", {"https://a.example"}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<std::string> found;
        for (const LinkMatch& link : findLinks(c.text))
        {
            // start and length index into the original text, so the substring is exactly what was
            // matched.
            found.push_back(c.text.substr(link.start, link.length));
        }
        EXPECT_EQ(found, c.links);
    }
    // The whole string must be one allowed link; any trailing text, or a scheme that is not
    // allowed, rejects it.
    EXPECT_TRUE(isAllowedLink("https://zorbel.example/x"));
    EXPECT_FALSE(isAllowedLink("https://zorbel.example/x more"));
    EXPECT_FALSE(isAllowedLink("javascript:alert(1)"));
}
