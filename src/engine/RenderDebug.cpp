/*
 * Default construction and destruction of the debug service; the shape count starts at zero.
 */
#include "engine/RenderDebug.h"

namespace ZORBEL
{
RenderDebug::RenderDebug() = default;

RenderDebug::~RenderDebug() = default;
} // namespace ZORBEL
