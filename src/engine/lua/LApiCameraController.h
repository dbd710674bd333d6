#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// The script module TrackingCamera: carrier of a camera controller (SGCameraController), created
// on a camera node and dependent on the camera's handle.
class LApiCameraController : public LApiObject
{
    ZORBEL_RTTI(LApiCameraController, LApiObject)

public:
    LApiCameraController() = default;
    explicit LApiCameraController(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
