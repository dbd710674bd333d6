#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/render/PostEffectDescription.h"
#include "engine/resources/Material.h"

namespace ZORBEL
{
class RenderDevice;
class RenderTarget;

// One full-screen pass of a post-effect chain: a material drawn over the pass's own render
// target, sized as a fraction of the view's, with up to eight texture inputs. The chain makes
// and fills it; the pass owns its target and destroys it through the device.
class PostEffect : public Material, public NonCopyable
{
public:
    PostEffect(RenderDevice* device, RenderTarget* target);
    ~PostEffect();

    RenderTarget* getRenderTarget() const { return m_renderTarget; }
    u32 getPassNameHash() const { return m_passNameHash; }
    // Scripts may switch a pass off; the next pass's "previous output" is then the last enabled
    // pass's.
    void setEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool isEnabled() const { return m_enabled != 0; }
    u32 getWidthDivisor() const { return m_widthDivisor; }
    u32 getHeightDivisor() const { return m_heightDivisor; }
    u32 getInputCount() const { return m_inputCount; }
    const PostEffectInput& getInput(u32 index) const { return m_inputs[index]; }

private:
    friend class PostEffectChain;

    RenderDevice* m_device;       // not owned
    RenderTarget* m_renderTarget; // owned, made and destroyed through the device
    u32 m_passNameHash = 0;
    u32 m_enabled = 1;
    u32 m_widthDivisor = 1;
    u32 m_heightDivisor = 1;
    u32 m_inputCount = 0;
    PostEffectInput m_inputs[PostEffectDescription::MAX_INPUTS];
    // Set once a failure of the pass has been logged, so a pass that keeps failing logs once
    // rather than every frame; a resize clears it.
    bool m_failureReported = false;
};
} // namespace ZORBEL
