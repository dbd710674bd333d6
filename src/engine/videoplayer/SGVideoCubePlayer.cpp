/*
 * Plays a 360-degree movie as a full-screen background behind the scene. setVideo compiles the
 * background effect once and opens the movie, or the fallback movie when that fails. play
 * registers the player with VideoCubeManager, which calls render each frame; stop and the
 * destructor unregister it. onLateUpdate advances a clock, pulls it back to the attached sound
 * when they drift apart, and feeds the time to the decoder. render turns the camera's view into
 * per-pixel world directions and samples the movie's Y and UV textures through a YUV-to-RGB
 * matrix. The sound and the camera are held as object handles, not pointers, and are resolved each
 * time they are used.
 */
#include "engine/videoplayer/SGVideoCubePlayer.h"

#include "application/Application.h"
#include "audio/AudioPlayer.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/audio/Sound.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SGCamera.h"
#include "engine/videocube/VideoCube.h"
#include "graphics/Camera.h"
#include "graphics/RenderDevice.h"
#include "graphics/Shader.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "graphics/Technique.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"
#include "video/VideoPlayer.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace ZORBEL
{
namespace
{
// The background effect: each pixel's view direction, turned into world space, picks a texel of
// the equirectangular movie, whose Y and U, V planes are converted to RGB by u_yuv2rgb.
const char VIDEO_EFFECT[] =
    "semantic a_position : POSITION;\n"
    "semantic u_viewMatrix : VIEW_MATRIX;\n"
    "technique default {\n"
    "textureUnit[0] = u_envSamplerY;\n"
    "textureUnit[1] = u_envSamplerUV;\n"
    "samplerstate[0] = { addressModeS = clamp; addressModeT = clamp; filterModeMag = linear; filterModeMin = "
    "linear; }\n"
    "samplerstate[1] = { addressModeS = clamp; addressModeT = clamp; filterModeMag = linear; filterModeMin = "
    "linear; }\n"
    "vertexShader {\n"
    "attribute vec4 a_position;\n"
    "uniform mat4 u_viewMatrix;\n"
    "uniform vec3 u_projWidthHeightDepth;\n"
    "varying vec3 v_worldDir;\n"
    "void main() {\n"
    "  vec4 viewDir = vec4(u_projWidthHeightDepth * vec3(a_position.x, a_position.y, 1.0), 0.0);\n"
    "  vec3 worldDir = (u_viewMatrix * viewDir).xyz;\n"
    "  v_worldDir = vec3(worldDir.x, -worldDir.y, -worldDir.z);\n"
    "  gl_Position = a_position;\n"
    "}}\n"
    "fragmentShader {\n"
    "precision highp float;\n"
    "varying vec3 v_worldDir;\n"
    "uniform sampler2D u_envSamplerY;\n"
    "uniform sampler2D u_envSamplerUV;\n"
    "uniform mat4 u_yuv2rgb;\n"
    "void main() {\n"
    "  vec3 d = normalize(v_worldDir);\n"
    "  float latitude = asin(clamp(d.y, -1.0, 1.0)) / 1.5707963;\n"
    "  float longitude = atan(d.x, d.z) / 3.1415927;\n"
    "  vec2 uv = vec2(longitude, latitude) * 0.5 + 0.5;\n"
    "  float y = texture2D(u_envSamplerY, uv).r;\n"
    "  vec4 chroma = texture2D(u_envSamplerUV, uv);\n"
    "  gl_FragColor = u_yuv2rgb * vec4(y, chroma.r, chroma.a, 1.0);\n"
    "}}\n"
    "renderState { depthEnable = false; depthWrite = false; blendEnable = false; cullingEnable = false; }\n"
    "}\n";

// 16 / 255: black in video range.
constexpr f32 VIDEO_BLACK = 0.0627451f;

const u32 VIEW_MATRIX_HASH = hashstr("u_viewMatrix");
const u32 PROJ_WIDTH_HEIGHT_DEPTH_HASH = hashstr("u_projWidthHeightDepth");
const u32 YUV2RGB_HASH = hashstr("u_yuv2rgb");

// Reuses the handle the manager already has for object and makes one only when there is none; null
// or no manager gives INVALID.
TObjectHandle<void> handleOf(void* object)
{
    TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    if (!object || !manager)
        return TObjectHandle<void>::INVALID;
    const TObjectHandle<void> known = manager->findHandle(object);
    return known.isValid() ? known : manager->newHandle(object);
}

void* resolveHandle(const TObjectHandle<void>& handle)
{
    const TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    // Null when there is no manager or the handle is invalid.
    return manager && handle.isValid() ? manager->resolve(handle) : nullptr;
}

// The matrix m with m * (Y, U, V, 1) = the colour (BT.709, video range), each channel scaled by
// color; stored column by column, as GLSL reads a mat4.
Matrix4 yuvToRgb(const Vector4& c)
{
    const f32 k = 1.164f;
    // Video-range black with neutral chroma (Y = 16/255, U = V = 0.5) gives 0 in each colour
    // channel: for red, k*Y + 1.793*0.5 - k*VIDEO_BLACK - 1.793*0.5 = 0. The fourth row passes c.w
    // through as alpha.
    const f32 rows[4][4] = {
        {c.x * k, 0.0f, c.x * 1.793f, c.x * (-k * VIDEO_BLACK - 1.793f * 0.5f)},
        {c.y * k, c.y * -0.213f, c.y * -0.533f, c.y * (-k * VIDEO_BLACK + 0.213f * 0.5f + 0.533f * 0.5f)},
        {c.z * k, c.z * 2.112f, 0.0f, c.z * (-k * VIDEO_BLACK - 2.112f * 0.5f)},
        {0.0f, 0.0f, 0.0f, c.w},
    };
    Matrix4 m;
    for (u32 row = 0; row < 4; ++row)
    {
        for (u32 col = 0; col < 4; ++col)
            m[col * 4 + row] = rows[row][col];
    }
    return m;
}
} // namespace

SGVideoCubePlayer::SGVideoCubePlayer(Time::ClockFunction clock, void* clockUser)
    : m_time(false, false, clock, clockUser)
{
}

SGVideoCubePlayer::~SGVideoCubePlayer()
{
    // Unregistered before anything is released, so the manager never calls a player that is being
    // destroyed.
    if (VideoCubeManager* manager = Locator::find<VideoCubeManager>())
        manager->unregisterPlayer(this);
    release();
}

String SGVideoCubePlayer::getFileName(const Uri& uri)
{
    const char* scheme = uri.scheme() ? uri.scheme() : "";
    // Remote URIs are returned unchanged for the video player to open; the scheme is matched
    // without regard to case.
    for (const char* remote : {"https", "http", "ftp", "sftp"})
    {
        if (strcasecmp(scheme, remote) == 0)
            return String(uri.text());
    }
    // A movie is found as the story's other files are: "*:" names the first search package that
    // holds it, and the URI manager gives its path under the story root (empty when it would
    // leave the root).
    ResourceManager* resources = EngineLocator::m_cachedResourceMgr;
    const Uri resolved = resources && std::strcmp(scheme, "*") == 0 ? resources->resolvePackage(uri) : uri;
    if (UriManager* uris = EngineLocator::m_cachedUriMgr)
    {
        const UriManager::UriInfo* info = uris->addUriToCache(resolved);
        return info ? info->path : String();
    }
    // Without a URI manager, the path is built as scheme/path and is empty when it would leave the
    // package.
    const char* resolvedScheme = resolved.scheme() ? resolved.scheme() : "";
    if (!UriManager::isInsidePackage(resolvedScheme, resolved.path()))
        return String();
    String name(resolvedScheme);
    name.append("/");
    name.append(resolved.path() ? resolved.path() : "");
    return name;
}

void SGVideoCubePlayer::setVideo(const Uri& uri)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    // Compiled only once, and only when a render device exists; a failed compile is retried on the
    // next setVideo.
    if (!m_effect && device)
    {
        ShaderFxCompiler compiler(device);
        m_effect = compiler.compileString(VIDEO_EFFECT, static_cast<u32>(sizeof(VIDEO_EFFECT) - 1));
        if (!m_effect)
            Log::error("SGVideoCubePlayer: the background effect does not compile");
    }
    if (!m_player)
        m_player = std::make_unique<VideoPlayer>();
    else
        m_player->Close();
    const String file = getFileName(uri);
    if (file.length() > 0 && m_player->Open(file.c_str()))
        return;
    // Used when the name resolves to nothing or the open fails; the fallback's own result is not
    // checked.
    const String fallback = getFileName(Uri(FALLBACK_MOVIE));
    (void)m_player->Open(fallback.c_str());
}

