#pragma once

// An engine cut down to what resources need: a local file system rooted in a fresh working
// directory, the URI manager, the resource factory (with a counting test class added), the
// resource manager, the audio device and, where EGL opens, the test program's render device.

#include "audio/AudioDevice.h"
#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Log.h"
#include "core/Locator.h"
#include "core/String.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/Resource.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/resources/ResourceHandle.h"
#include "graphics/GLTestSupport.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::test
{
// What every CountingResource did, reset by each fixture.
struct ResourceCalls
{
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<int> destroyed{0};
    std::string lastPath; // written under the resource's mutex, read once loads settle
    std::atomic<u32> lastGroup{0};

    void reset()
    {
        loads = 0;
        unloads = 0;
        destroyed = 0;
        lastPath.clear();
        lastGroup = 0;
    }
};

inline ResourceCalls& calls()
{
    static ResourceCalls s_calls;
    return s_calls;
}

// Loads a text file through the default file system: loaded unless the file is missing, empty or
// says "fail" (refused without a word) or "damaged" (refused with an error of its own). The text
// is kept, so a reload shows the new contents.
class CountingResource : public Resource
{
    ZORBEL_RTTI(CountingResource, Resource)

public:
    ~CountingResource() override { ++calls().destroyed; }

    bool onLoad(const char* path, u32 group) override
    {
        ++calls().loads;
        calls().lastPath = path;
        calls().lastGroup = group;
        FileSystem* fs = FileSystemLocator::getDefault();
        String text;
        if (!fs || !fs->readTextFile(text, path))
            return false;
        m_text = text.c_str();
        if (m_text == "damaged")
            Log::error("counting resource \"%s\" is damaged", path);
        return m_text != "fail" && m_text != "damaged";
    }
    void onUnload() override
    {
        ++calls().unloads;
        m_text.clear();
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

inline u32 countingType()
{
    return CountingResource::_RTTI()->hash;
}

class ResourceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_workingDirectory = std::make_unique<WorkingDirectory>(m_directory.path());
        FileSystemLocator::terminate();
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
        calls().reset();
        ASSERT_TRUE(Locator::initialize());
        EngineLocator::m_cachedRenderDevice = GLTest::device();
        EngineLocator::m_cachedAudioDevice = Locator::getGeneric<AudioDevice>();
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        m_manager = Locator::getGeneric<ResourceManager>();
        EngineLocator::m_cachedResourceMgr = m_manager;
        m_factory = Locator::getGeneric<ResourceFactoryService>();
        ASSERT_NE(m_manager, nullptr);
        ASSERT_NE(m_factory, nullptr);
        m_factory->registerClass<CountingResource>();
    }

    void TearDown() override
    {
        if (m_manager)
            m_manager->onShutdown();
        // Destroys the services in reverse creation order and clears the cached pointers; the
        // render device belongs to the test program and is not registered.
        EngineLocator::terminate();
        Locator::terminate();
        FileSystemLocator::terminate();
        m_workingDirectory.reset();
    }

    void start() { ASSERT_TRUE(m_manager->onStartup()); }

    // Writes a file under the working directory, making its directories.
    void writeFile(const std::string& path, const std::string& contents)
    {
        const std::filesystem::path full = std::filesystem::path(m_directory.path()) / path;
        std::filesystem::create_directories(full.parent_path());
        TempDir::write(full.string(), contents);
    }
    void writeBytes(const std::string& path, const std::vector<u8>& bytes)
    {
        writeFile(path, std::string(bytes.begin(), bytes.end()));
    }

    ResourceHandle make(const char* uri, u32 type = countingType())
    {
        return m_manager->make(Uri(uri), type);
    }

    TempDir m_directory;
    std::unique_ptr<WorkingDirectory> m_workingDirectory;
    ResourceManager* m_manager = nullptr;
    ResourceFactoryService* m_factory = nullptr;
};
} // namespace ZORBEL::test
