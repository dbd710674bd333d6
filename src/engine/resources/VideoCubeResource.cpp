/*
 * Forwards load to the attached video cube's open() and unload to its close(); with no cube
 * attached, loading fails and unloading does nothing.
 */
#include "engine/resources/VideoCubeResource.h"

#include "engine/videocube/VideoCube.h"

namespace ZORBEL
{
VideoCubeResource::VideoCubeResource() = default;

VideoCubeResource::~VideoCubeResource() = default;

bool VideoCubeResource::onLoad(const char* path, u32 /*group*/)
{
    return m_cube && m_cube->open(path);
}

void VideoCubeResource::onUnload()
{
    if (m_cube)
        m_cube->close();
}
} // namespace ZORBEL
