#pragma once

namespace ZORBEL
{
// Creates the engine's services in their fixed order (the order of every update, and the reverse
// of shutdown and destruction); creating them fills EngineLocator's cached pointers. Set as
// EngineHooks::serviceList by registerEngineLayers().
void createEngineServices(bool devices, bool subdivision);

// Hands the lower layers what they call upward: every layer's hooks struct (CapabilitiesHooks,
// ApplicationHooks, GraphicsHooks, EngineHooks, LuaHooks, PlayerHooks), all of whose hooks it
// sets, and the story modules' Lua types. zorbel_startup calls it; programs that drive an Engine
// without the entry points call it themselves. Idempotent.
void registerEngineLayers();
// Unsets every hook registerEngineLayers sets; zorbel_shutdown calls it last, so nothing of one
// engine's wiring outlives it.
void clearEngineLayers();
} // namespace ZORBEL
