// Movies through the FFmpeg video player, on a 2048 x 1024, 30 fps test movie made here with the
// asset tool's movie writer (MPEG-4 Part 2):
// - each frame decoded, converted to NV12 and uploaded through the player, against libavcodec
//   decoding the same stream alone on one thread (the reference, timed in the same run; goal: at
//   most 1.5 times its time);
// - the video cube player played in real time at 60 fps on two cores: the main thread's share of
//   each frame (late update, upload of both planes, the background quad's calls; goal: under 2 ms)
//   and the movie frames dropped as late (goal: none);
// - the background quad at 1280 x 720 drawn to the end, which is the driver's time (reported only).
// The real-time run lasts ZORBEL_VIDEO_BENCH_SECONDS seconds (2 by default, which CI runs; the
// goals are checked with 10).
#include "HeadlessResources.h"

#include "assetgen/MovieWriter.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SceneGraph.h"
#include "engine/videocube/VideoCubeManager.h"
#include "engine/videoplayer/SGVideoCubePlayer.h"
#include "graphics/gl/GLHeaders.h"
#include "video/MappedYUVTexture.h"
#include "video/VideoImage.h"
#include "video/VideoPlayer.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::bench
{
namespace
{
constexpr u32 WIDTH = 2048;
constexpr u32 HEIGHT = 1024;
constexpr u32 FPS = 30;
constexpr f64 TICK_SECONDS = 1.0 / 60.0;
using Clock = std::chrono::steady_clock;

f64 millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<f64, std::milli>(Clock::now() - start).count();
}

// The calling thread's processor time, in milliseconds: what the main thread spends of a tick
// whether or not other processes hold the processors meanwhile.
f64 threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return f64(now.tv_sec) * 1000.0 + f64(now.tv_nsec) / 1e6;
}

u32 playSeconds()
{
    const char* text = std::getenv("ZORBEL_VIDEO_BENCH_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 && seconds <= 600 ? u32(seconds) : 2;
}

// The test movie, written once per run: a detailed picture (gradients, blocks and noise) panning
// three pixels a frame, so that every frame carries motion for the decoder.
const std::string& moviePath()
{
    static test::TempDir s_directory;
    static const std::string s_path = []
    {
        const std::string path = s_directory.file("movie.mp4");
        std::vector<u8> picture(size_t(WIDTH) * HEIGHT * 3);
        u32 state = 0x9E3779B9u;
        for (u32 y = 0; y < HEIGHT; ++y)
        {
            for (u32 x = 0; x < WIDTH; ++x)
            {
                state = state * 1664525u + 1013904223u;
                u8* p = &picture[(size_t(y) * WIDTH + x) * 3];
                const bool block = ((x / 96) + (y / 64)) % 4 == 0;
                p[0] = block ? 200 : u8(x / 8);
                p[1] = u8(y / 4 + ((state >> 27) & 7));
                p[2] = block ? 60 : u8((x + y) / 12);
            }
        }
        moviewriter::MovieSettings settings;
        settings.width = WIDTH;
        settings.height = HEIGHT;
        settings.framesPerSecond = FPS;
        settings.frameCount = FPS * playSeconds();
        settings.keyFrameInterval = FPS;
        settings.bitRate = 12000000;
        std::string error;
        const bool written = moviewriter::writeMovie(
            path, settings,
            [&picture](u32 frame, u32 x, u32 y, u8 rgb[3])
            {
                const u8* p = &picture[(size_t(y) * WIDTH + (x + frame * 3) % WIDTH) * 3];
                rgb[0] = p[0];
                rgb[1] = p[1];
                rgb[2] = p[2];
            },
            error);
        if (!written)
            std::fprintf(stderr, "video_bench: %s\n", error.c_str());
        return written ? path : std::string();
    }();
    return s_path;
}

// libavcodec alone decoding every frame of the movie on one thread, as the player's decoder does;
// the milliseconds a frame, or a negative number when the movie does not decode.
f64 decodeAloneMilliseconds(u32* framesOut = nullptr)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, moviePath().c_str(), nullptr, nullptr) < 0)
        return -1.0;
    f64 perFrame = -1.0;
    u32 frames = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0)
    {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (context && packet && frame &&
            avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0)
        {
            context->thread_count = 1;
            if (avcodec_open2(context, codec, nullptr) >= 0)
            {
                const Clock::time_point start = Clock::now();
                const auto receive = [&]
                {
                    while (avcodec_receive_frame(context, frame) == 0)
                    {
                        benchmark::DoNotOptimize(frame->data[0][0]);
                        ++frames;
                        av_frame_unref(frame);
                    }
                };
                while (av_read_frame(format, packet) >= 0)
                {
                    if (packet->stream_index == stream)
                        avcodec_send_packet(context, packet);
                    av_packet_unref(packet);
                    receive();
                }
                avcodec_send_packet(context, nullptr);
                receive();
                perFrame = frames ? millisecondsSince(start) / frames : -1.0;
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    avformat_close_input(&format);
    if (framesOut)
        *framesOut = frames;
    return perFrame;
}

// An off-screen colour target of the given size, bound while it lives.
struct ColourTarget
{
    GLuint frameBuffer = 0;
    GLuint colour = 0;
    ColourTarget(u32 width, u32 height)
    {
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
    }
    ~ColourTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteRenderbuffers(1, &colour);
    }
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
};

// Keeps the calling thread, and the threads it starts, on the first two of its processors.
class TwoCores
{
public:
    TwoCores()
    {
        CPU_ZERO(&m_previous);
        if (sched_getaffinity(0, sizeof(m_previous), &m_previous) != 0)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        u32 taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        {
            if (CPU_ISSET(cpu, &m_previous))
            {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        m_pinned = sched_setaffinity(0, sizeof(two), &two) == 0;
    }
    ~TwoCores()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof(m_previous), &m_previous);
    }
    TwoCores(const TwoCores&) = delete;
    TwoCores& operator=(const TwoCores&) = delete;

private:
    cpu_set_t m_previous;
    bool m_pinned = false;
};

// The video cube player on the headless engine's services with a camera, playing the test movie.
struct PlayerScene
{
    HeadlessResources resources{[](const std::string& root)
                                {
                                    std::filesystem::create_directories(root + "/bench");
                                    std::error_code ignored;
                                    std::filesystem::copy_file(moviePath(), root + "/bench/movie.mp4",
                                                               ignored);
                                }};
    std::unique_ptr<SceneGraph> scene;
    SGCamera* camera = nullptr;
    SGVideoCubePlayer player;

    PlayerScene()
    {
        if (!resources.device)
            return;
        Locator::getGeneric<TObjectManager<void>>()->onStartup();
        Locator::getGeneric<VideoCubeManager>();
        scene = std::make_unique<SceneGraph>(nullptr);
        camera = scene->createNode<SGCamera>(String("camera"), nullptr);
        camera->getCamera().setPerspective(Radian(1.2f), 0.1f, 100.0f);
        player.setCamera(camera);
        player.setVideo(Uri("bench:movie.mp4"));
    }
    ~PlayerScene()
    {
        player.stop();
        player.release();
        scene.reset();
    }
    bool ready() const { return resources.device && player.getVideoPlayer(); }
};
} // namespace

