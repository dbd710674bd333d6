/*
 * Reads a flipbook file whole into memory and parses it into the resource's one flipbook,
 * recording success so getFlipbook returns null after any failed load or reload.
 */
#include "engine/flipbooks/FlipbookResource.h"

#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/MemoryStream.h"

namespace ZORBEL
{
bool FlipbookResource::onLoad(const char* path, u32 /*group*/)
{
    MemoryStream file;
    if (!file.load(FileSystemLocator::getDefault(), path))
    {
        m_loaded.store(false);
        return false;
    }
    file.setPosition(0);
    // Not forced resident, so the file's own header decides.
    const bool loaded = m_flipbook.read(&file, path, false);
    m_loaded.store(loaded);
    if (!loaded)
        Log::error("flipbook \"%s\" is damaged and was not loaded", path);
    return loaded;
}
} // namespace ZORBEL