void SGVideoCubePlayer::play()
{
    if (!m_player)
        return;
    if (!m_player->IsPlaying())
    {
        // The background shows from the first frame drawn after play, not a few frames later as
        // the decoding catches up.
        if (m_player->Play(0.0f, 0.0f, m_looping))
            (void)m_player->WaitForFrame(FIRST_FRAME_WAIT_MILLISECONDS);
        // Registering again moves the player to the end of the manager's list.
        if (VideoCubeManager* manager = Locator::find<VideoCubeManager>())
            manager->registerPlayer(this);
        m_time.start();
    }
    else
    {
        m_player->Resume();
    }
}

void SGVideoCubePlayer::pause()
{
    if (!m_player)
        return;
    // Toggles: a running movie is paused and a paused one resumed.
    if (!m_player->IsPaused())
        m_player->Pause();
    else
        m_player->Resume();
}

void SGVideoCubePlayer::stop()
{
    // Unregistered first so the manager stops drawing it before playback stops.
    if (VideoCubeManager* manager = Locator::find<VideoCubeManager>())
        manager->unregisterPlayer(this);
    if (m_player)
        m_player->Stop();
    m_time.stop();
}

void SGVideoCubePlayer::close()
{
    if (m_player)
        m_player->Close();
}

void SGVideoCubePlayer::setSound(Sound* sound)
{
    m_sound = handleOf(sound);
}

