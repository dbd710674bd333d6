/*
 * Checks the feedback-report helpers: the lookup from machine identifier to display name, the HTML
 * device summary and its plain-text form, the mailto URL built from an address, a subject and an
 * HTML body, and reading device facts from the running system. The summary goes from a filled
 * DeviceSummary through platformDetails and then htmlToPlainText. The mailto case shows the body
 * turned into plain text before it is percent-encoded. readDeviceFacts runs against the root file
 * system and then a missing path, with one summary reused across both calls.
 */
#include "shell/core/FeedbackReport.h"

#include <gtest/gtest.h>

using namespace ZORBEL;

TEST(ShellFeedbackReport, MachineIdentifiersMapToTheirDisplayNames)
{
    // Each pair is an identifier and its expected name. Lookup is by exact string, so a trailing
    // blank or an empty identifier falls through to the "Unknown: " prefix followed by the input
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPad2,6", "iPad mini (Cellular ATT)"},
        {"iPod5,1", "iPod Touch 5G"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
        {"foo", "Unknown: foo"},
        {"aarch64", "Unknown: aarch64"},
        {"x86_64 ", "Unknown: x86_64 "}, // exact equality only
        {"", "Unknown: "},
    };
    for (const auto& [machine, name] : cases)
    {
        // Streaming the identifier makes a failure show which case broke.
        EXPECT_EQ(platformString(machine), name) << machine;
    }
}

TEST(ShellFeedbackReport, SummaryHasFiveLinesAndItsPlainTextEndsWithOneEmptyLine)
{
    DeviceSummary summary;
    summary.versionText = "Version 1.0";
    summary.buildTime = "Sun Dec 13 15:00:00 2026";
    summary.machine = "iPhone7,2";
    summary.systemName = "Linux";
    summary.systemVersion = "6.1.0";
    summary.time = "Sunday, 13 December 2026 16:00:00 UTC";
    summary.totalDiskSpace = 1000;
    summary.freeDiskSpace = 250;
    // The expected text shows that each field ends in "<br>". The version and build time are
    // joined by two spaces, the model line adds the display name in parentheses, and a final extra
    // "<br>" ends the summary with a blank line.
    const std::string html = platformDetails(summary);
    EXPECT_EQ(html, "Application Version: Version 1.0  Sun Dec 13 15:00:00 2026<br>"
                    "Device Model: iPhone7,2 (iPhone 6)<br>"
                    "OS version: Linux 6.1.0<br>"
                    "Time: Sunday, 13 December 2026 16:00:00 UTC<br>"
                    "Total Disk Space: 1000<br>Free Disk Space: 250<br><br>");
    // Each "<br>" becomes one newline, so the closing "<br><br>" turns into a line break followed
    // by one empty line.
    EXPECT_EQ(htmlToPlainText(html), "Application Version: Version 1.0  Sun Dec 13 15:00:00 2026\n"
                                     "Device Model: iPhone7,2 (iPhone 6)\n"
                                     "OS version: Linux 6.1.0\n"
                                     "Time: Sunday, 13 December 2026 16:00:00 UTC\n"
                                     "Total Disk Space: 1000\nFree Disk Space: 250\n\n");
    // Tags other than "<br>" are dropped and leave no text, including a closing tag that has no
    // opening one.
    EXPECT_EQ(htmlToPlainText("<b>Bold</b> and <br>plain</b>"), "Bold and \nplain");

    // Disk sizes that could not be read say so instead of printing a number.
    summary.totalDiskSpace.reset();
    summary.freeDiskSpace.reset();
    EXPECT_NE(platformDetails(summary).find("Total Disk Space: unknown<br>Free Disk Space: unknown<br><br>"),
              std::string::npos);
}

TEST(ShellFeedbackReport, MailtoCarriesSubjectAddressAndThePlainBodyEscaped)
{
    // In the expected URL, "<br>" became CRLF and the other tags were removed. Spaces are %20
    // rather than "+", the characters "&", "?", "#" and "=" are escaped, and the accented letter
    // is encoded as its UTF-8 bytes.
    EXPECT_EQ(feedbackMailtoUrl("feedback@glintway.example", "Stories & more?", "Hi<br><b>there</b> #1 =é"),
              "mailto:feedback@glintway.example?subject=Stories%20%26%20more%3F"
              "&body=Hi%0D%0Athere%20%231%20%3D%C3%A9");
    // A text cannot add a field of its own.
    const std::string url =
        feedbackMailtoUrl("a@b.example", "x&cc=evil@example.org", "y&bcc=evil@example.org");
    EXPECT_EQ(url.find("&cc="), std::string::npos);
    EXPECT_EQ(url.find("&bcc="), std::string::npos);
}

TEST(ShellFeedbackReport, DeviceFactsComeFromTheRunningSystem)
{
    DeviceSummary summary;
    // The root file system is expected to be readable here, so both sizes are present and free
    // space can be no larger than total.
    readDeviceFacts("/", summary);
    EXPECT_FALSE(summary.machine.empty());
    EXPECT_EQ(summary.systemName, "Linux");
    ASSERT_TRUE(summary.totalDiskSpace);
    ASSERT_TRUE(summary.freeDiskSpace);
    EXPECT_GT(*summary.totalDiskSpace, 0u);
    EXPECT_LE(*summary.freeDiskSpace, *summary.totalDiskSpace);

    // The same summary is reused, so this also checks that a failed read clears the sizes from the
    // earlier call instead of keeping them.
    readDeviceFacts("/nonexistent/zorbel-home", summary);
    EXPECT_FALSE(summary.totalDiskSpace);
    EXPECT_FALSE(summary.freeDiskSpace);
}
