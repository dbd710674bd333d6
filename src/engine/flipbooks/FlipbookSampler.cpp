/*
 * Shows flipbook frames on a material. Times become exposures, exposures become frame indices, and
 * sampleByFrame clamps the index, prefetches it through the engine's flipbook manager, sets the
 * frame's texture under every stored name and writes its four scale-bias floats. The material is
 * either a plain pointer or an object handle resolved at each sample.
 */
#include "engine/flipbooks/FlipbookSampler.h"

#include "core/TObjectManager.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/Flipbook.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "engine/resources/Material.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{
void FlipbookSampler::setFlipbookHandle(const ResourceHandle& handle)
{
    m_handle = handle;
    FlipbookResource* resource = m_handle.getResource<FlipbookResource>();
    m_flipbook = resource ? resource->getFlipbook() : nullptr;
    // Forgetting the bound frame makes the next sample bind again, even for the same index.
    m_currentFrame = NO_FRAME;
}

void FlipbookSampler::setMaterial(Material* material, const TArray<String>& names)
{
    m_material = material;
    m_materialHandle = TObjectHandle<void>();
    m_materialByHandle = false;
    m_names = names;
}

void FlipbookSampler::setMaterialHandle(const TObjectHandle<void>& handle, const TArray<String>& names)
{
    m_material = nullptr;
    m_materialHandle = handle;
    m_materialByHandle = true;
    m_names = names;
}

Material* FlipbookSampler::currentMaterial() const
{
    if (!m_materialByHandle)
        return m_material;
    TObjectManager<void>* objects = TObjectManager<void>::getInstance();
    // Without an object manager, or when the handle resolves to null, no material is returned and
    // sampleByFrame binds nothing.
    return objects ? static_cast<Material*>(objects->resolve(m_materialHandle)) : nullptr;
}

void FlipbookSampler::sampleByFrame(u32 frame)
{
    if (!m_flipbook || m_flipbook->getFrameCount() == 0)
        return;
    // The frame prefetched is the frame fetched: a frame past the end would otherwise be waited
    // for while a different one is decoded.
    frame = std::min(frame, m_flipbook->getFrameCount() - 1);
    // Example: with 120 frames, requests for 200 and then 500 both clamp to 119, so the second
    // returns here without prefetching or binding.
    if (frame == m_currentFrame)
        return;
    if (FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr)
        manager->prefetch(m_handle, m_flipbook, frame);
    const Texture* texture = m_flipbook->getTexture(frame);
    if (Material* material = currentMaterial())
    {
        for (const String& name : m_names)
            material->setTexture(name, texture);
        const int index = material->getIndexOfParameter(SCALE_BIAS_PARAMETER);
        const float* scaleBias = m_flipbook->getScaleBias(frame);
        if (index >= 0 && scaleBias)
            material->getParameters().write(index, scaleBias, 4 * sizeof(float));
    }
    m_currentFrame = frame;
}

void FlipbookSampler::sampleByTime(float seconds)
{
    if (!m_flipbook)
        return;
    // Negative, NaN and huge products have no unsigned value: they clamp to the ends.
    const double product = std::floor(double(m_flipbook->getFramesPerSecond()) * double(seconds));
    // Example: 24 frames per second at 2.5 seconds gives floor(60.0), so the exposure is 60.
    u32 exposure = 0;
    if (product >= 4294967295.0)
        exposure = 0xFFFFFFFFu;
    else if (product > 0.0)
        exposure = u32(product);
    sampleByExposure(exposure);
}

void FlipbookSampler::sampleByExposure(u32 exposure)
{
    if (!m_flipbook)
        return;
    const u32 frame = m_flipbook->exposureToFrameIndex(exposure);
    // Kept as exposureToFrameIndex returned it, before sampleByFrame's clamp.
    m_lastFrame = frame;
    sampleByFrame(frame);
}

void FlipbookSampler::startPlayingFrom(u32 frame)
{
    if (!m_flipbook || m_flipbook->getFrameCount() == 0)
        return;
    // Prefetch only: m_currentFrame is untouched, so the next sampleByFrame still binds.
    if (FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr)
        manager->prefetch(m_handle, m_flipbook, std::min(frame, m_flipbook->getFrameCount() - 1));
}
} // namespace ZORBEL
