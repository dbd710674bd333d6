// A whole scene frame on the headless context: a textured quad seen by a camera node and lit by a
// light node, recorded into the render manager's dispatcher, drawn, and read back as pixels.
#include "core/Locator.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGLight.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/ShaderCombination.h"
#include "graphics/VertexData.h"
#include "graphics/gl/GLHeaders.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
namespace
{
constexpr u32 SIZE = 64; // the test program's frame buffer

// The texture times the first light's diffuse colour.
std::string litEffect()
{
    return "semantic a_position : POSITION;semantic a_texcoord0 : TEXCOORD0;"
           "semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;"
           "technique default {shaderCombinations { SCF_LIGHTING }"
           "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;attribute vec2 "
           "a_texcoord0;"
           "varying vec2 v_uv;void main(){v_uv = a_texcoord0;gl_Position = u_worldViewProjMatrix * "
           "vec4(a_position, 1.0);}}"
           "fragmentShader{precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;"
           "uniform vec3 u_lightDiffuse[MAX_LIGHTS];void main(){gl_FragColor = "
           "vec4(texture2D(u_texture0, v_uv).rgb * u_lightDiffuse[0], 1.0);}}"
           "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}}";
}

// Stands for a model instance: a 2 x 2 quad in its xy plane that records one lit draw batch
// with its material while the view's camera sees its bounds.
class QuadNode : public SGTransform
{
    ZORBEL_RTTI(QuadNode, SGTransform)

public:
    Material* material = nullptr;
    VertexData* vertices = nullptr;

protected:
    void internalRender(RenderView* view, u32 flags) override
    {
        const Camera* camera = view ? view->getCamera() : nullptr;
        RenderManager* manager = Locator::find<RenderManager>();
        RenderDispatcher* dispatcher = manager ? manager->getDispatcher() : nullptr;
        if (!camera || !dispatcher || (isCulling() && !camera->isVisible(getWorldBounds())))
            return;
        // As a model records a mesh: material, transforms, vertices, then the shader, which
        // publishes what the others set.
        RenderDispatcher::CommandBuffer commands = dispatcher->beginCommands();
        commands.add<SetMaterialState>()->material = material;
        SetTransformsState* transforms = commands.add<SetTransformsState>();
        transforms->material = material;
        transforms->world = m_world.getMatrix();
        transforms->view = camera->getViewMatrix();
        transforms->projection = camera->getProjMatrix();
        transforms->worldView = transforms->world * transforms->view;
        transforms->worldViewProjection = transforms->worldView * transforms->projection;
        SetVertexDataState* data = commands.add<SetVertexDataState>();
        data->material = material;
        data->vertexData = vertices;
        SetShaderState* shader = commands.add<SetShaderState>();
        shader->material = material;
        shader->view = view;
        shader->flags = SCF_LIGHTING;
        DrawPrimitiveState* draw = commands.add<DrawPrimitiveState>();
        draw->type = PT_TRIANGLES;
        draw->count = 6;
        dispatcher->submit(RenderDispatcher::makeSortKey(material, 0.0f), commands);
        SGTransform::internalRender(view, flags);
    }
};

class SceneDrawTest : public SceneResourceFixture
{
protected:
    void SetUp() override
    {
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeFile("fx/lit.fx", litEffect());
        m_manager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_manager, nullptr);
        ASSERT_TRUE(m_manager->onStartup());
        m_view = m_manager->createRenderView(String("main"));
        ASSERT_NE(m_view, nullptr);
        m_view->setClearColor(Color(0, 0, 255, 255));
        m_view->setFlags(1);

        RenderDevice* device = GLTest::device();
        ASSERT_TRUE(m_vertices.createVertexBuffer(device, VAF_POSITION | VAF_TEXCOORD0, 6));
        const f32 positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
        const f32 uvs[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        ASSERT_TRUE(m_vertices.updateVertexBuffer(device, VA_POSITION, positions, 6, 0));
        ASSERT_TRUE(m_vertices.updateVertexBuffer(device, VA_TEXCOORD0, uvs, 6, 0));
        m_material.setShader(Uri("fx:lit.fx"), "default");
        m_material.setTexture("u_texture0", Uri("tex:rgba.dds"));

        m_scene = std::make_unique<SceneGraph>(nullptr);
        // 90 degrees across at distance 2: the quad fills the middle half of the frame.
        m_camera = m_scene->createNode<SGCamera>(String("camera"), nullptr);
        m_camera->getCamera().setPerspective(Radian(1.5707964f), 0.1f, 100.0f);
        m_camera->setLocalPosition(Vector3(0, 0, 2));
        m_view->setCamera(&m_camera->getCamera());
        m_view->resize(SIZE, SIZE);
        m_quad = m_scene->createNode<QuadNode>(String("quad"), nullptr);
        m_quad->material = &m_material;
        m_quad->vertices = &m_vertices;
        m_quad->setLocalBounds(AABBox(Vector3(-1, -1, -0.01f), Vector3(1, 1, 0.01f)));
        m_light = m_scene->createNode<SGLight>(String("light"), nullptr);
        m_light->getLight().diffuse = Vector3(1.0f, 0.5f, 0.25f);
    }
    void TearDown() override
    {
        m_scene.reset();
        if (GLTest::device())
            m_vertices.destroy(GLTest::device());
        m_material.reset();
        if (m_manager)
            m_manager->onShutdown();
        SceneResourceFixture::TearDown();
    }

    // One frame; the pixel at (x, y), rows counted from the bottom.
    Rgba frame(u32 x, u32 y)
    {
        m_scene->update(0);
        m_view->begin();
        m_view->clear();
        m_scene->render(m_view, 0);
        m_manager->draw();
        m_view->end();
        std::vector<u8> bytes(size_t(SIZE) * SIZE * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(SIZE), GLsizei(SIZE), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        const u8* p = bytes.data() + (size_t(y) * SIZE + x) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    }

    RenderManager* m_manager = nullptr;
    RenderView* m_view = nullptr;
    VertexData m_vertices;
    Material m_material;
    std::unique_ptr<SceneGraph> m_scene;
    SGCamera* m_camera = nullptr;
    QuadNode* m_quad = nullptr;
    SGLight* m_light = nullptr;
};

TEST_F(SceneDrawTest, TheLitTexturedQuadFillsTheMiddleOfTheFrame)
{
    // The texture (200, 100, 50) times the diffuse colour (1, 0.5, 0.25).
    const Rgba lit{200, 50, 12, 255};
    const Rgba clear{0, 0, 255, 255};
    EXPECT_TRUE(near(frame(32, 32), lit));
    EXPECT_TRUE(near(frame(20, 44), lit));
    EXPECT_TRUE(near(frame(4, 4), clear));
    EXPECT_TRUE(near(frame(60, 32), clear));
}

TEST_F(SceneDrawTest, WithoutADrawnLightTheQuadIsDarkAndBehindTheCameraItIsNotDrawn)
{
    m_light->setVisible(false);
    EXPECT_TRUE(near(frame(32, 32), Rgba{0, 0, 0, 255}));

    m_light->setVisible(true);
    m_light->getLight().diffuse = Vector3(0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(near(frame(32, 32), Rgba{0, 100, 0, 255}));

    // Turned away from the quad, the camera culls it: only the clear colour remains.
    m_camera->setLocalRotation(Quaternion(Vector3(0, 1, 0), Radian(3.14159265f)));
    EXPECT_TRUE(near(frame(32, 32), Rgba{0, 0, 255, 255}));
}
} // namespace
} // namespace ZORBEL::test
