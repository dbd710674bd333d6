// ferrowe_host: the desktop host of the engine. It plays a story through the client library, as a
// phone host does, in a window (SDL2, OpenGL ES 3 over EGL) or headless (EGL surfaceless, an
// off-screen frame buffer, PNG frames, a scripted motion path). See --help.

#include "api/EntryPoints.h"
#include "ferrowe/service/catalogue/HostCatalogue.h"
#include "ferrowe/service/host/HostOptions.h"
#include "ferrowe/service/host/HostSession.h"
#include "ferrowe/service/host/HostSurface.h"
#include "ferrowe/service/host/MotionPath.h"
#include "ferrowe/service/host/WavFile.h"
#include "ferrowe/service/linux/HostHeadless.h"
#include "ferrowe/service/window/HostWindowSDL.h"
#include "ferrowe/service/linux/PngFile.h"
#include "libzorbelclient/ZorbelClientDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using ZORBEL::HostOptions;

constexpr const char* PROGRAM = "ferrowe_host";

using Clock = std::chrono::steady_clock;

// The mix rate of the engine's sound, which a headless run pulls and writes.
constexpr uint32_t AUDIO_RATE = 48000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the calling thread: the engine's frame on the main thread without the time
// it waits for the rasteriser's threads.
double threadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// A story that calls System.exit sets the application's quit flag; the host then ends it.
bool storyAskedToEnd()
{
    return zorbelQuitRequested() != 0;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
    return 1;
}

