#pragma once

#include "core/RTTI.h"
#include "engine/flipbooks/Flipbook.h"
#include "engine/resources/Resource.h"

#include <atomic>

namespace ZORBEL
{
// A flipbook file loaded by URI. The flipbook object stays the same across reloads, so samplers
// may keep its address.
class FlipbookResource : public Resource
{
    ZORBEL_RTTI(FlipbookResource, Resource)

public:
    FlipbookResource() = default;
    ~FlipbookResource() override = default;

    // False, leaving the resource failed, when the file is missing or not a sound flipbook.
    bool onLoad(const char* path, u32 group) override;
    // Frames stay until the flipbook is read again or the resource goes: a sampler may be
    // showing one of them.
    void onUnload() override {}

    // Null until a load succeeded.
    Flipbook* getFlipbook() { return m_loaded.load() ? &m_flipbook : nullptr; }

private:
    Flipbook m_flipbook;
    std::atomic<bool> m_loaded{false};
};
} // namespace ZORBEL
