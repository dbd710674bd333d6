#pragma once

// Scene tests run on the resource services of ResourceTestSupport (a fresh working directory as
// the local file system, the URI manager, the resource manager and the program's render device)
// with a small effect of the three material techniques that samples one texture.

#include "core/MemoryStream.h"
#include "graphics/DdsFixture.h"
#include "graphics/Texture.h"
#include "resources/ResourceTestSupport.h"

#include <string>
#include <vector>

namespace ZORBEL::test
{
// Draws a textured triangle list: position and texture coordinate, the world-view-projection
// matrix, a tint and, in "lit", the first light's diffuse colour.
inline std::string materialEffect()
{
    const std::string vertex = "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;"
                               "attribute vec2 a_texcoord0;varying vec2 v_uv;void main(){v_uv = a_texcoord0;"
                               "gl_Position = u_worldViewProjMatrix * vec4(a_position, 1.0);}}";
    const std::string fragment = "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D "
                                 "u_texture0;uniform vec4 u_tint;void main(){gl_FragColor = "
                                 "texture2D(u_texture0, v_uv) * u_tint;}}";
    const std::string state = "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}";
    std::string text = "semantic a_position : POSITION;semantic a_texcoord0 : TEXCOORD0;"
                       "semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;";
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend", "other"})
        text += std::string("technique ") + name + " {" + vertex + fragment + state + "}";
    return text;
}

// A 4 x 4 RGBA8 texture of one colour.
inline std::vector<u8> solidRgbaDds(std::vector<u8> rgba)
{
    DdsFile dds;
    dds.payload = repeat(std::move(rgba), 16);
    return dds.bytes();
}

// A texture that only reports a pixel format, for bindings of texture objects.
class FormatTexture : public Texture2D
{
public:
    explicit FormatTexture(EPixelFormat format) : m_format(format) {}
    void destroy() override {}
    EPixelFormat getPixelFormat() const override { return m_format; }
    u32 getWidth() const override { return 1; }
    u32 getHeight() const override { return 1; }
    u32 getDepth() const override { return 1; }
    u32 getSize() const override { return 4; }
    u32 getMipCount() const override { return 1; }
    u32 getSampleCount() const override { return 1; }
    void generateMipmaps() override {}
    ETextureType getType() const override { return TT_2D; }
    void update(const void*, int, u32, u32) override {}
    void update(const void*, int, int, int, u32, u32, u32) override {}

private:
    EPixelFormat m_format;
};

// Fills in with the first length bytes written earlier and rewinds it for reading.
inline void copyPrefix(const MemoryStream& written, u32 length, MemoryStream& in)
{
    in.writeBuffer(written.data(), 1, length);
    in.setPosition(0);
}

// The resource fixture, started, with the effect at "fx:material.fx" and textures at
// "tex:rgba.dds".
class SceneResourceFixture : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        ResourceFixture::SetUp();
        writeFile("fx/material.fx", materialEffect());
        writeBytes("tex/rgba.dds", solidRgbaDds({200, 100, 50, 255}));
        start();
    }
};
} // namespace ZORBEL::test
