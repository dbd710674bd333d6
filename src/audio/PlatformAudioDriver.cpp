/*
 * Implements the shared output body and the device-less back end. initialize sizes a byte ring of
 * 16-bit stereo frames from the output block. renderOutput fills the ring with whole blocks from
 * the registered callback, then copies the requested bytes out and pads with silence. pause and
 * resume wrap the back end's stop and start. HeadlessAudioDriver runs the body on the caller's
 * thread in ring-sized pieces and empties the ring on each start while rendering is still stopped.
 */
#include "audio/PlatformAudioDriver.h"

#include "audio/AudTypes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZORBEL
{
PlatformAudioDriver::~PlatformAudioDriver() = default;

u32 PlatformAudioDriver::initialize(const AudioDrvProps& props)
{
    m_props = props;
    const u32 block = props.outputBlockFrames;
    // Without a block size or a positive output rate no ring can be sized; the properties stay
    // stored but any ring is torn down.
    if (block == 0 || props.outputSampleRate <= 0.0f)
    {
        terminate();
        return MAUX_OUT_OF_MEMORY;
    }
    // Two blocks at a time until the ring holds the minimum.
    u64 frames = 0;
    // The ring is a whole number of block pairs; e.g. a 256-frame block grows 512, 1024, 1536,
    // giving 1536 frames, 6144 bytes and, at 48000 Hz, 32 ms of latency.
    while (frames < MIN_RING_FRAMES)
        frames += 2 * static_cast<u64>(block);
    // Four bytes per frame: two 16-bit channels.
    const u64 bytes = frames * 4;
    if (bytes > 0x7FFFFFFFull)
    {
        terminate();
        return MAUX_OUT_OF_MEMORY;
    }
    m_ringFrames = static_cast<u32>(frames);
    m_latency = static_cast<f32>(frames) / props.outputSampleRate;
    const u32 capacity =
        SPSCCircularBuffer::getMinimumCapacity(0, static_cast<u32>(bytes), static_cast<u32>(bytes));
    m_ring.reset(new (std::nothrow) SPSCCircularBuffer(capacity, nullptr, 1, block * 4));
    // Allocation failure and a zero-capacity ring both end in terminate and MAUX_OUT_OF_MEMORY.
    if (!m_ring || m_ring->getCapacity() == 0)
    {
        terminate();
        return MAUX_OUT_OF_MEMORY;
    }
    return MAUX_OK;
}

void PlatformAudioDriver::terminate()
{
    m_ring.reset();
    m_ringFrames = 0;
    m_latency = 0.0f;
}

u32 PlatformAudioDriver::registerOutputCallback(AudioOutputCallback callback, void* user)
{
    m_callback = callback;
    m_user = user;
    return MAUX_OK;
}

bool PlatformAudioDriver::pause()
{
    // An output already stopped is reported paused without setting m_paused, so a later resume
    // leaves it stopped.
    if (!getStopped())
    {
        // A stop that failed leaves the output running: it is not paused, and a resume must not
        // start it a second time.
        if (stop() != MAUX_OK)
            return false;
        m_paused = true;
    }
    return true;
}

bool PlatformAudioDriver::resume()
{
    if (m_paused)
    {
        if (start() != MAUX_OK)
            return false;
        m_paused = false;
    }
    return true;
}

void PlatformAudioDriver::resetRing()
{
    if (m_ring)
        m_ring->reset();
}

void PlatformAudioDriver::renderOutput(void* out, u32 bytes)
{
    u8* target = static_cast<u8*>(out);
    // Silence when there is no callback or ring, or while the back end has marked rendering
    // stopped.
    if (!m_callback || !m_ring || m_renderStopped.load(std::memory_order_acquire))
    {
        std::memset(target, 0, bytes);
        return;
    }
    const u32 block = m_props.outputBlockFrames;
    const u32 blockBytes = block * 4;
    // Mixes whole blocks straight into the ring's write span while a block fits; a smaller free
    // span is released with zero bytes, so no partial block is ever written.
    for (;;)
    {
        u32 size = 0;
        char* write = m_ring->lockWrite(size);
        if (!write || size < blockBytes)
        {
            m_ring->unlockWrite(0);
            break;
        }
        m_callback(m_user, write, block);
        m_ring->unlockWrite(blockBytes);
        m_blocksMixed.fetch_add(1, std::memory_order_relaxed);
    }
    u32 copied = 0;
    while (copied < bytes)
    {
        u32 size = 0;
        const char* read = m_ring->lockRead(size);
        if (!read || size == 0)
            break;
        // A read span may be shorter than what is stored, as when the data wraps, so copying goes
        // on in pieces until the request is met or the ring is empty.
        const u32 piece = std::min(size, bytes - copied);
        std::memcpy(target + copied, read, piece);
        m_ring->unlockRead(piece);
        copied += piece;
    }
    // Run dry: the rest is silence.
    std::memset(target + copied, 0, bytes - copied);
}

u32 HeadlessAudioDriver::start()
{
    // A start while running stops first; the ring is emptied while rendering is still marked
    // stopped, as resetRing requires.
    if (m_running.load(std::memory_order_acquire))
        stop();
    resetRing();
    m_running.store(true, std::memory_order_release);
    setRenderStopped(false);
    return MAUX_OK;
}

u32 HeadlessAudioDriver::stop()
{
    // Stopping an output that is not running returns MAUX_OK and changes nothing.
    if (!m_running.load(std::memory_order_acquire))
        return MAUX_OK;
    m_running.store(false, std::memory_order_release);
    setRenderStopped(true);
    return MAUX_OK;
}

void HeadlessAudioDriver::render(void* out, u32 frames)
{
    // The render body hands out at most what its ring holds; a longer pull would end in silence.
    const u32 piece = getRingFrames() > 0 ? getRingFrames() : frames;
    u8* target = static_cast<u8*>(out);
    for (u32 done = 0; done < frames;)
    {
        // E.g. a 1536-frame ring and 4000 frames pulled render 1536, 1536 and 928; each piece
        // refills the ring before copying out.
        const u32 step = std::min(piece, frames - done);
        renderOutput(target + static_cast<size_t>(done) * 4, step * 4);
        done += step;
    }
}
} // namespace ZORBEL
