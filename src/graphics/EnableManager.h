#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"

namespace ZORBEL
{
// Debug switches that drawing code reads: scripts turn particles off through the particle-emitter
// module, scene and model code read the mesh and culling switches, and the render device draws
// non-indexed triangle lists as outlines first while wireframe is on. Created on first use.
class EnableManager : public Service<EnableManager>
{
    ZORBEL_RTTI(EnableManager, IService)

public:
    enum ESwitch : u32
    {
        SWITCH_PARTICLES = 0,
        SWITCH_MESHES = 1,
        SWITCH_THIRD = 2, // kept for its place; nothing reads it
        SWITCH_CULLING = 3,
        SWITCH_WIREFRAME = 4,
        SWITCH_SIXTH = 5, // kept for its place; nothing reads it
        SWITCH_COUNT
    };

    EnableManager() = default;
    ~EnableManager() override = default;

    // Out-of-range switches read as off and ignore writes.
    bool isEnabled(ESwitch which) const { return which < SWITCH_COUNT && m_switches[which]; }
    void setEnabled(ESwitch which, bool on)
    {
        if (which < SWITCH_COUNT)
            m_switches[which] = on;
    }

private:
    bool m_switches[SWITCH_COUNT] = {true, true, true, true, false, false};
};
} // namespace ZORBEL
