/*
 * Records the view's size and, with no passes, hands on the source's first colour attachment; the
 * destructor runs clear.
 */
#include "engine/PostEffectChain.h"

#include "graphics/RenderTarget.h"

namespace ZORBEL
{
PostEffectChain::PostEffectChain(RenderDevice* device) : m_device(device) {}

PostEffectChain::~PostEffectChain()
{
    clear();
}

void PostEffectChain::resize(u32 width, u32 height)
{
    m_width = width;
    m_height = height;
}

Texture* PostEffectChain::draw(const RenderTarget* source)
{
    return source ? source->getTexture(RTA_COLOR0) : nullptr;
}

void PostEffectChain::clear()
{
    if (!m_device)
        return;
}
} // namespace ZORBEL
