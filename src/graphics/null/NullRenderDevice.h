#pragma once

#include "graphics/RenderDevice.h"

namespace ZORBEL
{
// A render device that needs no context and calls no graphics API, for programs and tests that
// need a device but draw nothing (tools, recording devices of tests). Every call answers: clear
// values and render states are kept and read back, creation answers null (as a device that cannot
// make the object), uploads answer false, draws and frame calls do nothing.
//
// The engine never falls back to it on its own: without a context the engine runs without a
// device, as before.
class NullRenderDevice : public RenderDevice
{
public:
    bool initialize() override { return true; }
    void terminate() override {}

    void setClearColor(float r, float g, float b, float a) override { m_clearColor = Vector4(r, g, b, a); }
    void setClearColor(const Vector4& color) override { m_clearColor = color; }
    void setClearDepth(float depth) override { m_clearDepth = depth; }
    void setClearStencil(u32 stencil) override { m_clearStencil = stencil; }
    Vector4& getClearColor() override { return m_clearColor; }
    void clear(u32 /*flags*/) override {}
    void setViewport(const Viewport& viewport) override { m_viewport = viewport; }

    bool initializeLoadThread() override { return true; }
    bool initializeUpdateThread() override { return true; }

    void sync() override {}
    void flush() override {}
    void renderBegin() override {}
    void renderEnd() override {}
    void loadBegin() override {}
    void loadEnd() override {}

    const RenderState& getRenderState() const override { return m_renderState; }
    void captureRenderState(RenderState& out) override { out = m_renderState; }
    void setRenderState(const RenderState& state, bool /*force*/) override { m_renderState = state; }

    Texture* createTexture(const Surface& /*surface*/) override { return nullptr; }
    void updateTexture(Texture* /*texture*/, const Surface& /*surface*/) override {}
    void updateTexture(Texture* /*texture*/, const void* /*data*/, u32 /*size*/, int /*level*/, int /*x*/,
                       int /*y*/, u32 /*width*/, u32 /*height*/) override
    {
    }
    void destroyTexture(Texture* /*texture*/) override {}

    RenderBuffer* createRenderBuffer(const Surface& /*surface*/) override { return nullptr; }
    void destroyRenderBuffer(RenderBuffer* /*buffer*/) override {}

    RenderTarget* createRenderTarget(u32 /*width*/, u32 /*height*/) override { return nullptr; }
    RenderTarget* createRenderTarget() override { return nullptr; }
    void destroyRenderTarget(RenderTarget* /*target*/) override {}

    VertexBuffer* createVertexBuffer(const void* /*data*/, u32 /*stride*/, u32 /*count*/) override
    {
        return nullptr;
    }
    bool updateVertexBuffer(VertexBuffer* /*buffer*/, u32 /*offset*/, u32 /*size*/,
                            const void* /*data*/) override
    {
        return false;
    }
    void destroyVertexBuffer(VertexBuffer* /*buffer*/) override {}

    IndexBuffer* createIndexBuffer(const void* /*data*/, u32 /*indexSize*/, u32 /*count*/) override
    {
        return nullptr;
    }
    bool updateIndexBuffer(IndexBuffer* /*buffer*/, u32 /*offset*/, u32 /*size*/,
                           const void* /*data*/) override
    {
        return false;
    }
    void destroyIndexBuffer(IndexBuffer* /*buffer*/) override {}

    Font* createFont(FontMap* /*map*/) override { return nullptr; }
    void destroyFont(Font* /*font*/) override {}

    void swap() override {}

    const Viewport& getViewport() const { return m_viewport; }
    float getClearDepth() const { return m_clearDepth; }
    u32 getClearStencil() const { return m_clearStencil; }

private:
    Vector4 m_clearColor{0.0f, 0.0f, 0.0f, 0.0f};
    float m_clearDepth = 1.0f;
    u32 m_clearStencil = 0;
    Viewport m_viewport;
    RenderState m_renderState;
};
} // namespace ZORBEL
