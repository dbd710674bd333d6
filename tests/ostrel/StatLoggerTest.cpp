/*
 * Checks StatLogger, a StatListener that matches template names to tracked stats. It writes the
 * template as a CSV header at init and one row of current values per StatTracker report. Every
 * test starts and ends with a freshly destroyed global tracker. A logger passed to init becomes a
 * tracker listener, so tests create it with new and leave its deletion to destroy or
 * destroyListeners, which also writes any rows still held back. Each test's file lives in its own
 * TempDir and is read back whole, so the exact CSV text can be compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stattracker/Stat.h"
#include "stattracker/StatLogger.h"
#include "stattracker/StatTracker.h"
#include "support/TempDir.h"

using ZORBEL::test::TempDir;

using Variant = CSV::Variant;

namespace
{

class StatLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Destroying first means stats and listeners left by an earlier test cannot turn up in the
        // lookups or listener counts here.
        StatTracker::destroy();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { StatTracker::destroy(); }

    TempDir m_dir;
};

// Fills names in order from index 0; entries past the list keep whatever a default-constructed
// Template holds.
CSV::Template makeTemplate(std::initializer_list<const char*> names)
{
    CSV::Template t;
    uint32_t i = 0;
    for (const char* name : names)
        t.names[i++] = name;
    return t;
}

} // namespace

TEST_F(StatLoggerTest, InitFindsStatsAndRegistersWithTheTracker)
{
    Stat frameMs("frameMs", Variant(0.0f), true);
    Stat draws("draws", Variant(int32_t(0)), true);
    StatLogger* logger = new StatLogger();
    const std::string path = m_dir.file("stats.csv");

    testing::internal::CaptureStdout();
    // Arguments after the template: a value the logger keeps and getValue returns (7 here), and
    // the number of reports between writes, as the period-2 test below shows. Lookup ignores case,
    // so "FRAMEMS" finds frameMs.
    logger->init(path.c_str(), makeTemplate({"FRAMEMS", "missing", "draws"}), 7, 64);
    const std::string printed = testing::internal::GetCapturedStdout();

    // A name without a stat is reported on stdout and gets no stat slot, yet it still has a column
    // in the header.
    EXPECT_EQ(printed, "Failed to find stat: missing! Skipping...\n");
    EXPECT_EQ(logger->getNumStats(), 2u);
    EXPECT_EQ(logger->getStat(0), &frameMs);
    EXPECT_EQ(logger->getStat(1), &draws);
    EXPECT_EQ(logger->getValue(), 7u);
    EXPECT_EQ(logger->getCounter(), 0u);
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 1u);
    // The header uses the template's spelling, not the stat's, and keeps the missing name so the
    // columns line up with the template.
    EXPECT_EQ(TempDir::read(path), "FRAMEMS,missing,draws\n");
    // The tracker owns the logger now and deletes it in TearDown's destroy.
}

TEST_F(StatLoggerTest, TwentyNamesGiveAtMostSixteenStats)
{
    // Twenty distinct names, of which only the first MAX_TEMPLATE_NAMES fit into the template.
    static const char* const NAMES[20] = {"s0",  "s1",  "s2",  "s3",  "s4",  "s5",  "s6",
                                          "s7",  "s8",  "s9",  "s10", "s11", "s12", "s13",
                                          "s14", "s15", "s16", "s17", "s18", "s19"};
    std::vector<std::unique_ptr<Stat>> stats;
    for (const char* name : NAMES)
        stats.push_back(std::make_unique<Stat>(name, Variant(int32_t(0)), false));
    // A template holds 16 names; the list is cut there.
    CSV::Template names;
    for (uint32_t i = 0; i < CSV::MAX_TEMPLATE_NAMES; ++i)
        names.names[i] = NAMES[i];

    StatLogger* logger = new StatLogger();
    logger->init(m_dir.file("wide.csv").c_str(), names, 0, 64);
    EXPECT_EQ(logger->getNumStats(), 16u);
    EXPECT_EQ(logger->getStat(15), stats[15].get());
    // Deletes the logger while the twenty stats still exist, so it is gone before their
    // destructors run at the end of the test.
    StatTracker::destroyListeners();
}

// One row of current values per report, aligned with the header even for a name without a stat.
TEST_F(StatLoggerTest, ReportWritesOneRowPerFrame)
{
    Stat draws("draws", Variant(int32_t(0)), true);
    Stat total("total", Variant(0u), false);
    const std::string path = m_dir.file("rows.csv");
    StatLogger* logger = new StatLogger();
    testing::internal::CaptureStdout();
    // Period 2 with a name that has no stat; the captured stdout only discards the message about
    // "absent".
    logger->init(path.c_str(), makeTemplate({"draws", "absent", "total"}), 1, 2);
    testing::internal::GetCapturedStdout();

    for (int frame = 1; frame <= 3; ++frame)
    {
        // draws resets each report and is incremented frame times, giving 1, 2, 3; total does not
        // reset and grows by 10 each frame, giving 10, 20, 30.
        for (int d = 0; d < frame; ++d)
            ++*draws.get();
        *total.get() += Variant(10u);
        StatTracker::report();
    }
    EXPECT_EQ(logger->getCounter(), 3u);
    // Period 2: the first two rows were written when the third began.
    EXPECT_EQ(TempDir::read(path), "draws,absent,total\n1,,10\n2,,20\n");

    // Destroying the listeners writes the rest.
    StatTracker::destroyListeners();
    EXPECT_EQ(TempDir::read(path), "draws,absent,total\n1,,10\n2,,20\n3,,30\n");
}

TEST_F(StatLoggerTest, StatDestroyedWhileLoggedLeavesAnEmptyColumn)
{
    const std::string path = m_dir.file("gone.csv");
    // Owned stats made by the tracker, so destroyStat can delete one while the logger still refers
    // to it.
    StatTracker::createStat("a", Variant(int32_t(1)), false);
    StatTracker::createStat("b", Variant(int32_t(2)), false);
    StatLogger* logger = new StatLogger();
    logger->init(path.c_str(), makeTemplate({"a", "b"}), 0, 64);

    StatTracker::report();
    StatTracker::destroyStat("a");
    // The logger drops the destroyed stat right away; the row after that leaves column a empty,
    // giving ",2".
    EXPECT_EQ(logger->getNumStats(), 1u);
    StatTracker::report();
    StatTracker::destroyListeners();
    EXPECT_EQ(TempDir::read(path), "a,b\n1,2\n,2\n");
}

TEST_F(StatLoggerTest, InitAgainReplacesTheStatsAndRegistersOnce)
{
    Stat a("a", Variant(int32_t(1)), false);
    Stat b("b", Variant(int32_t(2)), false);
    StatLogger* logger = new StatLogger();
    logger->init(m_dir.file("one.csv").c_str(), makeTemplate({"a"}), 0, 64);
    // The second init replaces the stat list and the value, but the logger stays registered only
    // once.
    logger->init(m_dir.file("two.csv").c_str(), makeTemplate({"b"}), 5, 64);
    EXPECT_EQ(logger->getNumStats(), 1u);
    EXPECT_EQ(logger->getStat(0), &b);
    EXPECT_EQ(logger->getValue(), 5u);
    EXPECT_EQ(StatTracker::global()->getNumListeners(), 1u);
    StatTracker::destroyListeners();
}
