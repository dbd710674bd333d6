// Debug drawing and post-effect chains on the headless context, each beside the same work done
// with the API directly. Every iteration ends with glFinish, so the software rasteriser's time
// is counted on both sides.
// - 10,000 debug lines a frame: collected, uploaded in chunks of the engine's capacity and drawn,
//   against one glBufferData and one glDrawArrays of the same 20,000 vertices.
// - A two-pass post chain at 1280 x 720 (half brightness at full size, then a combination of that
//   pass and the view's target at half size), against the same two passes as plain GL.
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/PostEffectChain.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTarget.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/GLHeaders.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// Each line has two vertices, so one frame draws 20,000; BM_RawLines sizes its vertex array and
// its draw count from this.
constexpr u32 LINES = 10000;
// Full size of the screen renderbuffer, the view target and the first post pass; the second pass
// uses half of each, 640 x 360.
constexpr u32 WIDTH = 1280;
constexpr u32 HEIGHT = 720;

// Maps the position's xy from -1..1 to texture coordinates 0..1, so a full-screen quad samples its
// whole input; both techniques and BM_RawPostPasses share it.
const char* const VERTEX_QUAD =
    "attribute vec4 a_position;varying vec2 v_uv;void main(){v_uv = a_position.xy * 0.5 + "
    "0.5;gl_Position = a_position;}";
// Writes each input texel at half brightness, with alpha forced to 1.
const char* const FRAGMENT_HALF =
    "precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;void main(){"
    "gl_FragColor = vec4(texture2D(u_texture0, v_uv).rgb * 0.5, 1.0);}";
// Adds a quarter of the second input to the first.
const char* const FRAGMENT_COMBINE =
    "precision mediump float;varying vec2 v_uv;uniform sampler2D u_texture0;uniform sampler2D "
    "u_texture1;void main(){"
    "gl_FragColor = vec4(texture2D(u_texture0, v_uv).rgb + texture2D(u_texture1, v_uv).rgb * 0.25, 1.0);}";

// The technique names half and combine must match the techniqueName that pass() sets, and half is
// also the input name BM_PostChain gives the second pass.
std::string postEffect()
{
    // Depth, culling and blending are off in both techniques, as BM_RawPostPasses disables depth
    // and blending, so both sides do the same fragment work.
    const std::string state = "renderState{depthEnable = false;cullingEnable = false;blendEnable = false;}";
    return std::string("technique half {vertexShader{") + VERTEX_QUAD + "}fragmentShader{" + FRAGMENT_HALF +
           "}" + state + "}technique combine {vertexShader{" + VERTEX_QUAD + "}fragmentShader{" +
           FRAGMENT_COMBINE + "}" + state + "}";
}

