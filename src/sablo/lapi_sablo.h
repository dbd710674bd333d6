#pragma once

struct luaL_Reg;

namespace ZORBEL
{
class SceneGraph;
}

namespace sablo
{
struct SRT;
struct Quaternion;

// The Lua module "sablo": the story's scene and camera, a high-resolution timer, the Lua
// profiler switch and the math self-tests.
class LApiSablo
{
public:
    static const luaL_Reg s_registry[];
    static ZORBEL::SceneGraph* getSceneGraph();
    // The story scene's handle value: a scene destroyed or replaced never has the same one again.
    static unsigned getSceneHandle();
    // Drops the story's scene: a new story, or a new engine, finds none until it sets one.
    static void forgetScene();
    static SRT& getCamera();
    static Quaternion& getRollQuat();
};
} // namespace sablo
