#pragma once

#include "core/String.h"
#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
// Carrier of a scene graph. Every node a script reaches through a scene has its handle depend on
// the scene's, so destroying the scene kills them all.
class LApiScene : public LApiObject
{
    ZORBEL_RTTI(LApiScene, LApiObject)

public:
    LApiScene() = default;
    explicit LApiScene(const Handle& handle) : LApiObject(handle) {}

    static const luaL_Reg FUNCTIONS[];

    // Where setActiveSegment hands a non-empty segment name: the story layer registers its
    // setter (it sits above this layer). Without one the name goes nowhere.
    using SegmentNameFn = void (*)(const String& name);
    static void setSegmentNameSetter(SegmentNameFn fn) { s_segmentNameSetter = fn; }
    static SegmentNameFn getSegmentNameSetter() { return s_segmentNameSetter; }

private:
    static SegmentNameFn s_segmentNameSetter;
};
} // namespace ZORBEL
