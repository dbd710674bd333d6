#include "graphics/OSDManager.h"

namespace ZORBEL
{
OSDManager::OSDManager() = default;

OSDManager::~OSDManager() = default;

void OSDManager::beginDraw(OSDWrapper* /*wrapper*/) {}

void OSDManager::drawMaterial(OSDWrapper* /*wrapper*/, int /*material*/, bool* /*visibility*/) {}

void OSDManager::endDraw(OSDWrapper* /*wrapper*/) {}
} // namespace ZORBEL
