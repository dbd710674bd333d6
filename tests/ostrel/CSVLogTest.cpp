/*
 * Tests CSVLog, which writes a header row of column names at init, replacing any old contents,
 * then fills rows one cell per pushed value from left to right. Complete rows are buffered and
 * reach the file once a batch of flush-period rows is full and the next row starts, on an explicit
 * flush, or when the log is destroyed. A flush that fails keeps its rows, and a file removed in
 * the meantime is recreated with its header. Each test works on files inside a TempDir.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "csv/CSVLog.h"
#include "support/TempDir.h"

using ZORBEL::test::TempDir;

using Variant = CSV::Variant;

TEST(CSVLog, InitWritesTheHeaderRow)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("log.csv");
    TempDir::write(path, "old contents\n");

    CSVLog log;
    const char* names[] = {"frame", "ms"};
    // The arguments are the path, the names, the column count and a flush period of 4 rows.
    ASSERT_TRUE(log.init(path.c_str(), names, 2, 4));
    EXPECT_EQ(TempDir::read(path), "frame,ms\n");
    EXPECT_EQ(log.getNumColumns(), 2u);
    EXPECT_EQ(log.getFlushPeriod(), 4u);

    CSVLog unwritable;
    // A directory that does not exist and a null name array both make init fail.
    EXPECT_FALSE(unwritable.init(dir.file("none/log.csv").c_str(), names, 2, 4));
    CSVLog nameless;
    EXPECT_FALSE(nameless.init(dir.file("nameless.csv").c_str(), nullptr, 2, 4));
}

TEST(CSVLog, TemplateCountsNamesToTheFirstNullAtMost16)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    CSV::Template three;
    three.names[0] = "a";
    three.names[1] = "b";
    three.names[2] = "c";
    three.names[4] = "after the end";
    CSVLog log;
    // Only the names before the first null are counted: names[3] is null, so names[4] is ignored
    // and there are 3 columns.
    ASSERT_TRUE(log.init(dir.file("three.csv").c_str(), three, 8));
    EXPECT_EQ(log.getNumColumns(), 3u);
    EXPECT_EQ(TempDir::read(dir.file("three.csv")), "a,b,c\n");

    CSV::Template full;
    for (uint32_t i = 0; i < CSV::MAX_TEMPLATE_NAMES; ++i)
        full.names[i] = "n";
    CSVLog wide;
    ASSERT_TRUE(wide.init(dir.file("full.csv").c_str(), full, 8));
    EXPECT_EQ(wide.getNumColumns(), 16u);
}

TEST(CSVLog, PeriodTwoWritesWhenTheThirdRowStarts)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("period.csv");
    CSVLog log;
    const char* names[] = {"x", "y"};
    ASSERT_TRUE(log.init(path.c_str(), names, 2, 2));

    // With 2 columns and a period of 2, four pushes complete two rows, which stay buffered until
    // the next push starts a third row.
    log.push(Variant(int32_t(1)));
    log.push(Variant(int32_t(2)));
    log.push(Variant(int32_t(3)));
    log.push(Variant(int32_t(4)));
    EXPECT_EQ(TempDir::read(path), "x,y\n"); // two full rows still buffered
    EXPECT_EQ(log.getNumPendingRows(), 2u);

    log.push(Variant(int32_t(5)));
    EXPECT_EQ(TempDir::read(path), "x,y\n1,2\n3,4\n");
    EXPECT_EQ(log.getNumPendingRows(), 1u);
    // After value 5 is pushed, the new row holds one cell, so the next push goes to column 1.
    EXPECT_EQ(log.getCurrentColumn(), 1u);

    log.push(Variant(int32_t(6)));
    ASSERT_TRUE(log.flush());
    EXPECT_EQ(TempDir::read(path), "x,y\n1,2\n3,4\n5,6\n");
}

TEST(CSVLog, MultiValuePushFillsCellsInOrder)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("multi.csv");
    CSVLog log;
    const char* names[] = {"a", "b", "c", "d"};
    ASSERT_TRUE(log.init(path.c_str(), names, 4, 10));
    // Pushes fill the next free cells whatever the row, so "s" completes column d of the second
    // row.
    log.push(Variant(1u), Variant(2u), Variant(3u), Variant(4u));
    log.push(Variant("p"), Variant("q"), Variant("r"));
    log.push(Variant("s"));
    ASSERT_TRUE(log.flush());
    EXPECT_EQ(TempDir::read(path), "a,b,c,d\n1,2,3,4\np,q,r,s\n");
}

TEST(CSVLog, DisabledLogKeepsNothing)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* names[] = {"a"};

    const std::string path = dir.file("zero.csv");
    {
        CSVLog log;
        // A flush period of 0 keeps no rows, but the header is still written.
        ASSERT_TRUE(log.init(path.c_str(), names, 1, 0));
        log.push(Variant(1u));
        EXPECT_EQ(log.getNumPendingRows(), 0u);
    }
    EXPECT_EQ(TempDir::read(path), "a\n");

    CSVLog unnamed;
    // An empty path makes init fail; the log then drops pushes, and flush returns false.
    EXPECT_FALSE(unnamed.init("", names, 1, 4));
    unnamed.push(Variant(1u));
    EXPECT_EQ(unnamed.getNumPendingRows(), 0u);
    EXPECT_FALSE(unnamed.flush());
}

// The rows of the last, incomplete batch reach the file when the log goes away.
TEST(CSVLog, DestroyingTheLogWritesPendingRows)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("last.csv");
    {
        CSVLog log;
        const char* names[] = {"v"};
        // A period of 64 is never reached, so only destruction writes these two rows.
        ASSERT_TRUE(log.init(path.c_str(), names, 1, 64));
        log.push(Variant(int32_t(7)));
        log.push(Variant(int32_t(8)));
    }
    EXPECT_EQ(TempDir::read(path), "v\n7\n8\n");
}

TEST(CSVLog, FlushRecreatesARemovedFileWithItsHeader)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("gone.csv");
    CSVLog log;
    const char* names[] = {"a", "b"};
    ASSERT_TRUE(log.init(path.c_str(), names, 2, 8));
    log.push(Variant(int32_t(1)));
    log.push(Variant(int32_t(2)));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_TRUE(log.flush());
    EXPECT_EQ(TempDir::read(path), "a,b\n1,2\n");
}

TEST(CSVLog, FailedFlushKeepsRowsForTheNextAttempt)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string sub = dir.file("sub");
    const std::string path = sub + "/log.csv";
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    CSVLog log;
    const char* names[] = {"a"};
    ASSERT_TRUE(log.init(path.c_str(), names, 1, 8));
    log.push(Variant(int32_t(1)));

    // Removing the directory makes flush fail; once it exists again, the retry writes the header
    // and the kept row.
    std::filesystem::remove_all(sub);
    EXPECT_FALSE(log.flush());
    EXPECT_EQ(log.getNumPendingRows(), 1u);

    ASSERT_TRUE(std::filesystem::create_directory(sub));
    ASSERT_TRUE(log.flush());
    EXPECT_EQ(TempDir::read(path), "a\n1\n");
}
