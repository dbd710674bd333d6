// The engine's own resource services, made by its service list: a story file found by URI
// through the search package, loaded through the factory's classes and let go at shutdown.
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/String.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/AudioResource.h"
#include "engine/resources/TextureResource.h"
#include "entry/EngineServices.h"
#include "support/SoundFileWriter.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ZORBEL::test
{
TEST(EngineResources, ServicesOfTheEngineLoadAStoryFileByUri)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directories(dir.path() + "/story/sounds");
    TempDir::write(dir.file("story/sounds/a.wav"), makeWave(makeSamples(480, 2), WaveShape()));
    TempDir::write(dir.file("story/sounds/b.dds"), "not a texture");
    // Another test of the program may have left its file system registered.
    FileSystemLocator::terminate();
    ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
    registerEngineLayers();
    ASSERT_TRUE(EngineLocator::initialize());
    ASSERT_TRUE(Locator::startupAll());

    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    ASSERT_NE(manager, nullptr);
    manager->addSearchPackage(String("story"));
    ResourceHandle sound = manager->make(Uri("*:sounds/a.wav"), hashstr("AudioResource"));
    ASSERT_TRUE(sound);
    EXPECT_STREQ(sound.getUri().text(), "story:sounds/a.wav");
    EXPECT_NE(sound.getResource<AudioResource>(), nullptr);

    ResourceHandle texture = manager->make(Uri("*:sounds/b.dds"), hashstr("TextureResource"));
    manager->prefetch(texture, 0);
    ASSERT_TRUE(manager->flushPendingResources());
    EXPECT_EQ(texture.peek()->getStatus(), Resource::STATUS_FAILED);

    ASSERT_TRUE(Locator::shutdownAll());
    EXPECT_EQ(sound.getReferenceCount(), 1u) << "the manager let go of its reference";
    sound.reset();
    texture.reset();
    EngineLocator::terminate();
    FileSystemLocator::terminate();
}
} // namespace ZORBEL::test
