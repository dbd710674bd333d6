// The resource monitor: one polling pass over the watched files marks changed ones modified.
#include "engine/resources/ResourceMonitor.h"
#include "resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace ZORBEL::test
{
class ResourceMonitorTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        writeFile("pkg/a.txt", "first");
        start();
        m_handle = make("pkg:a.txt");
        ASSERT_NE(m_handle.getResource(), nullptr);
        m_monitor = &m_manager->getMonitor();
        m_monitor->watch(Uri("pkg:a.txt"));
    }

    void TearDown() override
    {
        m_handle.reset();
        ResourceFixture::TearDown();
    }

    // Moves the file's modification time by whole seconds (or by less than one).
    void shiftTime(std::chrono::milliseconds by)
    {
        const std::filesystem::path path = std::filesystem::path(m_directory.path()) / "pkg/a.txt";
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + by);
    }

    ResourceHandle m_handle;
    ResourceMonitor* m_monitor = nullptr;
};

TEST_F(ResourceMonitorTest, AChangedFileMarksItsResourceModifiedAndTheNextRequestReloads)
{
    EXPECT_EQ(m_monitor->poll(), 0u);
    writeFile("pkg/a.txt", "second");
    shiftTime(std::chrono::seconds(5));
    EXPECT_EQ(m_monitor->poll(), 1u);
    EXPECT_EQ(m_handle.peek()->getStatus(), Resource::STATUS_MODIFIED);
    EXPECT_EQ(m_monitor->poll(), 0u) << "the new time is remembered";
    EXPECT_EQ(calls().loads, 1) << "nothing reloads until the resource is asked for";

    CountingResource* resource = m_handle.getResource<CountingResource>();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->text(), "second");
    EXPECT_EQ(calls().loads, 2);
}

TEST_F(ResourceMonitorTest, ChangesThatDoNotCountLeaveTheResourceAlone)
{
    // Whole seconds only: a change within the same second is not seen.
    const auto now =
        std::filesystem::last_write_time(std::filesystem::path(m_directory.path()) / "pkg/a.txt");
    const auto inSecond = std::chrono::time_point_cast<std::chrono::seconds>(now);
    std::filesystem::last_write_time(std::filesystem::path(m_directory.path()) / "pkg/a.txt", inSecond);
    m_monitor->poll();
    m_handle.peek()->setStatus(Resource::STATUS_LOADED);
    shiftTime(std::chrono::milliseconds(300));
    EXPECT_EQ(m_monitor->poll(), 0u);

    // A deleted file is skipped and keeps its time; its resource stays loaded.
    std::filesystem::remove(std::filesystem::path(m_directory.path()) / "pkg/a.txt");
    EXPECT_EQ(m_monitor->poll(), 0u);
    EXPECT_EQ(m_handle.peek()->getStatus(), Resource::STATUS_LOADED);

    // A watched URI whose resource is gone marks nothing.
    m_monitor->watch(Uri("pkg:other.txt"));
    m_monitor->watch(Uri("pkg:other.txt"));
    EXPECT_EQ(m_monitor->getWatchedCount(), 2u);
    writeFile("pkg/other.txt", "late");
    EXPECT_EQ(m_monitor->poll(), 1u) << "a file that appears counts as changed";
    EXPECT_EQ(m_manager->getResourceCount(), 1u);
}
} // namespace ZORBEL::test
