#pragma once

// The resource services of an engine on a headless GLES context, in a temporary working directory
// of their own, for the benchmarks that load or draw resources. The files a benchmark needs are
// written by its callback before the resource manager starts.

#include "audio/AudioDevice.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "graphics/RenderDevice.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <memory>
#include <string>

namespace ZORBEL::bench
{
struct HeadlessResources
{
    test::TempDir directory;
    std::unique_ptr<test::WorkingDirectory> working;
    std::unique_ptr<HeadlessEGL> egl = HeadlessEGL::create();
    // Null without an EGL display: the benchmarks that need it skip.
    RenderDeviceGL* device = egl ? static_cast<RenderDeviceGL*>(RenderDevice::create()) : nullptr;
    ResourceManager* manager = nullptr;

    // writeFiles(root) writes the benchmark's files under the working directory.
    template <typename F> explicit HeadlessResources(F writeFiles)
    {
        working = std::make_unique<test::WorkingDirectory>(directory.path());
        writeFiles(directory.path());
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        Locator::initialize();
        EngineLocator::m_cachedRenderDevice = device;
        EngineLocator::m_cachedAudioDevice = Locator::getGeneric<AudioDevice>();
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        manager = Locator::getGeneric<ResourceManager>();
        EngineLocator::m_cachedResourceMgr = manager;
        Locator::getGeneric<ResourceFactoryService>();
        manager->onStartup();
    }
    // Stops the "load" thread and frees the resources while the context still exists.
    ~HeadlessResources()
    {
        if (manager)
            manager->onShutdown();
        EngineLocator::terminate();
        FileSystemLocator::terminate();
        working.reset();
        if (device)
        {
            device->onShutdown();
            delete device;
        }
    }
    HeadlessResources(const HeadlessResources&) = delete;
    HeadlessResources& operator=(const HeadlessResources&) = delete;
};
} // namespace ZORBEL::bench
