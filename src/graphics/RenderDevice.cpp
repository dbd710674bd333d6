#include "graphics/RenderDevice.h"

namespace ZORBEL
{
RenderDevice::RenderDevice() = default;

RenderDevice::~RenderDevice() = default;

void RenderDevice::swap() {}
} // namespace ZORBEL
