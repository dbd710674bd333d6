#pragma once

#include "core/String.h"
#include "sablo/quaternion.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;

namespace ZORBEL
{
class SGModelInstance;
class SGTransform;
} // namespace ZORBEL

namespace sablo
{
// Pops a Vector table: x, y, z, w read where present, the rest kept from (0, 0, 0, 1); anything
// but a table gives that default.
Vector popVector(lua_State* L);
// Pushes a Vector table with the scripts' metatable "Vector".
void pushVector(lua_State* L, const Vector& v);
// Pops a Quaternion table: x, y, z, w read where present, the rest kept from the identity;
// anything but a table gives the identity.
Quaternion popQuaternion(lua_State* L);
// Pushes a Quaternion table with the scripts' metatable "Quaternion".
void pushQuaternion(lua_State* L, const Quaternion& q);
// Pops an SRT table: position x, y, z, rotation x, y, z, w and scale x, y, z where present; the
// rest, the w of position and scale included, kept from the identity SRT.
SRT popSRT(lua_State* L);
// Pushes an SRT table (metatable "SRT") of a position and a scale Vector table and a rotation
// Quaternion table, each with all four components.
void pushSRT(lua_State* L, const SRT& srt);
// Pops a number (0 when there is none), and a boolean (false for any other type).
float popNumber(lua_State* L);
bool popBoolean(lua_State* L);

// Actor and bone transforms of the scene graph. Every result has scale w and position w 1; a null
// node, or a bone name the model does not have, gives the identity SRT.
SRT lua_getBoneWorld(ZORBEL::SGModelInstance* node, const ZORBEL::String& bone);
SRT lua_getBoneLocal(ZORBEL::SGModelInstance* node, const ZORBEL::String& bone);
// lua_getBoneWorld's position alone, for a name held elsewhere.
Vector lua_getBoneWorldPosition(ZORBEL::SGModelInstance* node, const char* bone);
SRT lua_getActorWorld(ZORBEL::SGModelInstance* node);
SRT lua_getActorWorld(ZORBEL::SGTransform* node);
SRT lua_getActorLocal(ZORBEL::SGModelInstance* node);
// Sets the node's local scale, rotation and position (x, y, z of each) and marks it changed, so
// the scene graph's next update recomputes its world transform. Nothing for a null node.
void lua_setActorLocal(ZORBEL::SGModelInstance* node, const SRT& srt);
} // namespace sablo
