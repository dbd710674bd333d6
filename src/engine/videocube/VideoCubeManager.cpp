#include "engine/videocube/VideoCubeManager.h"

namespace ZORBEL
{
VideoCubeManager::VideoCubeManager() = default;

VideoCubeManager::~VideoCubeManager() = default;
} // namespace ZORBEL