// Returns the shader object whatever the compile outcome; link() deletes it once attached.
GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint link(const char* vertex, const char* fragment)
{
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Binding before glLinkProgram pins a_position to attribute 0 and a_col to 1, the indices
    // BM_RawLines and BM_RawPostPasses enable and point at; a program without a_col just ignores
    // the second binding.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_col");
    glLinkProgram(program);
    // Deleting attached shaders only flags them; they are freed along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// One headless context with a device, the resource services on a temporary directory holding
// the post effect, and a 1280 x 720 view target, for the whole program.
class Session
{
public:
    // Steps run in dependency order: context, the screen framebuffer, the device, the effect file,
    // the services, then the view. An early return leaves m_view null, which ready() reports, so
    // every benchmark skips rather than use a half-built session.
    Session()
    {
        m_context = HeadlessEGL::create();
        if (!m_context)
            return;
        // A renderbuffer-backed framebuffer stands in for a window surface, since the headless
        // context has none.
        glGenRenderbuffers(1, &m_screenColour);
        glBindRenderbuffer(GL_RENDERBUFFER, m_screenColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, WIDTH, HEIGHT);
        glGenFramebuffers(1, &m_screen);
        glBindFramebuffer(GL_FRAMEBUFFER, m_screen);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_screenColour);
        // Set before the device is created; BM_RawPostPasses also binds it at the end of each
        // iteration to go back to the screen.
        RenderDevice::m_defaultFrameBuffer = m_screen;
        m_device = RenderDevice::create();
        if (!m_device)
            return;

        std::error_code ignored;
        // The effect goes to fx/post.fx under the temporary directory, which m_cwd also makes the
        // working directory; pass() refers to it as fx:post.fx.
        std::filesystem::create_directories(std::string(m_directory.path()) + "/fx", ignored);
        std::FILE* file = std::fopen((std::string(m_directory.path()) + "/fx/post.fx").c_str(), "wb");
        if (file)
        {
            const std::string text = postEffect();
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        FileSystemLocator::terminate();
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        Locator::initialize();
        // The engine's cached service pointers are filled by hand, and the resource manager is
        // cached before onStartup is called on it; the ResourceFactoryService result is discarded,
        // the call only has the locator set it up.
        EngineLocator::m_cachedRenderDevice = m_device;
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        EngineLocator::m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
        Locator::getGeneric<ResourceFactoryService>();
        EngineLocator::m_cachedResourceMgr->onStartup();

        // One colour texture surface; the post chain draws from this target and BM_RawPostPasses
        // reads its texture as the source.
        m_target = m_device->createRenderTarget(WIDTH, HEIGHT);
        m_target->addSurface(RTA_COLOR0, PF_RGBA8, RTT_TEXTURE_2D, 1, 1);
        m_view = std::make_unique<RenderView>(m_device, "bench");
        m_view->setRenderTarget(m_target);
        m_view->resize(WIDTH, HEIGHT);
    }
    // Runs only when a device was made, tearing down roughly in reverse: the view before the
    // target it renders to, the services next, the screen framebuffer, then the device is shut
    // down and deleted last.
    ~Session()
    {
        if (!m_device)
            return;
        m_view.reset();
        m_device->destroyRenderTarget(m_target);
        if (EngineLocator::m_cachedResourceMgr)
            EngineLocator::m_cachedResourceMgr->onShutdown();
        EngineLocator::terminate();
        Locator::terminate();
        FileSystemLocator::terminate();
        glDeleteFramebuffers(1, &m_screen);
        glDeleteRenderbuffers(1, &m_screenColour);
        m_device->onShutdown();
        delete m_device;
    }

    // m_view is set only by the constructor's last steps, so true means every earlier step
    // succeeded.
    bool ready() const { return m_view != nullptr; }

    // Members are built in declaration order: the temporary directory exists before m_cwd changes
    // into it, and both before the constructor body writes the effect file.
    test::TempDir m_directory;
    test::WorkingDirectory m_cwd{m_directory.path()};
    std::unique_ptr<HeadlessEGL> m_context;
    GLuint m_screen = 0;
    GLuint m_screenColour = 0;
    RenderDevice* m_device = nullptr;
    RenderTarget* m_target = nullptr;
    std::unique_ptr<RenderView> m_view;
};

// A function-local static builds the session on first use and shares one GL context among all the
// benchmarks; it is destroyed at program exit.
Session& session()
{
    static Session s_session;
    return s_session;
}

// A line fan over the screen: 10,000 lines, alternating colours.
Vector3 lineEnd(u32 i, bool second)
{
    // t runs from -1 to just under 1; e.g. i = 2500 gives t = -0.5, a line from (-0.5, -1) to
    // (0.5, 1), so every line passes through the centre.
    const f32 t = f32(i) / f32(LINES) * 2.0f - 1.0f;
    return second ? Vector3(-t, 1.0f, 0.0f) : Vector3(t, -1.0f, 0.0f);
}

void BM_DebugLines(benchmark::State& state)
{
    Session& s = session();
    if (!s.ready())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    // Set up and shut down within this benchmark, so nothing of it is left for the others.
    RenderDebug debug;
    debug.init(RenderDebug::DEFAULT_CAPACITY, s.m_device);
    debug.setEnabled(true);
    for (auto _ : state)
    {
        s.m_view->begin();
        for (u32 i = 0; i < LINES; ++i)
            debug.drawLine(lineEnd(i, false), lineEnd(i, true), (i & 1) ? Color::RED : Color::GREEN);
        debug.display(s.m_view.get(), true);
        // Unbinding the view target and calling glFinish end each iteration with the rasteriser's
        // work done, the same as in BM_RawLines.
        s.m_target->unbind();
        glFinish();
    }
    // Counted in lines, so the rate compares directly with BM_RawLines.
    state.SetItemsProcessed(state.iterations() * LINES);
    debug.onShutdown();
}
BENCHMARK(BM_DebugLines)->Unit(benchmark::kMicrosecond);

void BM_RawLines(benchmark::State& state)
{
    Session& s = session();
    if (!s.ready())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const GLuint program = link(
        "attribute vec3 a_position;attribute vec4 a_col;varying vec4 v_color;void main(){gl_Position = "
        "vec4(a_position, 1.0);v_color = a_col;}",
        "precision mediump float;varying vec4 v_color;void main(){gl_FragColor = vec4(v_color.rgb, 1.0);}");
    // Seven floats per vertex (three position, four colour), two vertices per line: 140,000
    // floats, allocated once outside the loop.
    std::vector<f32> vertices(size_t(LINES) * 2 * 7);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    for (auto _ : state)
    {
        s.m_view->begin();
        // The same per-frame work of the caller: fill the vertices, then one upload and one draw.
        f32* out = vertices.data();
        for (u32 i = 0; i < LINES; ++i)
        {
            // Same alternation as BM_DebugLines: odd lines red, even lines green.
            const Vector4 c = ((i & 1) ? Color::RED : Color::GREEN).toVector4();
            for (bool second : {false, true})
            {
                const Vector3 p = lineEnd(i, second);
                *out++ = p.x;
                *out++ = p.y;
                *out++ = p.z;
                *out++ = c.x;
                *out++ = c.y;
                *out++ = c.z;
                *out++ = c.w;
            }
        }
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Respecifies the whole store every frame: 140,000 floats, one upload of 560,000 bytes.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(f32)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        // Stride is 28 bytes; the colour starts 12 bytes into each vertex.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(f32), nullptr);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(f32),
                              reinterpret_cast<const void*>(3 * sizeof(f32)));
        glDrawArrays(GL_LINES, 0, GLsizei(LINES * 2));
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        s.m_target->unbind();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * LINES);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    // The device's remembered bindings are stale after the plain calls.
    static_cast<RenderDeviceGL*>(s.m_device)->invalidateStateCache();
}
BENCHMARK(BM_RawLines)->Unit(benchmark::kMicrosecond);

