/*
 * Default construction and destruction of the render service, which holds no state.
 */
#include "engine/RenderManager.h"

namespace ZORBEL
{
RenderManager::RenderManager() = default;

RenderManager::~RenderManager() = default;
} // namespace ZORBEL
