/*
 * Techniques start with the default render state and an empty texture-unit table.
 */
#include "graphics/Technique.h"

namespace ZORBEL
{
Technique::Technique() : renderState(RenderState::DEFAULT), textureUnits(THashTable<u32>::DEFAULT_BUCKETS) {}

Technique::Technique(const char* techniqueName) : Technique()
{
    name = techniqueName;
}
} // namespace ZORBEL
