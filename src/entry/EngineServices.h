#pragma once

namespace ZORBEL
{
// Creates the engine's services in their fixed order (the order of every update, and the reverse
// of shutdown and destruction) and fills EngineLocator's cached pointers. Registered with
// EngineLocator::setServiceList by registerEngineLayers().
void createEngineServices(bool devices, bool subdivision);

// Hands the lower layers what they call upward: the service list to EngineLocator and the
// story layer's Lua-profiler switch to Application. zorbel_startup calls it; programs that drive
// an Engine without the entry points call it themselves. Idempotent.
void registerEngineLayers();
} // namespace ZORBEL
