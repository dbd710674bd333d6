#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "sablo/quaternion.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;

// Reads of the story components' Lua tables. Each reads a field of the table at the given stack
// index (relative indices are taken before anything is pushed), writes the out value only where
// the field holds a value of the right kind, returns whether it did, and leaves the stack as it
// found it. A value that is not a table has no fields.
namespace sablo
{
bool readString(lua_State* L, int table, const char* key, ZORBEL::String& out);
bool readFloat(lua_State* L, int table, const char* key, float& out);
// The floor of the number, as the story layer takes every integer.
bool readInt(lua_State* L, int table, const char* key, ZORBEL::i32& out);
// A boolean field only; any other value leaves out.
bool readBool(lua_State* L, int table, const char* key, bool& out);
// The x, y, z (and w when withW) of a table field; each component only where it is a number.
bool readVector(lua_State* L, int table, const char* key, Vector& out, bool withW);
bool readQuaternion(lua_State* L, int table, const char* key, Quaternion& out);
// position x, y, z, rotation x, y, z, w and scale x, y, z, each only where present.
bool readSRT(lua_State* L, int table, const char* key, SRT& out);
// The same reads from a table at an index rather than from one of its fields.
void readSRTAt(lua_State* L, int table, SRT& out);
// Replaces out with the numbers of a table field in traversal order (index order for a list);
// other values are skipped. False, out untouched, when the field is not a table.
bool readFloatArray(lua_State* L, int table, const char* key, ZORBEL::TArray<float>& out);

// Pushes the field (nil for a non-table or a missing field).
void pushField(lua_State* L, int table, const char* key);
// Pushes the global's field (nil when the global is not a table).
void pushGlobalField(lua_State* L, const char* global, const char* key);
// Pushes the table's field, or with table 0 the global, when it is a table; pushes nothing and
// gives false otherwise. A script may clear or overwrite a global mid-story: the step that needs
// it is skipped then rather than raising out of the rig's update.
bool pushTable(lua_State* L, int table, const char* key);
} // namespace sablo

namespace sablo
{
// Calls the function below its nargs arguments in protected mode, without results; an error is
// dropped with its message. True when the call ran without error.
bool callDropped(lua_State* L, int nargs);
} // namespace sablo

namespace sablo
{
// The start of every component function: records the state and its stack top as the layer's
// current ones and gives the index of self, or 0 when the argument on top is no table.
int beginComponentCall(lua_State* L);
// self's "name", or when that is absent the "name" of self's "object".
bool readNameOrObjectName(lua_State* L, int self, ZORBEL::String& name);
} // namespace sablo
