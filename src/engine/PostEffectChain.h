#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
class RenderDevice;
class RenderTarget;
class Texture;

// The full-screen passes a render view runs over its target when it ends, in order. A chain
// without passes hands the view's own colour texture on.
class PostEffectChain : public NonCopyable
{
public:
    explicit PostEffectChain(RenderDevice* device);
    ~PostEffectChain();

    u32 getEffectCount() const { return 0; }
    // The size of the view's target, which the passes' targets follow.
    void resize(u32 width, u32 height);
    u32 getWidth() const { return m_width; }
    u32 getHeight() const { return m_height; }
    // The chain's output: with no passes, the source's first colour attachment (null without a
    // source).
    Texture* draw(const RenderTarget* source);
    // Destroys the passes and their targets; nothing without a device.
    void clear();

private:
    RenderDevice* m_device; // not owned
    u32 m_width = 0;
    u32 m_height = 0;
};
} // namespace ZORBEL
