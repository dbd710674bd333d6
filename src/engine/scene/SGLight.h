#pragma once

#include "engine/scene/SGTransform.h"
#include "graphics/Light.h"

namespace ZORBEL
{
// A transform carrying a light. While it is drawn it adds the light, placed by its world-view
// matrix, to the render manager's lights of the frame, so a light lights only the views that
// draw it. Its bounds reach as far as the light does, so frustum culling keeps it while it can
// light anything in view.
class SGLight : public SGTransform
{
    ZORBEL_RTTI(SGLight, SGTransform)

public:
    static constexpr u32 DEFAULT_TYPE = 1;
    static constexpr f32 DEFAULT_REACH = 1e10f;
    static constexpr f32 DEFAULT_OUTER_SPOT_ANGLE = 0.2617994f; // 15 degrees

    SGLight();

    Light& getLight() { return m_light; }
    const Light& getLight() const { return m_light; }

protected:
    // Local bounds: the local position plus and minus the reach (the second range value).
    void internalUpdate(u32 flags) override;
    // A visible light joins the frame's lights, then the children are drawn.
    void internalRender(RenderView* view, u32 flags) override;

private:
    Light m_light;
};
} // namespace ZORBEL
