#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/TObjectHandle.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"

namespace ZORBEL
{
class Flipbook;
class Material;

// Shows one frame of a flipbook on a material: turns a frame, an exposure or a time into a
// frame, prefetches it with the next one and binds the decoded texture under the material's
// texture names, with the frame's scale-bias in "u_Texture_ST" when the shader has it. Main
// thread.
class FlipbookSampler : public NonCopyable
{
public:
    static constexpr u32 NO_FRAME = 0xFFFFFFFFu;
    static constexpr const char* SCALE_BIAS_PARAMETER = "u_Texture_ST";

    FlipbookSampler() = default;

    // Keeps the resource loaded (loading it now when it is not) and takes its flipbook; no
    // flipbook for an empty handle, another class or a failed load.
    void setFlipbookHandle(const ResourceHandle& handle);
    const ResourceHandle& getFlipbookHandle() const { return m_handle; }
    Flipbook* getFlipbook() const { return m_flipbook; }

    // A material that outlives the sampler's use of it.
    void setMaterial(Material* material, const TArray<String>& names);
    // A material behind an object handle, looked up at each sample: once its owner is gone
    // nothing is bound.
    void setMaterialHandle(const TObjectHandle<void>& handle, const TArray<String>& names);

    // Each does nothing without a flipbook. A frame past the last shows the last.
    void sampleByFrame(u32 frame);
    void sampleByTime(float seconds);
    void sampleByExposure(u32 exposure);
    // Decodes the frame and the next ahead of their use, binding nothing.
    void startPlayingFrom(u32 frame);

    // The frame the last sampleByTime or sampleByExposure chose; NO_FRAME before.
    u32 getLastFrame() const { return m_lastFrame; }
    // The frame bound last; NO_FRAME before.
    u32 getCurrentFrame() const { return m_currentFrame; }

private:
    Material* currentMaterial() const;

    ResourceHandle m_handle;
    Flipbook* m_flipbook = nullptr; // the resource's; alive while m_handle is
    Material* m_material = nullptr; // not owned
    TObjectHandle<void> m_materialHandle;
    bool m_materialByHandle = false;
    TArray<String> m_names;
    u32 m_lastFrame = NO_FRAME;
    u32 m_currentFrame = NO_FRAME;
};
} // namespace ZORBEL
