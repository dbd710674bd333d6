#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/render/PostEffect.h"
#include "engine/render/PostEffectDescription.h"

#include <memory>
#include <vector>

namespace ZORBEL
{
class RenderDevice;
class RenderTarget;
class Texture;

// The full-screen passes a render view runs over its target when it ends, in order. Each pass
// draws its material into a target of its own; its inputs are the view's target, earlier passes,
// the output so far, texture resources or other render targets. A chain without passes hands the
// view's own colour texture on.
class PostEffectChain : public NonCopyable
{
public:
    explicit PostEffectChain(RenderDevice* device);
    ~PostEffectChain();

    // A new last pass, or null (with a log line) when the description cannot be made into one:
    // more than eight inputs, a pass input that names no earlier pass, a texture input the
    // resource manager makes nothing for, or an output target the device cannot make. The chain
    // is unchanged then. A pass added before the chain's first resize gets a 1 x 1 target.
    PostEffect* addEffect(const PostEffectDescription& description);
    u32 getEffectCount() const { return u32(m_effects.size()); }
    // Null past the end.
    PostEffect* getEffect(u32 index) const
    {
        return index < m_effects.size() ? m_effects[index].get() : nullptr;
    }

    // The size of the view's target; each pass's target follows it over its divisors, at least
    // 1 x 1.
    void resize(u32 width, u32 height);
    u32 getWidth() const { return m_width; }
    u32 getHeight() const { return m_height; }
    // Runs the enabled passes over the source and returns the last one's output: the source's
    // first colour attachment when no pass draws (null without a source). A pass whose effect or
    // target cannot be had is skipped with a log line, and the output so far goes on.
    Texture* draw(const RenderTarget* source);
    // Destroys the passes and their targets; nothing without a device.
    void clear();

private:
    // The texture input i of the pass at position pass binds; null when it yields none.
    const Texture* resolveInput(const PostEffectInput& input, u32 pass, const RenderTarget* source,
                                const Texture* output) const;

    RenderDevice* m_device; // not owned
    u32 m_width = 0;
    u32 m_height = 0;
    std::vector<std::unique_ptr<PostEffect>> m_effects;
};
} // namespace ZORBEL
