/*
 * Tests that the store survives a crash at any step. Each parameter row names an operation and a
 * step, and a forked child runs that operation with a step observer that kills it with SIGKILL on
 * reaching the step. The parent then opens a fresh store on the same directory, which must be
 * consistent and hold the old item or the new one whole, never a mix. A package may also be absent
 * when the operation was a fresh install or a removal. SetUp builds two archives and two posters
 * and installs the starting state before each row.
 */
#include "libcontent/File.h"
#include "libcontent/Store.h"

#include "content/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace ZORBEL;
using test::str;
using test::TempDir;

namespace
{
// Kills the process the moment the store reaches the chosen step, as a crash or power cut would.
void killAt(Store::EStep reached, void* user)
{
    // user points at the step chosen for this child. SIGKILL ends the process at once, with no
    // destructors run and nothing flushed.
    if (reached == *static_cast<Store::EStep*>(user))
        ::raise(SIGKILL);
}

enum EOperation
{
    OPERATION_FRESH_PACKAGE,
    OPERATION_REPLACE_PACKAGE,
    OPERATION_REPLACE_FILE, // a file of another name replaces the stored one
    OPERATION_REMOVE,
};

struct CrashRow
{
    EOperation operation;
    // The step at which the child is killed.
    Store::EStep step;
};

class StoreCrashTest : public ::testing::TestWithParam<CrashRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(test::writeArchive(m_dir.file("old.zip"),
                                       {{"scripts/app.lua", "old script"}, {"data.bin", "old data"}}));
        ASSERT_TRUE(test::writeArchive(m_dir.file("new.zip"),
                                       {{"scripts/app.lua", "new script"}, {"more.bin", "added"}}));
        TempDir::write(m_dir.file("poster.png"), "old poster");
        TempDir::write(m_dir.file("poster.jpg"), "new poster");
        Store store(str(root()));
        // Every operation except a fresh install starts with version 1.0.0 of the package
        // installed as type 1. The poster is installed as type 2 in every row, so package rows can
        // check it was left alone.
        if (GetParam().operation != OPERATION_FRESH_PACKAGE)
        {
            ASSERT_TRUE(store.add(str(m_dir.file("old.zip")), String(), String("42"), String("1.0.0"), 1));
        }
        ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));
    }

    std::string root() const { return m_dir.file("store"); }

    // Runs the operation in a child that is killed at the row's step.
    void crashChild()
    {
        // The operation runs in a child so the kill ends only that process, while the parent goes
        // on to inspect what was left on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            Store store(str(root()));
            // The step is copied into a local whose address the observer receives. It stays alive
            // because the child leaves only by the kill or _exit.
            Store::EStep step = GetParam().step;
            store.setStepObserver(killAt, &step);
            bool done = false;
            switch (GetParam().operation)
            {
            case OPERATION_FRESH_PACKAGE:
            case OPERATION_REPLACE_PACKAGE:
            {
                // Packages are staged, unzipped into the staged directory, then committed as
                // version 2.0.0.
                const String staged = store.stage(String("42"), 1);
                done = file::unzip(str(m_dir.file("new.zip")), staged, nullptr) &&
                       store.commit(staged, String("42"), String("2.0.0"), 1);
                break;
            }
            case OPERATION_REPLACE_FILE:
            {
                const String staged = store.stage(String("42"), 2);
                // The new file is named poster.jpg while the stored one is poster.png, so the
                // commit replaces an item whose file name changes.
                const String placed = str(std::string(staged.c_str()) + "/poster.jpg");
                done = file::copy(str(m_dir.file("poster.jpg")), placed, false) &&
                       store.commit(placed, String("42"), String("2.0.0"), 2);
                break;
            }
            case OPERATION_REMOVE:
                done = store.remove(String("42"), 1);
                break;
            }
            // Reaching here means the step was never passed: a different exit than the kill.
            ::_exit(done ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Only death by SIGKILL counts. An ordinary exit means the step was never reached, and the
        // code (3 when done, 4 when the operation failed) shows which.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child exit " << WEXITSTATUS(status);
    }

    TempDir m_dir;
};

