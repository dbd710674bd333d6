#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"

namespace ZORBEL
{
struct Frustum;
struct Vector3;

// Will collect coloured debug lines and screen text during a frame and draw them over a render view
// when asked.
class RenderDebug : public Service<RenderDebug>
{
    ZORBEL_RTTI(RenderDebug, IService)

public:
    RenderDebug();
    ~RenderDebug() override;

    // Shapes asked for this frame. Until the shapes are drawn they are only counted.
    void drawPoint(const Vector3& /*position*/, u32 /*color*/, f32 /*size*/) { ++m_requestedShapes; }
    void drawFrustum(const Frustum& /*frustum*/, u32 /*color*/) { ++m_requestedShapes; }
    u32 getRequestedShapeCount() const { return m_requestedShapes; }

private:
    u32 m_requestedShapes = 0;

};
} // namespace ZORBEL