// Copies every entry of inputs into desc.inputs, so the caller must pass no more than that array
// holds; here at most two.
PostEffectDescription pass(const char* name, u32 divisor, std::vector<PostEffectInput> inputs)
{
    PostEffectDescription desc;
    desc.name = name;
    desc.shaderUri = "fx:post.fx";
    desc.techniqueName = name;
    // With the chain at 1280 x 720, a divisor of 2 gives the 640 x 360 pass that combineTarget
    // matches in BM_RawPostPasses.
    desc.widthDivisor = divisor;
    desc.heightDivisor = divisor;
    desc.inputCount = u32(inputs.size());
    for (u32 i = 0; i < inputs.size(); ++i)
        desc.inputs[i] = inputs[i];
    return desc;
}

void BM_PostChain(benchmark::State& state)
{
    Session& s = session();
    if (!s.ready())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    PostEffectChain chain(s.m_device);
    PostEffectInput view;
    view.kind = POST_EFFECT_INPUT_VIEW_TARGET;
    PostEffectInput half;
    half.kind = POST_EFFECT_INPUT_PASS;
    half.name = "half";
    // half reads the view target; combine reads the half pass by name, then the view target, in
    // that order.
    chain.addEffect(pass("half", 1, {view}));
    chain.addEffect(pass("combine", 2, {half, view}));
    chain.resize(WIDTH, HEIGHT);
    // One untimed draw checks that both effects were made and keeps any first-draw work out of the
    // measured loop.
    if (chain.getEffectCount() != 2 || !chain.draw(s.m_target))
    {
        state.SkipWithError("the chain was not made");
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chain.draw(s.m_target));
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostChain)->Unit(benchmark::kMicrosecond);

// Owns one RGBA8 texture and a framebuffer drawing into it; linear filtering lets the half-size
// pass sample the full-size one. Both objects are deleted when the target goes out of scope at the
// end of BM_RawPostPasses.
struct RawTarget
{
    GLuint texture = 0;
    GLuint frameBuffer = 0;
    u32 width = 0;
    u32 height = 0;

    RawTarget(u32 w, u32 h) : width(w), height(h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~RawTarget()
    {
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteTextures(1, &texture);
    }
};

void BM_RawPostPasses(benchmark::State& state)
{
    Session& s = session();
    if (!s.ready())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const GLuint halfProgram = link(VERTEX_QUAD, FRAGMENT_HALF);
    const GLuint combineProgram = link(VERTEX_QUAD, FRAGMENT_COMBINE);
    RawTarget halfTarget(WIDTH, HEIGHT);
    RawTarget combineTarget(WIDTH / 2, HEIGHT / 2);
    // Reads the GL name of the view target's colour texture; both passes sample it as the source.
    const GLuint source = static_cast<const Texture2DGL*>(s.m_target->getTexture(RTA_COLOR0))->id();
    // Four corners as x, y, z, w in triangle-strip order, covering the whole viewport.
    static const f32 QUAD[16] = {1, 1, 0, 1, -1, 1, 0, 1, 1, -1, 0, 1, -1, -1, 0, 1};
    // Sampler units are set once before the loop, since a program keeps its uniform values:
    // texture0 on unit 0, texture1 on unit 1.
    glUseProgram(combineProgram);
    glUniform1i(glGetUniformLocation(combineProgram, "u_texture0"), 0);
    glUniform1i(glGetUniformLocation(combineProgram, "u_texture1"), 1);
    glUseProgram(halfProgram);
    glUniform1i(glGetUniformLocation(halfProgram, "u_texture0"), 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // Unbinding the array buffer makes the attribute pointer below read QUAD from client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, halfTarget.frameBuffer);
        glViewport(0, 0, GLsizei(WIDTH), GLsizei(HEIGHT));
        glUseProgram(halfProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, QUAD);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

        glBindFramebuffer(GL_FRAMEBUFFER, combineTarget.frameBuffer);
        // Second pass at half size, 640 x 360, sampling the full-size half result on unit 0 and
        // the source on unit 1.
        glViewport(0, 0, GLsizei(WIDTH / 2), GLsizei(HEIGHT / 2));
        glUseProgram(combineProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, halfTarget.texture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, source);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    // Leaves unit 0 active again after the loop switched to unit 1 for the second pass.
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(halfProgram);
    glDeleteProgram(combineProgram);
    static_cast<RenderDeviceGL*>(s.m_device)->invalidateStateCache();
}
BENCHMARK(BM_RawPostPasses)->Unit(benchmark::kMicrosecond);
} // namespace