TEST_P(StoreCrashTest, ANewStoreHoldsTheOldItemOrTheNewOneNeverNeither)
{
    crashChild();
    Store store(str(root()));
    // The store is opened afresh after the crash, so whatever it does on opening runs before the
    // checks.
    test::expectConsistent(store);

    const CrashRow row = GetParam();
    // The poster row looks up type 2; every other row looks up the package as type 1.
    const u32 type = row.operation == OPERATION_REPLACE_FILE ? 2 : 1;
    const StoreItem* item = store.get(String("42"), type);
    const std::string contents = std::string(store.contents().c_str());
    if (row.operation == OPERATION_REPLACE_FILE)
    {
        ASSERT_NE(item, nullptr);
        const std::string version = item->version().c_str();
        // Whichever version the item records, its file must hold that version's contents.
        EXPECT_EQ(TempDir::read(item->path().c_str()), version == "1.0.0" ? "old poster" : "new poster");
        EXPECT_TRUE(version == "1.0.0" || version == "2.0.0") << version;
        return;
    }
    // The package: absent (before a fresh install or after a removal), old or new, whole.
    const bool mayBeAbsent = row.operation == OPERATION_FRESH_PACKAGE || row.operation == OPERATION_REMOVE;
    if (!item)
    {
        EXPECT_TRUE(mayBeAbsent);
        // No item means no package directory either; a copy the store no longer lists must not
        // remain.
        EXPECT_FALSE(file::exists(str(contents + "/1-42")));
        return;
    }
    const std::string version = item->version().c_str();
    const std::string script = TempDir::read(contents + "/1-42/scripts/app.lua");
    if (version == "1.0.0")
    {
        // An old version after a fresh install would mean an item appeared that was never
        // installed.
        EXPECT_NE(row.operation, OPERATION_FRESH_PACKAGE);
        EXPECT_EQ(script, "old script");
        EXPECT_EQ(TempDir::read(contents + "/1-42/data.bin"), "old data");
    }
    else
    {
        EXPECT_EQ(version, "2.0.0");
        EXPECT_EQ(script, "new script");
        EXPECT_EQ(TempDir::read(contents + "/1-42/more.bin"), "added");
        // The new version replaces the directory whole, so the old data.bin must be gone.
        EXPECT_FALSE(file::exists(str(contents + "/1-42/data.bin")));
    }
    // The other item was never touched.
    EXPECT_EQ(TempDir::read(contents + "/2-42-poster.png"), "old poster");
}

// Fresh installs are killed at three steps, each replacement operation at seven, and removals at
// three: 3 + 2 × 7 + 3 = 20 rows.
std::vector<CrashRow> crashRows()
{
    std::vector<CrashRow> rows;
    for (Store::EStep step :
         {Store::STEP_STAGING_SYNCED, Store::STEP_STAGING_IN_PLACE, Store::STEP_MANIFEST_WRITTEN})
        rows.push_back({OPERATION_FRESH_PACKAGE, step});
    for (EOperation operation : {OPERATION_REPLACE_PACKAGE, OPERATION_REPLACE_FILE})
    {
        for (Store::EStep step :
             {Store::STEP_STAGING_SYNCED, Store::STEP_JOURNAL_WRITTEN, Store::STEP_CURRENT_MOVED_ASIDE,
              Store::STEP_STAGING_IN_PLACE, Store::STEP_MANIFEST_WRITTEN, Store::STEP_PREVIOUS_DELETED,
              Store::STEP_JOURNAL_DELETED})
            rows.push_back({operation, step});
    }
    for (Store::EStep step :
         {Store::STEP_REMOVE_TRASHED, Store::STEP_REMOVE_MANIFEST_WRITTEN, Store::STEP_REMOVE_TRASH_EMPTIED})
        rows.push_back({OPERATION_REMOVE, step});
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<CrashRow>& info)
{
    // Indexed by EOperation, so its order must match the enum's.
    static const char* const s_operations[] = {"FreshPackage", "ReplacePackage", "ReplaceFile", "Remove"};
    // Builds the name from the operation and the step's numeric value, so every row gets a
    // distinct test name.
    return std::string(s_operations[info.param.operation]) + "_Step" + std::to_string(info.param.step);
}

// Each row runs the crash test once, named by rowName.
INSTANTIATE_TEST_SUITE_P(EveryStep, StoreCrashTest, ::testing::ValuesIn(crashRows()), rowName);
} // namespace
