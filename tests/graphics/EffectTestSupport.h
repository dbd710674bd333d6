/*
 * Gives effect tests a gtest fixture that compiles effect source text with a ShaderFxCompiler
 * bound to a RecordingRenderDevice, inside a temporary directory made the working directory. SetUp
 * enters that directory, calls FileSystemLocator::terminate and registers one LocalFileSystem,
 * then saves RenderState::DEFAULT. TearDown undoes these steps in reverse order. Tests call
 * writeFile to place include files, then compile, which returns the effect, the captured stderr
 * text and the error count.
 */
#pragma once

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/RenderState.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::test
{
// Compiles effect texts against a recording device, in a fresh working directory that the
// default (local) file system reads includes from. Error lines are captured from the log.
class EffectTest : public ::testing::Test
{
protected:
    // One compile's outcome: the effect returned by compileString, what was written to stderr
    // during that call, and the compiler's error count read after it.
    struct Result
    {
        std::unique_ptr<ShaderFx> fx;
        std::string log;
        u32 errors = 0;
    };

    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_workingDirectory = std::make_unique<WorkingDirectory>(m_directory.path());
        FileSystemLocator::terminate();
        ASSERT_TRUE(FileSystemLocator::addFileSystem(new LocalFileSystem()));
        // Tests may change RenderState::DEFAULT; TearDown writes this copy back so the change does
        // not reach later tests.
        m_savedDefault = RenderState::DEFAULT;
    }

    void TearDown() override
    {
        RenderState::DEFAULT = m_savedDefault;
        FileSystemLocator::terminate();
        m_workingDirectory.reset();
    }

    Result compile(const std::string& text, const char* path = nullptr)
    {
        ShaderFxCompiler compiler(&m_device);
        // With a path, the compiler starts with that entry on its file stack; with nullptr, the
        // text compiles with nothing pushed.
        if (path)
            compiler.pushToFilestack(path);
        Result result;
        ::testing::internal::CaptureStderr();
        result.fx = compiler.compileString(text.data(), static_cast<u32>(text.size()));
        result.log = ::testing::internal::GetCapturedStderr();
        result.errors = compiler.getErrorCount();
        return result;
    }

    // A file under the working directory, with its directories.
    void writeFile(const std::string& path, const std::string& text)
    {
        const std::filesystem::path full = std::filesystem::path(m_directory.path()) / path;
        std::filesystem::create_directories(full.parent_path());
        TempDir::write(full.string(), text);
    }

    TempDir m_directory;
    std::unique_ptr<WorkingDirectory> m_workingDirectory;
    RecordingRenderDevice m_device;
    RenderState m_savedDefault;
};
} // namespace ZORBEL::test
