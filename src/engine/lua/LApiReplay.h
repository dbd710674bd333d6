#pragma once

struct luaL_Reg;

namespace ZORBEL
{
// The script module Replay: markers, recording and playback of the device orientation through
// the replay service. Files are named as scripts name any file: inside the story's directories
// only.
class LApiReplay
{
public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
