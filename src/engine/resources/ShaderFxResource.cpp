/*
 * Reads an fx source file as text through the default file system and compiles it for the cached
 * render device, keeping the compiled effect until unload. Loading fails when there is no file
 * system, the file cannot be read or the compiler returns no effect.
 */
#include "engine/resources/ShaderFxResource.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/String.h"
#include "engine/EngineLocator.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"

namespace ZORBEL
{
ShaderFxResource::ShaderFxResource() = default;

ShaderFxResource::~ShaderFxResource() = default;

bool ShaderFxResource::onLoad(const char* path, u32 /*group*/)
{
    FileSystem* fs = FileSystemLocator::getDefault();
    String text;
    if (!fs || !fs->readTextFile(text, path))
        return false;
    ShaderFxCompiler compiler(EngineLocator::m_cachedRenderDevice);
    compiler.pushToFilestack(path);
    m_fx = compiler.compileString(text.c_str(), text.length());
    // A failed compile leaves m_fx null, so the resource stays unloaded.
    return m_fx != nullptr;
}

void ShaderFxResource::onUnload()
{
    m_fx.reset();
}
} // namespace ZORBEL
