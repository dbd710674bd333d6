#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// The script module VideoCubePlayer: drives the movie background component (SGVideoCubePlayer)
// of a node. Scripts get the objects from Actor.addVideoCubePlayer; destroy lets go of the
// handle only, the component stays on its node.
class LApiVideoCubePlayer : public LApiObject
{
    ZORBEL_RTTI(LApiVideoCubePlayer, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