// A fresh temporary working directory (the engine's "log.txt" and downloaded chunks go there),
// removed when the host ends.
class WorkDirectory
{
public:
    WorkDirectory() = default;
    ~WorkDirectory()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(ignored), ignored);
        fs::remove_all(m_path, ignored);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    bool enter()
    {
        std::error_code error;
        std::string path = (fs::temp_directory_path(error) / "ferrowe-XXXXXX").string();
        if (error || !::mkdtemp(path.data()))
            return false;
        m_path = path;
        return ::chdir(m_path.c_str()) == 0;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Checks the story source and makes paths absolute before the host leaves the caller's directory.
bool resolvePaths(HostOptions& options, std::string& error)
{
    std::error_code ec;
    if (!options.root.empty())
    {
        const fs::path root = fs::absolute(options.root, ec);
        if (!ec && fs::exists(root, ec) && !fs::is_directory(root, ec))
        {
            error = "no story at \"" + options.root + "\": it is a file, not a directory";
            return false;
        }
        if (ec || !fs::is_directory(root, ec))
        {
            error = "no story at \"" + options.root + "\": no such directory";
            return false;
        }
        if (options.manifest.empty() && options.config.empty() &&
            !fs::is_regular_file(root / "scripts" / "app.lua", ec))
        {
            error = "no story at \"" + options.root + "\": it has no scripts/app.lua";
            return false;
        }
        options.root = root.lexically_normal().string();
    }
    else if (options.manifest.empty() && options.config.empty())
    {
        error = "no story given: use --root DIRECTORY, --manifest URL or --config URL";
        return false;
    }
    if (!options.motionPath.empty())
        options.motionPath = fs::absolute(options.motionPath, ec).string();
    if (!options.audioOut.empty())
        options.audioOut = fs::absolute(options.audioOut, ec).string();
    if (options.mode == ZORBEL::EHostMode::HEADLESS &&
        (options.saveEvery != 0 || !options.saveFrames.empty()))
    {
        if (options.outputDirectory.empty())
        {
            std::string path = (fs::temp_directory_path(ec) / "ferrowe-frames-XXXXXX").string();
            if (ec || !::mkdtemp(path.data()))
            {
                error = "cannot make a folder for the frames";
                return false;
            }
            options.outputDirectory = path;
        }
        const fs::path out = fs::absolute(options.outputDirectory, ec);
        fs::create_directories(out, ec);
        if (ec || !fs::is_directory(out))
        {
            error = "cannot make the frame folder \"" + options.outputDirectory + "\"";
            return false;
        }
        options.outputDirectory = out.string();
    }
    return true;
}

// The catalogue's files, before the host leaves the caller's directory.
void absolutePaths(HostOptions& options)
{
    std::error_code ec;
    for (std::string* path : {&options.catalogueDirectory, &options.contentRoot, &options.certificate,
                              &options.caFile, &options.archivePasswordFile})
        if (!path->empty())
            *path = fs::absolute(*path, ec).lexically_normal().string();
}

// The engine reads the stories' shared files (common:..., the particle files' base script) from the
// "common" directory beside the story's. An installed story and the assembled demo have one; a
// story copied to a folder of its own has not. Such a story plays from a root of the host's inside
// the working directory, where the story and the tree's shared directory are linked under their
// names; the story's files stay where they are. Call it inside the working directory.
bool stageStoryRoot(HostOptions& options, std::string& error)
{
    std::error_code ec;
    const fs::path given(options.root);
    const fs::path story = given.has_filename() ? given : given.parent_path();
    if (options.root.empty() || !fs::is_regular_file(story / "scripts" / "app.lua", ec) ||
        story.filename() == "common" || fs::exists(story.parent_path() / "common", ec))
        return true;
    const fs::path common(FERROWE_COMMON_DIR);
    if (!fs::is_directory(common, ec))
    {
        error = "no stories' shared files at \"" + common.string() + "\" for the story at \"" + options.root +
                "\", which has no \"common\" directory beside it";
        return false;
    }
    const fs::path root = fs::current_path(ec) / "root";
    if (!ec)
        fs::create_directory(root, ec);
    if (!ec)
        fs::create_directory_symlink(story, root / story.filename(), ec);
    if (!ec)
        fs::create_directory_symlink(common, root / "common", ec);
    if (ec)
    {
        error = "cannot link the story at \"" + options.root +
                "\" beside the stories' shared files: " + ec.message();
        return false;
    }
    options.root = (root / story.filename()).string();
    return true;
}

// The one frame loop, over any surface. Each frame: the surface's events go to the session, the
// scripted motion path and the held keys turn the view, then the engine draws between the
// surface's begin and end; chosen frames are written as PNG files. Time is the frame's when the
// options fix a step (always so headless: the same run gives the same frames), else the wall's.
int play(ZORBEL::HostSurface& surface, const HostOptions& options, const ZORBEL::MotionPath& path,
         double surfaceMs)
{
    HostOptions sized = options;
    sized.width = surface.getWidth();
    sized.height = surface.getHeight();
    std::string error;
    unsigned errorsBefore = 0;
    unsigned warningsBefore = 0;
    zorbelLogCounts(&errorsBefore, &warningsBefore);
    ZORBEL::HostSession session;
    const Clock::time_point startupStart = Clock::now();
    if (!session.start(sized, error))
        return fail(error);
    const double storyStartMs = millisecondsSince(startupStart);
    double firstFrameMs = 0.0;

    // Headless, each frame's sound is pulled after the frame: the fixed step at 48 kHz, the
    // fractions carried, so that n frames pull round(n x step x 48000) frames in all.
    const bool pullsSound = options.mode == ZORBEL::EHostMode::HEADLESS && !options.mute;
    std::string soundPath = options.audioOut;
    if (soundPath.empty() && !options.outputDirectory.empty())
        soundPath = (fs::path(options.outputDirectory) / "audio.wav").string();
    ZORBEL::WavFile wav;
    if (pullsSound && !soundPath.empty() && !wav.open(soundPath, AUDIO_RATE, error))
        return fail(error);
    std::vector<int16_t> sound;
    uint64_t soundFrames = 0;
    double soundMs = 0.0;

    const double fixedStep = options.fixedStepMilliseconds / 1000.0;
    double previous = 0.0;
    double frameMs = 0.0;
    double frameCpuMs = 0.0;
    double glMs = 0.0;
    uint32_t drawn = 0;
    uint32_t written = 0;
    std::vector<ZORBEL::HostEvent> events;
    std::vector<uint8_t> pixels;
    const Clock::time_point start = Clock::now();
    for (uint32_t frame = 1; options.frames == 0 || frame <= options.frames; ++frame)
    {
        const double seconds =
            fixedStep > 0.0 ? double(frame - 1) * fixedStep : millisecondsSince(start) / 1000.0;
        // Backend completions and the content library's listener calls arrive on the main loop.
        ZORBEL::HostCatalogue::pumpMainLoop();
        events.clear();
        surface.pollEvents(events);
        for (const ZORBEL::HostEvent& event : events)
            session.apply(event, seconds);
        if (!session.isPlaying() || session.wasStopped() || storyAskedToEnd())
            break;
        if (!path.getKeys().empty())
        {
            double yaw = 0.0;
            double pitch = 0.0;
            path.sample(frame, yaw, pitch);
            session.turnTo(yaw, pitch, seconds);
        }
        session.holdKeys(surface.getArrowKeys(), seconds - previous, seconds);
        previous = seconds;
        if (session.isPaused())
        {
            // Minimised: nothing to show, so wait for the restore without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        surface.beginFrame();
        const Clock::time_point drawStart = Clock::now();
        const double cpuStart = threadCpuMilliseconds();
        session.drawFrame();
        frameCpuMs += threadCpuMilliseconds() - cpuStart;
        frameMs += millisecondsSince(drawStart);
        const Clock::time_point glStart = Clock::now();
        surface.endFrame();
        glMs += millisecondsSince(glStart);
        ++drawn;
        // The first frame loads the first textures and makes the render targets.
        if (drawn == 1)
            firstFrameMs = millisecondsSince(drawStart);

        if (pullsSound)
        {
            const Clock::time_point soundStart = Clock::now();
            const uint64_t due = uint64_t(
                std::llround(double(drawn) * options.fixedStepMilliseconds * double(AUDIO_RATE) / 1000.0));
            const uint32_t frames = uint32_t(due - soundFrames);
            sound.resize(size_t(frames) * 2);
            const uint32_t pulled = frames > 0 ? zorbelAudioPull(sound.data(), frames) : 0;
            soundFrames = due;
            if (pulled == 0)
                std::fill(sound.begin(), sound.end(), int16_t(0));
            if (wav.isOpen() && !wav.write(sound.data(), frames))
                return fail("cannot write the sound file \"" + soundPath + "\"");
            soundMs += millisecondsSince(soundStart);
        }

        if (options.isSavedFrame(frame))
        {
            char name[32];
            std::snprintf(name, sizeof(name), "frame-%05u.png", frame);
            const std::string file = (fs::path(options.outputDirectory) / name).string();
            if (!surface.readPixels(pixels))
                return fail("cannot read back frame " + std::to_string(frame));
            if (!ZORBEL::writePng(file.c_str(), pixels.data(), surface.getWidth(), surface.getHeight(), true,
                                  error))
                return fail(error);
            ++written;
        }
    }
    const double totalMs = millisecondsSince(start);
    const std::string storyError = session.getStoryError();
    session.stop();
    const bool wroteSound = wav.isOpen();
    if (wroteSound && !wav.close())
        return fail("cannot write the sound file \"" + soundPath + "\"");

    if (options.timing && drawn > 0)
        std::printf(
            "%u frames at %ux%u on %s: %.1f fps; per frame: engine frame %.3f ms (main-thread CPU %.3f ms, "
            "engine and GL calls), GL finish %.3f ms\n",
            drawn, sized.width, sized.height, surface.getRenderer(), 1000.0 * drawn / totalMs,
            frameMs / drawn, frameCpuMs / drawn, glMs / drawn);
    if (options.timing && drawn > 0)
        std::printf("start-up to the first frame: %.1f ms (surface and GL context %.1f ms, engine load and "
                    "story start %.1f ms, first frame %.1f ms)\n",
                    surfaceMs + storyStartMs + firstFrameMs, surfaceMs, storyStartMs, firstFrameMs);
    if (options.timing && drawn > 0 && pullsSound)
        std::printf("sound per frame: %.3f ms (mix, decode and WAV write of %.0f frames)\n", soundMs / drawn,
                    double(soundFrames) / drawn);
    if (options.luaProfile)
        std::printf("Lua profile (top %u call paths by time):\n%s", HostOptions::LUA_PROFILE_LINES,
                    session.getLuaProfile().empty() ? "  nothing recorded\n"
                                                    : session.getLuaProfile().c_str());
    if (written > 0)
        std::printf("%u frame(s) written to %s\n", written, options.outputDirectory.c_str());
    if (wroteSound)
        std::printf("sound written to %s\n", soundPath.c_str());
    if (!storyError.empty())
        return fail("the story stopped with an error: " + storyError);
    // The engine reports a script's error and lets the story go on; a headless run (a check, a
    // render for CI) must not pass over it.
    unsigned errorsAfter = 0;
    unsigned warningsAfter = 0;
    zorbelLogCounts(&errorsAfter, &warningsAfter);
    const unsigned errors = errorsAfter - errorsBefore;
    const unsigned warnings = warningsAfter - warningsBefore;
    if (options.mode == ZORBEL::EHostMode::HEADLESS && (errors > 0 || warnings > 0))
    {
        std::fprintf(stderr, "%s: the story logged %u error(s) and %u warning(s)%s\n", PROGRAM, errors,
                     warnings, options.keepGoing ? "" : "; failing the run (--keep-going accepts them)");
        if (!options.keepGoing)
            return 1;
    }
    return 0;
}

// The platform layer the options ask for: an off-screen frame buffer, or a window.
int run(const HostOptions& options)
{
    std::string error;
    ZORBEL::MotionPath path;
    std::unique_ptr<ZORBEL::HostSurface> surface;
    const Clock::time_point surfaceStart = Clock::now();
    if (options.mode == ZORBEL::EHostMode::HEADLESS)
    {
        if (!options.motionPath.empty() && !path.load(options.motionPath.c_str()))
            return fail("motion path \"" + options.motionPath + "\": " + path.getError());
        surface = ZORBEL::HostHeadless::create(options.width, options.height, error);
        if (!surface)
            return fail(error);
    }
    else
    {
        // The title names the story: its directory, or the package a manifest streams.
        std::string story =
            options.root.empty() ? options.packageName : fs::path(options.root).filename().string();
        surface = ZORBEL::HostWindowSDL::create(options.width, options.height, ("ferrowe - " + story).c_str(),
                                                error);
        if (!surface)
            return fail(error + "; without a display, try --headless to draw the frames off-screen");
    }
    const double surfaceMs = millisecondsSince(surfaceStart);
    return play(*surface, options, path, surfaceMs);
}
} // namespace

int main(int argc, char** argv)
{
    // A story's printed lines reach a log or pipe as they happen, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    HostOptions options;
    ZORBEL::applyCatalogueDefaults(options, FERROWE_CATALOGUE_DIR, nullptr);
    std::string error;
    if (!ZORBEL::parseHostOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, error.c_str(),
                     PROGRAM);
        return 2;
    }
    if (options.help)
    {
        std::fputs(ZORBEL::hostUsage(PROGRAM).c_str(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf("%s (zorbel engine) %s\n", PROGRAM, zorbel_get_version());
        return 0;
    }
    // The catalogue's actions come first; --play then plays the installed story's directory. The
    // front end lives until the end: its run loop is pumped while the story plays.
    std::unique_ptr<ZORBEL::HostCatalogue> catalogue;
    if (options.hasCatalogueAction())
    {
        absolutePaths(options);
        catalogue = std::make_unique<ZORBEL::HostCatalogue>(options, stdout, stderr);
        std::string story;
        const int code = catalogue->run(story);
        if (code != ZORBEL::HOST_EXIT_OK || options.play.empty())
            return code;
        options.root = story;
    }
    // A story that is not there is a usage error, like a bad option.
    if (!resolvePaths(options, error))
    {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, error.c_str(),
                     PROGRAM);
        return 2;
    }

    WorkDirectory work;
    if (!work.enter())
        return fail("cannot make a working directory");
    if (!stageStoryRoot(options, error))
        return fail(error);
    return run(options);
}