// Reference: libavcodec decoding the movie alone, milliseconds a frame.
void BM_FFmpegDecodeAloneReference(benchmark::State& state)
{
    if (moviePath().empty())
    {
        state.SkipWithError("the test movie was not written");
        return;
    }
    f64 total = 0.0;
    u32 frames = 0;
    for (auto _ : state)
    {
        u32 decoded = 0;
        const f64 perFrame = decodeAloneMilliseconds(&decoded);
        if (perFrame < 0.0)
        {
            state.SkipWithError("the test movie does not decode");
            return;
        }
        total += perFrame * decoded;
        frames += decoded;
    }
    state.counters["ms_per_frame"] = frames ? total / frames : 0.0;
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_FFmpegDecodeAloneReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every frame of the movie through the player as fast as it comes: the reading thread decodes and
// converts, the main thread uploads each frame as soon as it is queued (and waits for the upload to
// end). Each iteration also times the reference decoding, alternating with the player so that both
// see the same machine; the best pass of each is reported, and their ratio (goal: at most 1.5).
void BM_PlayerDecodeConvertUpload(benchmark::State& state)
{
    HeadlessResources resources([](const std::string&) {});
    if (!resources.device || moviePath().empty())
    {
        state.SkipWithError("no EGL display or no test movie");
        return;
    }
    f64 best = 0.0;
    f64 bestAlone = 0.0;
    u32 frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        VideoPlayer player;
        const bool opened = player.Open(moviePath().c_str());
        state.ResumeTiming();
        if (!opened || !player.Play(0.0f, 0.0f, false))
        {
            state.SkipWithError("the test movie does not play");
            return;
        }
        const Clock::time_point start = Clock::now();
        const f32 origin = 100.0f;
        u32 shown = 0;
        // Frame k is due at origin + k / FPS: each Update, a quarter frame past that, maps the
        // next frame once it is queued.
        while (player.IsPlaying())
        {
            if (player.GetQueuedFrameTotal() <= shown && !player.WaitForFrame(1000))
                break;
            if (player.Update(origin + (f32(shown) + (shown ? 0.25f : 0.0f)) / f32(FPS)))
            {
                glFinish();
                ++shown;
            }
        }
        const f64 perFrame = shown ? millisecondsSince(start) / shown : 0.0;
        frames += shown;
        state.PauseTiming();
        player.Close();
        const f64 alone = decodeAloneMilliseconds();
        state.ResumeTiming();
        best = best == 0.0 ? perFrame : std::min(best, perFrame);
        bestAlone = bestAlone <= 0.0 ? alone : std::min(bestAlone, alone);
    }
    state.counters["ms_per_frame"] = best;
    state.counters["decode_alone_ms_per_frame"] = bestAlone;
    state.counters["times_decode_alone"] = bestAlone > 0.0 ? best / bestAlone : 0.0;
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_PlayerDecodeConvertUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The video cube player at 60 fps in real time, the process on two cores: each tick runs the
// late update (the clock, and the upload of a frame that is due) and the background quad's calls
// on the main thread, then waits for the driver as a swap would. A frame counts as dropped when the
// next one shown is more than one frame later than the one before. The first tick, which plays and
// so waits for the first frame, is left out of the main thread's figures.
void BM_RealTimePlaybackOnTwoCores(benchmark::State& state)
{
    const TwoCores pinned;
    PlayerScene bench;
    if (!bench.ready() || moviePath().empty())
    {
        state.SkipWithError("no EGL display or no test movie");
        return;
    }
    // A small target: the quad's calls cost the main thread the same at any size, and llvmpipe's
    // drawing of it, which a device's GPU does, is measured on its own below.
    ColourTarget target(64, 64);
    if (!target.complete())
    {
        state.SkipWithError("no frame buffer");
        return;
    }
    const u32 ticks = u32(std::lround(f64(playSeconds()) / TICK_SECONDS));
    f64 mainTotal = 0.0;
    f64 mainWorst = 0.0;
    f64 driverTotal = 0.0;
    f64 mainCpuTotal = 0.0;
    f64 mainCpuWorst = 0.0;
    u32 measured = 0;
    u32 shown = 0;
    u32 dropped = 0;
    std::vector<f64> mains;
    for (auto _ : state)
    {
        bench.player.play();
        f32 lastShown = -1.0f;
        const Clock::time_point start = Clock::now();
        for (u32 tick = 0; tick < ticks && bench.player.isPlaying(); ++tick)
        {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<f64>(tick * TICK_SECONDS)));
            const Clock::time_point begin = Clock::now();
            const f64 cpuBegin = threadMilliseconds();
            bench.player.onLateUpdate();
            bench.player.render();
            const f64 main = millisecondsSince(begin);
            const f64 mainCpu = threadMilliseconds() - cpuBegin;
            const Clock::time_point finish = Clock::now();
            glFinish();
            if (tick > 0)
            {
                driverTotal += millisecondsSince(finish);
                mainTotal += main;
                mainWorst = std::max(mainWorst, main);
                mainCpuTotal += mainCpu;
                mainCpuWorst = std::max(mainCpuWorst, mainCpu);
                mains.push_back(main);
                ++measured;
            }
            const MappedYUVTexture* texture = bench.player.getVideoPlayer()->GetMappedTexture();
            const VideoImage* image = texture ? texture->GetImage() : nullptr;
            if (image && image->presentationTime != lastShown)
            {
                if (lastShown >= 0.0f)
                {
                    const long step = std::lround((image->presentationTime - lastShown) * f32(FPS));
                    dropped += step > 1 ? u32(step - 1) : 0;
                }
                lastShown = image->presentationTime;
                ++shown;
            }
        }
        bench.player.stop();
    }
    state.counters["main_avg_ms"] = measured ? mainTotal / measured : 0.0;
    state.counters["main_worst_ms"] = mainWorst;
    std::sort(mains.begin(), mains.end());
    state.counters["main_p99_ms"] =
        mains.empty() ? 0.0 : mains[std::min(mains.size() - 1, mains.size() * 99 / 100)];
    state.counters["ticks_over_2ms"] =
        f64(std::count_if(mains.begin(), mains.end(), [](f64 ms) { return ms > 2.0; }));
    state.counters["main_cpu_avg_ms"] = measured ? mainCpuTotal / measured : 0.0;
    state.counters["main_cpu_worst_ms"] = mainCpuWorst;
    state.counters["driver_avg_ms"] = measured ? driverTotal / measured : 0.0;
    state.counters["frames_shown"] = shown;
    state.counters["frames_dropped_late"] = dropped;
}
BENCHMARK(BM_RealTimePlaybackOnTwoCores)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The background quad into a 1280 x 720 target, drawn to the end: llvmpipe's time for the
// per-pixel direction, look-up and colour conversion (reported only).
void BM_BackgroundQuad1280x720(benchmark::State& state)
{
    PlayerScene bench;
    if (!bench.ready() || moviePath().empty())
    {
        state.SkipWithError("no EGL display or no test movie");
        return;
    }
    ColourTarget target(1280, 720);
    if (!target.complete())
    {
        state.SkipWithError("no frame buffer");
        return;
    }
    bench.player.play();
    bench.player.onLateUpdate();
    bench.player.stop();
    for (auto _ : state)
    {
        bench.player.render();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BackgroundQuad1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace ZORBEL::bench
