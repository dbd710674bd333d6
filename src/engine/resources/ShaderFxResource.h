#pragma once

#include "core/RTTI.h"
#include "engine/resources/Resource.h"

#include <memory>

namespace ZORBEL
{
class ShaderFx;

// An effect compiled from an fx source file for the render device.
class ShaderFxResource : public Resource
{
    ZORBEL_RTTI(ShaderFxResource, Resource)

public:
    ShaderFxResource();
    ~ShaderFxResource() override;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;

    // Null while unloaded.
    ShaderFx* getShaderFx() const { return m_fx.get(); }

private:
    std::unique_ptr<ShaderFx> m_fx;
};
} // namespace ZORBEL
