#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TObjectHandle.h"
#include "core/Time.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/scene/SGComponent.h"
#include "engine/videocube/VideoCubeManager.h"
#include "math/Vector4.h"

#include <memory>

class VideoPlayer;

namespace ZORBEL
{
class Camera;
class Material;
class SGCamera;
class ShaderFx;
class Sound;
class Uri;
class VideoCube;

// Shows a 360-degree (equirectangular) movie as the background of its scene: a VideoPlayer
// decodes it, the movie's clock follows a sound's when one is set, and a full-screen quad looks
// up each pixel's view direction in the movie and converts it from YUV to RGB.
class SGVideoCubePlayer : public SGComponent, public IVideoCubePlayer
{
    ZORBEL_RTTI(SGVideoCubePlayer, SGComponent)

public:
    // The movie clock jumps to the sound's once they are this far apart.
    static constexpr i32 RESYNC_MICROSECONDS = 120001;
    static constexpr u32 MAX_DEBUG_MODE = 4;
    static constexpr f32 FRAMES_PER_SECOND = 30.0f;
    // Played when the asked-for movie does not open.
    static constexpr const char* FALLBACK_MOVIE = "musicvideo:videos/briskel_1024_v20/NoVideoBanner.mp4";
    // How long play waits for the movie's first frame, so that the next frame drawn shows it.
    static constexpr u32 FIRST_FRAME_WAIT_MILLISECONDS = 1000;

    // clock drives the stopwatch (null: the monotonic clock); tests step it by hand.
    explicit SGVideoCubePlayer(Time::ClockFunction clock = nullptr, void* clockUser = nullptr);
    // Leaves the manager's list, so a destroyed player is never drawn.
    ~SGVideoCubePlayer() override;

    void setVideo(const Uri& uri);
    void play();
    // Toggles between paused and playing.
    void pause();
    void stop();
    void close();

    // The clock master; tracked by its handle, so a sound that goes counts as none.
    void setSound(Sound* sound);
    // The camera whose view the background follows; tracked by the node's handle likewise.
    void setCamera(SGCamera* camera);
    void setMaterial(Material* material) { m_material = material; }
    void setLooping(bool looping) { m_looping = looping; }
    void setDebugTimeline(bool show) { m_debugTimeline = show; }
    void setAdaptiveQuality(bool enabled) { m_adaptiveQuality = enabled; }
    void setColor(const Vector4& color) { m_color = color; }
    const Vector4& getColor() const { return m_color; }
    void setQualityLevel(u32 level)
    {
        m_qualityLevel = level < m_maxQualityLevel ? level : m_maxQualityLevel;
    }
    u32 getQualityLevel() const { return m_qualityLevel; }
    void setDebugMode(u32 mode) { m_debugMode = mode < MAX_DEBUG_MODE ? mode : MAX_DEBUG_MODE; }
    u32 getDebugMode() const { return m_debugMode; }

    bool isPlaying() const;
    bool isPaused() const;
    f32 getFPS() const;
    u32 getFrameCount() const;
    i32 getFrame() const { return m_frame; }
    f64 getTime() const { return static_cast<f64>(m_currentTime) / 1e6; }
    // Seeking is not supported: nothing changes.
    bool setTime(u32 /*time*/) { return true; }

    void onLateUpdate() override;
    void render() override;
    // Frames are uploaded in the late update, and there is no debug drawing.
    void updateTextures() override {}
    void drawDebug() override {}

    // Deletes the video player and the effect.
    void release();

    // The file a movie URI names: network addresses whole (the player opens files only), an
    // engine scheme as "scheme/path" under the story root; empty when that would leave it.
    static String getFileName(const Uri& uri);

    VideoPlayer* getVideoPlayer() const { return m_player.get(); }
    Sound* getSound() const;
    Camera* getCamera() const;

private:
    VideoCube* m_videoCube = nullptr; // nothing attaches one
    ResourceHandle m_resource;
    TObjectHandle<void> m_sound;
    Time m_time;
    u64 m_timeOffset = 0;
    TObjectHandle<void> m_camera;
    Material* m_material = nullptr; // kept only
    bool m_looping = false;
    bool m_debugTimeline = false;
    bool m_adaptiveQuality = true;
    u32 m_maxQualityLevel = 0;
    u32 m_qualityLevel = 0;
    u32 m_debugMode = 0;
    Vector4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    i64 m_currentTime = 0;
    i32 m_frame = 0;
    std::unique_ptr<VideoPlayer> m_player;
    std::unique_ptr<ShaderFx> m_effect;
};
} // namespace ZORBEL
