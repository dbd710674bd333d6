#pragma once

// Drawing through the dispatcher on the program's headless context with real materials: the
// resource services of ResourceTestSupport, an effect file of a few techniques that differ in
// their render state, coloured quads, and an off-screen target with depth for views to draw in.

#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderView.h"
#include "engine/resources/Material.h"
#include "graphics/RenderTarget.h"
#include "graphics/VertexData.h"
#include "math/Matrix4.h"
#include "math/Vector4.h"
#include "resources/ResourceTestSupport.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL::test
{
// Techniques of "fx:render.fx". Every one draws the vertex colour times the material's u_tint at
// the position times the world-view-projection matrix.
// - "opaque": depth test (less) and depth writes, no blending;
// - "blended": source-alpha blending, depth test without depth writes;
// - "alphaTested": the alpha-test flag, depth test and writes;
// - "probe": writes the frame uniforms as a colour (u_time / 10, u_screenSize / 255,
//   u_aspectRatio / 4); its lighting program writes the first light's diffuse colour and the
//   light count / 4 instead;
// - "gamma": writes u_gamma / 4 and u_invGamma;
// - "matrices": declares a parameter for each of the six matrix semantics.
inline std::string renderEffect()
{
    const std::string vertex = "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;"
                               "attribute vec4 a_color;varying vec4 v_color;void main(){v_color = a_color;"
                               "gl_Position = vec4(a_position, 1.0) * u_worldViewProjMatrix;}}";
    const std::string tinted = "fragmentShader{varying vec4 v_color;uniform vec4 u_tint;"
                               "void main(){gl_FragColor = v_color * u_tint;}}";
    const std::string probe =
        "fragmentShader{uniform float u_time;uniform vec2 u_screenSize;uniform float u_aspectRatio;\n"
        "#if SCF_LIGHTING\nuniform vec3 u_lightDiffuse[MAX_LIGHTS];uniform int u_lightCount;\n#endif\n"
        "void main(){\n#if SCF_LIGHTING\ngl_FragColor = vec4(u_lightDiffuse[0], float(u_lightCount) / 4.0);\n"
        "#else\ngl_FragColor = vec4(u_time / 10.0, u_screenSize / 255.0, u_aspectRatio / 4.0);\n#endif\n}}";
    const std::string gamma = "fragmentShader{uniform float u_gamma;uniform float u_invGamma;"
                              "void main(){gl_FragColor = vec4(u_gamma / 4.0, u_invGamma, 0.0, 1.0);}}";
    const std::string flat = "cullingEnable = false;";
    std::string text = "semantic a_position : POSITION;semantic a_color : COLOR;"
                       "semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;";
    text += "technique opaque{" + vertex + tinted + "renderState{" + flat +
            "blendEnable = false;depthEnable = true;depthWrite = true;depthFunc = less;}}";
    text += "technique blended{" + vertex + tinted + "renderState{" + flat +
            "blendEnable = true;blendSrc = src_alpha;blendDst = inv_src_alpha;depthEnable = true;"
            "depthWrite = false;depthFunc = less;}}";
    text += "technique alphaTested{" + vertex + tinted + "renderState{" + flat +
            "blendEnable = false;alphaEnable = true;alphaFunc = greater;alphaRef = 0.5;depthEnable = true;"
            "depthWrite = true;depthFunc = less;}}";
    text += "technique probe{shaderCombinations{SCF_LIGHTING}" + vertex + probe + "renderState{" + flat +
            "blendEnable = false;depthEnable = false;}}";
    text += "technique gamma{" + vertex + gamma + "renderState{" + flat +
            "blendEnable = false;depthEnable = false;}}";
    // Every matrix semantic bound; the colour depends on all of them so none is optimised away.
    text +=
        "technique matrices{vertexShader{uniform mat4 u_worldViewProjMatrix;uniform mat4 u_worldMatrix;"
        "uniform mat4 u_viewMatrix;uniform mat4 u_projMatrix;uniform mat4 u_worldViewMatrix;"
        "uniform mat4 u_normalMatrix;attribute vec3 a_position;attribute vec4 a_color;varying vec4 v_color;"
        "void main(){float s = u_worldMatrix[0][0] + u_viewMatrix[0][0] + u_projMatrix[0][0] + "
        "u_worldViewMatrix[0][0] + u_normalMatrix[0][0];v_color = a_color * step(-1.0e30, s);"
        "gl_Position = vec4(a_position, 1.0) * u_worldViewProjMatrix;}}" +
        tinted + "renderState{" + flat + "blendEnable = false;depthEnable = false;}}";
    return text;
}

// "fx:skin.fx", technique "skinned": the position moved by the second palette matrix (the palette
// is large enough to want an effect of its own).
inline std::string skinEffect()
{
    return "semantic a_position : POSITION;semantic a_color : COLOR;"
           "technique skinned{vertexShader{uniform mat4 u_blendPalette[MAX_BONES_PER_GROUP];"
           "attribute vec3 a_position;attribute vec4 a_color;varying vec4 v_color;void main(){"
           "v_color = a_color;gl_Position = vec4(a_position, 1.0) * u_blendPalette[1];}}"
           "fragmentShader{varying vec4 v_color;void main(){gl_FragColor = v_color;}}"
           "renderState{cullingEnable = false;blendEnable = false;depthEnable = false;}}";
}

// A translation as the dispatcher's matrices take it.
inline Matrix4 translation(f32 x, f32 y, f32 z)
{
    Matrix4 m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}

// The resource fixture, started, with both effects written, a view of 64 x 32 pixels on an
// off-screen target with a depth buffer, and a dispatcher on the program's device.
class RenderGLFixture : public ResourceFixture
{
protected:
    static constexpr u32 WIDTH = 64;
    static constexpr u32 HEIGHT = 32;

    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        ResourceFixture::SetUp();
        writeFile("fx/render.fx", renderEffect());
        writeFile("fx/skin.fx", skinEffect());
        start();
        m_device = GLTest::device();
        m_dispatcher = std::make_unique<RenderDispatcher>(m_device);
        m_target = m_device->createRenderTarget(WIDTH, HEIGHT);
        ASSERT_NE(nullptr, m_target);
        ASSERT_TRUE(m_target->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1));
        ASSERT_TRUE(m_target->addSurface(RTA_DEPTH, PF_DEPTH24, RTT_RENDERBUFFER, 1, 1));
        m_view = std::make_unique<RenderView>(m_device, "main");
        m_view->setRenderTarget(m_target);
        m_view->resize(WIDTH, HEIGHT);
        m_view->setClearColor(Color(0, 0, 255, 255));
    }

    void TearDown() override
    {
        if (m_device)
        {
            for (VertexData& data : m_quads)
                data.destroy(m_device);
            m_view.reset();
            m_device->destroyRenderTarget(m_target);
            m_device->setRenderState(RenderState::DEFAULT, true);
            glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
            EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        }
        m_dispatcher.reset();
        ResourceFixture::TearDown();
    }

    // A quad over x left ... right, y -height ... height at depth z, in one vertex colour; with
    // the identity transforms, in clip space. The fixture keeps it until the test ends.
    const VertexData* quad(f32 left, f32 right, f32 z, const Vector4& colour, f32 height = 1.0f)
    {
        VertexData& data = m_quads.emplace_back();
        const Vector3 positions[4] = {
            {left, -height, z}, {right, -height, z}, {right, height, z}, {left, height, z}};
        const Vector4 colours[4] = {colour, colour, colour, colour};
        const u16 indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(data.createVertexBuffer(m_device, VAF_POSITION | VAF_COLOR, 4));
        EXPECT_TRUE(data.updateVertexBuffer(m_device, VA_POSITION, positions, 4, 0));
        EXPECT_TRUE(data.updateVertexBuffer(m_device, VA_COLOR, colours, 4, 0));
        EXPECT_TRUE(data.createIndexBuffer(m_device, 2, 6));
        EXPECT_TRUE(data.updateIndexBuffer(m_device, indices, 6, 0));
        return &data;
    }

    // A material on a technique of "fx:render.fx" (or another effect) with its tint set.
    static void makeMaterial(Material& material, const char* technique,
                             const Vector4& tint = Vector4(1, 1, 1, 1), const char* uri = "fx:render.fx")
    {
        material.setShader(Uri(uri), technique);
        const int index = material.getIndexOfParameter("u_tint");
        if (index >= 0)
        {
            EXPECT_TRUE(material.getParameters().write(index, &tint, sizeof(tint)));
        }
    }

    // What a model mesh records for one material: material, the palette when it has bones (after
    // the material, whose values would replace it), transforms, vertex data, shader (for the view
    // given), then the indexed draw of the whole quad.
    static void recordMesh(RenderDispatcher::CommandBuffer& commands, Material* material,
                           const VertexData* data, const SetTransformsState& matrices, u32 flags,
                           RenderView* view, const SetBlendPaletteState* palette = nullptr)
    {
        commands.add<SetMaterialState>()->material = material;
        if (palette)
        {
            SetBlendPaletteState* bones = commands.add<SetBlendPaletteState>();
            *bones = *palette;
            bones->material = material;
        }
        SetTransformsState* transforms = commands.add<SetTransformsState>();
        *transforms = matrices;
        transforms->material = material;
        SetVertexDataState* vertices = commands.add<SetVertexDataState>();
        vertices->material = material;
        vertices->vertexData = data;
        SetShaderState* shader = commands.add<SetShaderState>();
        shader->material = material;
        shader->view = view;
        shader->flags = flags;
        DrawPrimitiveState* draw = commands.add<DrawPrimitiveState>();
        draw->type = PT_TRIANGLES;
        draw->indices = data->getIndexBuffer();
        draw->count = 6;
    }

    // One batch of recordMesh under the key.
    void submitMesh(u64 key, Material* material, const VertexData* data,
                    const Matrix4& worldViewProjection = Matrix4(), u32 flags = 0)
    {
        SetTransformsState matrices;
        matrices.worldViewProjection = worldViewProjection;
        RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
        recordMesh(commands, material, data, matrices, flags, m_view.get());
        m_dispatcher->submit(key, commands);
    }

    // Binds the view's target and clears it to the clear colour (and depth to 1).
    void beginFrame()
    {
        m_view->begin();
        m_device->setClearDepth(1.0f);
        m_view->clear();
    }

    // The target's pixels while it is bound, rows bottom first.
    std::vector<Rgba> pixels() const { return TextureReader::readPixels(WIDTH, HEIGHT); }
    static Rgba at(const std::vector<Rgba>& image, u32 x, u32 y) { return image[size_t(y) * WIDTH + x]; }

    RenderDeviceGL* m_device = nullptr;
    std::unique_ptr<RenderDispatcher> m_dispatcher;
    RenderTarget* m_target = nullptr; // destroyed through the device at tear-down
    std::unique_ptr<RenderView> m_view;
    std::deque<VertexData> m_quads; // a deque: quad() hands out pointers into it
};
} // namespace ZORBEL::test
