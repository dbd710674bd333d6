/*
 * Creates the OpenGL ES device together with a shared 1 x 1 white default texture, and maps
 * between world points and screen coordinates through a camera's view and projection matrices.
 * create records the device that made the texture in s_defaultTextureOwner. destroy checks that
 * record, so only the maker releases the texture, and it releases it only once.
 */
#include "graphics/RenderDevice.h"

#include "graphics/Camera.h"
#include "graphics/Surface.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "math/AABBox.h"
#include "math/Vector2.h"

#include <new>

namespace ZORBEL
{
Texture* RenderDevice::m_defaultTexture = nullptr;
u32 RenderDevice::m_defaultFrameBuffer = 0;
RenderDevice* RenderDevice::s_defaultTextureOwner = nullptr;

RenderDevice* RenderDevice::create()
{
    auto* device = new (std::nothrow) RenderDeviceGL();
    if (!device)
        return nullptr;
    // When initialisation fails, terminate still runs before the delete, and no default texture is
    // made.
    if (!device->initialize())
    {
        device->terminate();
        delete device;
        return nullptr;
    }
    static unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // One 2D RGBA8 pixel over the four 0xFF bytes; sizeof(white) is 4.
    Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, white, sizeof(white));
    m_defaultTexture = device->createTexture(surface);
    // If texture creation fails, the texture has no owner, so destroy then does nothing for any
    // device.
    s_defaultTextureOwner = m_defaultTexture ? device : nullptr;
    return device;
}

void RenderDevice::destroy(RenderDevice* device)
{
    // Any other device, or a second call after the release has cleared the owner, returns here.
    if (!device || device != s_defaultTextureOwner)
        return;
    device->destroyTexture(m_defaultTexture);
    m_defaultTexture = nullptr;
    s_defaultTextureOwner = nullptr;
}

Vector3 RenderDevice::project(const Camera& camera, const Vector3& p) const
{
    const Matrix4 viewProj = camera.getViewMatrix() * camera.getProjMatrix();
    const Vector4 q = viewProj.apply(Vector4(p.x, p.y, p.z, 1.0f));
    // Dividing by a w of zero would give infinities, so the coordinates are returned as they are.
    if (q.w == 0.0f)
        return Vector3(q.x, q.y, q.z);
    return Vector3(q.x / q.w, q.y / q.w, q.z / q.w);
}

Ray RenderDevice::unproject(const Camera& camera, const Viewport& viewport, const Vector2& s) const
{
    const Matrix4& proj = camera.getProjMatrix();
    Matrix4 inverseView;
    inverseView.setInverse(camera.getViewMatrix());
    f32 a = 0.0f;
    f32 b = 0.0f;
    // With a zero-sized viewport or a zero projection scale, a and b stay 0 and the ray runs
    // straight down the view axis. Example: in a 640-wide viewport, s.x = 320 gives 1 - 2 * 320 /
    // 640 = 0, so a = 0; s.x = 0 gives a = 1 / proj(0, 0).
    if (viewport.width != 0 && viewport.height != 0)
    {
        if (proj(0, 0) != 0.0f)
            a = (1.0f - 2.0f * s.x / f32(viewport.width)) / proj(0, 0);
        if (proj(1, 1) != 0.0f)
            b = (2.0f * s.y / f32(viewport.height) - 1.0f) / proj(1, 1);
    }
    Vector3 direction =
        -(inverseView.getColumn(2) + inverseView.getColumn(0) * a + inverseView.getColumn(1) * b);
    direction.normalizeLength();
    const Vector3 origin = direction * camera.getZNear() + inverseView.getColumn(3);
    return Ray(origin, direction);
}
} // namespace ZORBEL
