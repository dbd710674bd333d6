/*
 * Gives a desktop host what a phone's system would otherwise supply, around the loaded engine: a
 * motion source, a Lua profiler read-out, the quit flag, the log counts, the default frame buffer
 * and the choice of sound output. A motion handle comes from zorbelMotionCreate, which needs a
 * loaded engine, and goes to the turn and key calls; each of those does nothing when given null.
 * For pulled sound, zorbelSetAudioOutput must run before the story plays so that the engine makes
 * the headless driver; zorbelAudioPull then mixes on the calling thread.
 */
#include "libzorbelclient/ZorbelClientDesktop.h"

#include "application/Application.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHooks.h"
#include "audio/PlatformAudioDriver.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "engine/EngineLocator.h"
#include "engine/SensorManager.h"
#include "entry/EntryPoints.h"
#include "graphics/RenderDevice.h"
#include "libcommon/linux/DesktopMotion.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/OperationQueue.h"
#include "libzorbelclient/ZorbelClient.h"

#include <cstring>
#include <new>

// The struct behind the opaque zorbelDesktopMotion_t handle, wrapping the desktop motion bound to
// the platform's motion manager.
struct zorbelDesktopMotion
{
    explicit zorbelDesktopMotion(ZORBEL::MotionManager* manager) : motion(manager) {}

    ZORBEL::DesktopMotion motion;
};

extern "C"
{
    zorbelDesktopMotion_t* zorbelMotionCreate()
    {
        // -1 is the client library's "no engine loaded" value.
        if (gCurrentApiLevel == -1)
            return nullptr;
        // Without a sensor manager the source is still made, but no sensor is switched on.
        if (auto* sensors = ZORBEL::Locator::find<ZORBEL::SensorManager>())
        {
            sensors->setSensorFusionEnabled(true);
            sensors->setEnabled(ZORBEL::SENSOR_GYROSCOPE, true);
            sensors->resume();
        }
        // A C caller's handle: it owns the source until zorbelMotionDestroy.
        return new zorbelDesktopMotion(ZORBEL::getPlatformSensor().motionman());
    }

    void zorbelMotionDestroy(zorbelDesktopMotion_t* motion)
    {
        // Deleting null does nothing, so a failed create can be destroyed unchecked.
        delete motion;
    }

    void zorbelMotionTurnBy(zorbelDesktopMotion_t* motion, float dx, float dy, double seconds)
    {
        if (motion)
            motion->motion.addMouseDelta(dx, dy, seconds);
    }

    void zorbelMotionTurnTo(zorbelDesktopMotion_t* motion, double yaw, double pitch, double seconds)
    {
        // Null handle: nothing is fed.
        if (!motion)
            return;
        // A drag of so many pixels turns by so many radians, right and up being negative turns.
        const double perPixel = ZORBEL::DesktopMotion::DEFAULT_RADIANS_PER_PIXEL;
        // The angle still to turn, converted to pixels with the sign flipped: a target yaw 0.1 rad
        // past the current one with perPixel p gives dx = -0.1 / p.
        const double dx = -(yaw - double(motion->motion.getYaw())) / perPixel;
        const double dy = -(pitch - double(motion->motion.getPitch())) / perPixel;
        motion->motion.addMouseDelta(float(dx), float(dy), seconds);
    }

    void zorbelMotionHoldKeys(zorbelDesktopMotion_t* motion, int left, int right, int up, int down,
                              double frameSeconds, double seconds)
    {
        // Each int counts as held when nonzero, e.g. 2 is held and 0 is released.
        if (motion)
            motion->motion.addKeys(left != 0, right != 0, up != 0, down != 0, frameSeconds, seconds);
    }

    size_t zorbelLuaProfileReport(unsigned top, char* out, size_t size)
    {
        const ZORBEL::String text = ZORBEL::luaProfilerReport(top);
        const size_t length = text.length();
        // A null buffer or size 0 writes nothing, yet the length is still returned so the caller
        // can size a buffer.
        if (out && size > 0)
        {
            // Example: a 10-character text and size 4 copy 3 characters, put NUL at out[3] and
            // return 10.
            const size_t copied = length < size ? length : size - 1;
            std::memcpy(out, text.c_str(), copied);
            out[copied] = '\0';
        }
        return length;
    }

    void zorbelMotionDeliver()
    {
        // Blocks until the platform's operation queue has run everything handed to it so far.
        ZORBEL::getPlatformSensor().opqueue()->flush();
    }

    int zorbelQuitRequested()
    {
        // 0 while no application exists.
        return ZORBEL::Application::s_instance && ZORBEL::Application::s_instance->m_quit ? 1 : 0;
    }

    void zorbelLogCounts(unsigned* errors, unsigned* warnings)
    {
        // Either pointer may be null; that count is then skipped.
        if (errors)
            *errors = ZORBEL::Log::getErrorCount();
        if (warnings)
            *warnings = ZORBEL::Log::getWarningCount();
    }

    void zorbelSetDefaultFrameBuffer(uint32_t frameBuffer)
    {
        // A single static value shared by every draw until it is set again.
        ZORBEL::RenderDevice::m_defaultFrameBuffer = frameBuffer;
    }

    uint32_t zorbelGetDefaultFrameBuffer()
    {
        return ZORBEL::RenderDevice::m_defaultFrameBuffer;
    }

    void zorbelSetAudioOutput(zorbelAudioOutput_t output)
    {
        // The load registered the desktop's output; a pulled one is the mixer's own headless
        // driver, which renders on the thread that pulls.
        ZORBEL::AudioDevice::setDisabled(output == ZORBEL_AUDIO_OUTPUT_NONE);
        // The device and none choices leave the registered driver factory as it is.
        if (output == ZORBEL_AUDIO_OUTPUT_PULLED)
            ZORBEL::AudioHooks::registered().createDriver = []() -> ZORBEL::PlatformAudioDriver*
            { return new (std::nothrow) ZORBEL::HeadlessAudioDriver(); };
    }

    unsigned zorbelAudioPull(int16_t* out, unsigned frames)
    {
        auto* device =
            static_cast<ZORBEL::PlatformAudioDeviceMAUX*>(ZORBEL::EngineLocator::m_cachedAudioDevice);
        ZORBEL::PlatformAudioDriver* driver = device ? device->getMixer().getDriver() : nullptr;
        // Returns 0 and leaves out untouched without a mixer driver or when the driver does not
        // render on its caller.
        if (!out || !driver || !driver->rendersOnCaller())
            return 0;
        // A pull no larger than a mixing block lets the voices restock between blocks.
        constexpr unsigned STEP = 512;
        auto* headless = static_cast<ZORBEL::HeadlessAudioDriver*>(driver);
        // Example: 1300 frames render as 512, 512 and 276; done counts frames, and each frame
        // takes 2 samples, so the write offset is 2 * done.
        for (unsigned done = 0; done < frames;)
        {
            const unsigned step = frames - done < STEP ? frames - done : STEP;
            headless->render(out + 2 * static_cast<size_t>(done), step);
            done += step;
        }
        // Always the requested count once a driver renders here.
        return frames;
    }
}