void SGVideoCubePlayer::setCamera(SGCamera* camera)
{
    m_camera = handleOf(camera);
}

Sound* SGVideoCubePlayer::getSound() const
{
    return static_cast<Sound*>(resolveHandle(m_sound));
}

Camera* SGVideoCubePlayer::getCamera() const
{
    SGCamera* node = static_cast<SGCamera*>(resolveHandle(m_camera));
    return node ? &node->getCamera() : nullptr;
}

bool SGVideoCubePlayer::isPlaying() const
{
    return m_player && m_player->IsPlaying();
}

bool SGVideoCubePlayer::isPaused() const
{
    return m_player && m_player->IsPaused();
}

f32 SGVideoCubePlayer::getFPS() const
{
    return m_videoCube ? m_videoCube->getFPS() : 0.0f;
}

u32 SGVideoCubePlayer::getFrameCount() const
{
    return m_videoCube ? m_videoCube->getFrameCount() : 0;
}

void SGVideoCubePlayer::onLateUpdate()
{
    if (!m_player || !m_player->IsPlaying())
        return;
    m_time.tick();
    // While paused, the movie time stays where it is.
    if (!m_player->IsPaused())
        m_currentTime = static_cast<i64>(m_timeOffset + m_time.getMicroseconds());
    if (Sound* sound = getSound())
    {
        const AudioPlayer* audio = sound->getPlayer();
        // The audio time is scaled by 1000 to match the clock's microseconds.
        const i64 soundTime = audio ? static_cast<i64>(audio->getPlaybackTime()) * 1000 : 0;
        const i32 apart = static_cast<i32>(m_currentTime - soundTime);
        // Once the gap reaches RESYNC_MICROSECONDS, the clock restarts from the sound's position;
        // for example, a clock at 2,000,000 and a sound at 1,900 ms put the two 100,000 apart.
        if (std::abs(static_cast<i64>(apart)) >= RESYNC_MICROSECONDS)
        {
            m_time.stop();
            m_time.start();
            m_timeOffset = static_cast<u64>(soundTime);
            m_currentTime = soundTime;
        }
    }
    const f64 t = static_cast<f64>(m_currentTime) / 1e6;
    // Truncated, so t = 2.5 s at 24 frames per second gives frame 60.
    m_frame = static_cast<i32>(t * FRAMES_PER_SECOND);
    m_player->Update(static_cast<f32>(t));
}

void SGVideoCubePlayer::render()
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    Camera* camera = getCamera();
    // Nothing is drawn until the player, the effect, a render device and a resolvable camera are
    // all present.
    if (!m_player || !m_effect || !device || !camera)
        return;
    Shader* shader = m_effect->getShader(0, 0);
    Technique* technique = m_effect->getTechnique(0);
    if (!shader || !technique)
        return;
    Viewport viewport;
    const Application* application = Application::s_instance;
    viewport.width = application ? application->m_windowSize.width : Application::DEFAULT_WIDTH;
    viewport.height = application ? application->m_windowSize.height : Application::DEFAULT_HEIGHT;
    // The camera is reshaped to the window before its matrices are read, so the projection matches
    // the quad it covers.
    camera->reshape(viewport);
    const Matrix4& view = camera->getViewMatrix();
    const Matrix4& projection = camera->getProjMatrix();
    const f32 zNear = camera->getZNear();
    // projection[0] and projection[5] are the projection's x and y scales, so a screen corner at x
    // = 1 maps to a view-space direction of x = zNear / projection[0] on the near plane, pointing
    // down -z.
    const Vector3 widthHeightDepth(zNear / projection[0], zNear / projection[5], -zNear);
    const Matrix4 colour = yuvToRgb(m_color);
    ShaderParamBlock& parameters = m_effect->getParameters();
    parameters.set(THashTable<u32>::Key{VIEW_MATRIX_HASH}, &view, 1);
    parameters.set(THashTable<u32>::Key{PROJ_WIDTH_HEIGHT_DEPTH_HASH}, &widthHeightDepth, 1);
    parameters.set(THashTable<u32>::Key{YUV2RGB_HASH}, &colour, 1);
    shader->set();
    shader->syncTextures(technique->samplerStates);
    shader->syncParameters();
    device->setRenderState(technique->renderState, false);
    // The quad is drawn only when the decoder's textures are bound.
    if (m_player->BindMappedTextures())
        device->renderScreenAlignedQuad();
}

void SGVideoCubePlayer::release()
{
    // The player goes before the effect.
    m_player.reset();
    m_effect.reset();
}
} // namespace ZORBEL
