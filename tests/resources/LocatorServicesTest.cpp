/*
 * Checks that Locator::initialize alone creates ResourceManager, UriManager and
 * ResourceFactoryService and stores them in EngineLocator's cached pointers. A file is then loaded
 * through them, and terminate must clear all three pointers. SetUp works in order: a temporary
 * working directory, a fresh set of file systems holding one local file system, reset call
 * counters, then the locator. TearDown undoes these steps in reverse.
 */
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// The resource services made through the Locator alone, as a tool or a test makes them, with
// none of the engine's service list and nothing set by hand.
class LocatorServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_workingDirectory = std::make_unique<WorkingDirectory>(m_directory.path());
        // File systems registered earlier are cleared before the local one is added, so lookups go
        // to the temporary directory set as the working directory just above.
        FileSystemLocator::terminate();
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
        // The counters are reset before initialize, so every load they count belongs to this test.
        calls().reset();
        ASSERT_TRUE(Locator::initialize());
    }
    void TearDown() override
    {
        // The locator is ended before the file systems it used, and the working directory is
        // restored last.
        Locator::terminate();
        FileSystemLocator::terminate();
        m_workingDirectory.reset();
    }

    TempDir m_directory;
    std::unique_ptr<WorkingDirectory> m_workingDirectory;
};
} // namespace

TEST_F(LocatorServicesTest, AResourceManagerMadeThroughTheLocatorAloneLoadsAndItsPointersGoWithIt)
{
    // The file sits under pkg/, which the "pkg:" URI resolves to, as the recorded path "pkg/a.txt"
    // shows.
    std::filesystem::create_directories(std::filesystem::path(m_directory.path()) / "pkg");
    TempDir::write(m_directory.path() + "/pkg/a.txt", "text");
    ResourceManager* manager = Locator::getGeneric<ResourceManager>();
    UriManager* uris = Locator::getGeneric<UriManager>();
    ResourceFactoryService* factory = Locator::getGeneric<ResourceFactoryService>();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(uris, nullptr);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(EngineLocator::m_cachedResourceMgr, manager);
    EXPECT_EQ(EngineLocator::m_cachedUriMgr, uris);
    EXPECT_EQ(EngineLocator::m_cachedResourceFactory, factory);
    // The counting class is registered before make, so that the factory can build that type.
    factory->registerClass<CountingResource>();

    // The load resolves the file through the URI manager's cached pointer.
    ResourceHandle handle = manager->make(Uri("pkg:a.txt"), countingType());
    ASSERT_TRUE(handle);
    const CountingResource* resource = handle.getResource<CountingResource>();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->getStatus(), Resource::STATUS_LOADED);
    EXPECT_EQ(resource->text(), "text");
    EXPECT_EQ(calls().lastPath, "pkg/a.txt");
    // The handle is dropped before terminate, so no handle still refers to a resource of the
    // manager that terminate ends.
    handle = ResourceHandle();

    Locator::terminate();
    EXPECT_EQ(EngineLocator::m_cachedResourceMgr, nullptr);
    EXPECT_EQ(EngineLocator::m_cachedUriMgr, nullptr);
    EXPECT_EQ(EngineLocator::m_cachedResourceFactory, nullptr);
}
