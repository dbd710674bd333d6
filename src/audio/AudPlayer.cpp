/*
 * Plays one resource's decoded PCM as a voice: attach picks a submix routine from the source's
 * format and channel count, and mixdown, on the render thread, pulls decoded pieces and adds them
 * into the output or an emitter's submix. Volume and pan changes are posted by the main thread and
 * become per-frame ramps at the start of the next block. m_inUse holds one count while attached
 * plus one during a mixdown, so detach can wait for a running block before freeing the source. The
 * emitter id and a four-channel flag reach the render thread packed in one 64-bit word.
 */
#include "audio/AudPlayer.h"

#include "audio/AudResource.h"
#include "audio/AudioDataSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace ZORBEL
{
namespace
{
// Used in attach together with a channel count of exactly 4, which the four-channel routines
// expect.
bool isFourChannelFormat(u32 format)
{
    return format == AUDIOFORMAT_PCM_MEMORY4 || format == AUDIOFORMAT_PCM_MULTI ||
           format == AUDIOFORMAT_OGG_MULTI;
}

bool isTwoChannelFormat(u32 format)
{
    return format == AUDIOFORMAT_PCM_MEMORY || format == AUDIOFORMAT_OGG || format == AUDIOFORMAT_WAVE ||
           format == AUDIOFORMAT_AIFF;
}
} // namespace

AudPlayer::AudPlayer()
{
    resetLevels();
}

AudPlayer::~AudPlayer()
{
    detach();
}

// Volume 1 and a centred pan, with no ramp or request pending; m_panAsked matches, so a later
// request for 0.5 is skipped.
void AudPlayer::resetLevels()
{
    const struct
    {
        Ramp* ramp;
        f32 value;
    } levels[] = {{&m_volumeRamp, 1.0f}, {&m_panRamp, 0.5f}};
    for (const auto& level : levels)
    {
        level.ramp->current.store(level.value);
        level.ramp->target.store(level.value);
        level.ramp->requestedTarget.store(level.value);
        level.ramp->step.store(0.0f);
        level.ramp->framesLeft.store(0);
        level.ramp->requestedFrames.store(0);
        level.ramp->changeRequested.store(0);
    }
    m_panAsked = 0.5f;
}

u32 AudPlayer::attach(u32 ownId, AudResource* resource, u32 startFrame, u32 lengthFrames)
{
    detach();
    if (!resource || resource->getStatus() != MAUX_OK)
        return MAUX_NOT_LOADED;
    std::unique_ptr<AudioDataSource> source = resource->getNewPcmSource();
    if (!source)
        return MAUX_UNSUPPORTED;
    const u32 frameCount = source->getFrameCount();
    // Widened to 64 bits so that a large start plus length cannot wrap past the check.
    if (static_cast<u64>(startFrame) + lengthFrames > frameCount)
        return MAUX_OUT_OF_RANGE;
    // Length 0 means to the end: 1000 frames from frame 200 give 800.
    const u32 length = lengthFrames == 0 ? frameCount - startFrame : lengthFrames;

    const AUDIORESOURCEINFO& info = source->getResourceInfo();
    AudSubmixRoutine routine = nullptr;
    // The routines read one or two channels, or exactly four: other counts have no routine.
    if (isTwoChannelFormat(info.format) && info.channels == 1)
        routine = maux_submix_i16ch1_i16ch2_panned;
    else if (isTwoChannelFormat(info.format) && info.channels == 2)
        routine = maux_submix_i16ch2_i16ch2_panned;
    else if (isFourChannelFormat(info.format) && info.channels == 4)
        routine = m_emitterId != 0 ? maux_submix_i16ch4_to_i16ch4 : maux_submix_i16amb4_i16ch2;
    // With an emitter id already set, four-channel data goes into a four-channel submix as it is;
    // otherwise it is decoded straight to stereo. Any other format and channel count leaves no
    // routine.
    if (!routine)
        return MAUX_UNSUPPORTED;
    const u32 seek = source->setStartFrame(startFrame);
    if (seek != MAUX_OK)
        return seek;

    const f32 rate = source->getFrameRate();
    m_frameCount = frameCount;
    m_start = startFrame;
    m_length = length;
    // Truncated: frame 66150 at 44100 frames a second gives 1.
    m_startSeconds = rate > 0.0f ? static_cast<u32>(static_cast<f32>(startFrame) / rate) : 0;
    m_lengthSeconds = rate > 0.0f ? static_cast<u32>(static_cast<f32>(length) / rate) : 0;
    m_format = info.format;
    m_channels = info.channels;
    m_defaultRoutine = routine;
    m_activeRoutine = routine;
    m_requestedRoutine.store(routine, std::memory_order_release);
    publishRouting(m_emitterId, routine == maux_submix_i16ch4_to_i16ch4);
    m_source = std::move(source);
    m_ownId = ownId;
    m_resourceId = resource->getId();
    m_playState.store(MAUX_PLAYSTATE_STOPPED, std::memory_order_release);
    // Publishes everything above to the render thread. Added rather than stored: a block that
    // found the voice detached may still be about to take back its own count.
    m_inUse.fetch_add(1, std::memory_order_acq_rel);
    return MAUX_OK;
}

// Play state and own id are cleared even when nothing is attached; the count and the rest exist
// only with a source.
void AudPlayer::detach()
{
    m_playState.store(MAUX_PLAYSTATE_STOPPED, std::memory_order_release);
    m_ownId = 0;
    if (!m_source)
        return;
    // Drops attach's count; a mixdown that then finds 0 backs out at once, so after the wait none
    // holds the source.
    m_inUse.fetch_sub(1, std::memory_order_acq_rel);
    // A block that is mixing the voice finishes before its source goes.
    while (m_inUse.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    m_source->detach();
    m_source.reset();
    m_frameCount = 0;
    m_start = 0;
    m_length = 0;
    m_startSeconds = 0;
    m_lengthSeconds = 0;
    m_format = 0;
    m_channels = 0;
    m_emitterId = 0;
    m_resourceId = 0;
    m_activeRoutine = nullptr;
    m_defaultRoutine = nullptr;
    m_requestedRoutine.store(nullptr);
    m_routing.store(0, std::memory_order_release);
    resetLevels();
}

u32 AudPlayer::preroll(bool direct)
{
    if (getPlayState() != MAUX_PLAYSTATE_STOPPED)
        return MAUX_NOT_STOPPED;
    if (!m_source)
        return MAUX_BAD_ID;
    return m_source->preroll(direct);
}

u32 AudPlayer::seekFrame(u32 frame)
{
    if (!m_source)
        return MAUX_BAD_ID;
    // Frames are relative to the attached start: with start 200, frame 50 seeks to 250, and the
    // frame must be below the attached length.
    if (frame >= m_length)
        return MAUX_OUT_OF_RANGE;
    return m_source->seekToFrame(m_start + frame);
}

u32 AudPlayer::setPlayState(MauxPlayState state)
{
    m_playState.store(state, std::memory_order_release);
    return MAUX_OK;
}

void AudPlayer::reprimeIfStopped()
{
    // Stopped and not inside a block: no block reads the stock until this thread starts the
    // voice, so the stock can be filled again here instead of starving the first block.
    if (getPlayState() == MAUX_PLAYSTATE_STOPPED && m_inUse.load(std::memory_order_acquire) == 1 &&
        m_source->hasPendingSeek() && m_source->hasStock())
        m_source->preroll(true);
}

u32 AudPlayer::setLoopMode(bool loop)
{
    if (!m_source)
        return MAUX_BAD_ID;
    m_source->setLoopMode(loop);
    reprimeIfStopped();
    return MAUX_OK;
}

bool AudPlayer::getLoopMode() const
{
    return m_source && m_source->getLoopMode();
}

u32 AudPlayer::setLoopEndpoints(u32 begin, u32 end)
{
    if (!m_source)
        return MAUX_BAD_ID;
    // begin after end would make a negative length.
    if (end > m_frameCount || begin > end)
        return MAUX_OUT_OF_RANGE;
    // The loop may not pass the attached range: with start 200, length 800, begin 100 and end 900,
    // the source loops 700 frames from frame 300.
    const u32 last = std::min(m_length, end);
    if (begin > last)
        return MAUX_OUT_OF_RANGE;
    const u32 result = m_source->setLoopPoints(m_start + begin, last - begin);
    if (result == MAUX_OK)
        reprimeIfStopped();
    return result;
}

void AudPlayer::getLoopEndpoints(u32& begin, u32& end) const
{
    begin = 0;
    end = 0;
    if (!m_source)
        return;
    const u32 loopBegin = m_source->getLoopBeginFrame();
    // Mapped back to the attached range; points before the start read as 0.
    begin = loopBegin > m_start ? loopBegin - m_start : 0;
    const u32 loopEnd = loopBegin + m_source->getLoopDuration();
    end = loopEnd > m_start ? loopEnd - m_start : 0;
}

f32 AudPlayer::getFrameRate() const
{
    return m_source ? m_source->getFrameRate() : 0.0f;
}

u32 AudPlayer::getPlayPosition() const
{
    if (!m_source)
        return 0;
    const u32 head = m_source->getPlayheadPosDecoded();
    return head > m_start ? head - m_start : 0;
}

u32 AudPlayer::setEmitterId(u32 emitterId, u32 type)
{
    m_emitterId = emitterId;
    // Only an ambisonic emitter's submix holds four channels: into any other buffer, stereo
    // output or another emitter's, the voice mixes with its own stereo routine, even when it was
    // routed to an ambisonic emitter before.
    if (emitterId != 0 && type == EMITTERTYPE_AMBISONIC && isFourChannelFormat(m_format) && m_channels == 4)
        m_requestedRoutine.store(maux_submix_i16ch4_to_i16ch4, std::memory_order_release);
    else
        m_requestedRoutine.store(m_defaultRoutine, std::memory_order_release);
    publishRouting(emitterId,
                   m_requestedRoutine.load(std::memory_order_relaxed) == maux_submix_i16ch4_to_i16ch4);
    return MAUX_OK;
}

// Low 32 bits hold the emitter id, bit 32 whether the four-channel routine is used: emitter 7 with
// it gives 0x100000007. One atomic store keeps id and flag from the same call for getRouting.
void AudPlayer::publishRouting(u32 emitterId, bool fourChannelSubmix)
{
    m_routing.store(static_cast<u64>(emitterId) | (fourChannelSubmix ? (1ull << 32) : 0ull),
                    std::memory_order_release);
}

AudPlayer::Routing AudPlayer::getRouting() const
{
    const u64 value = m_routing.load(std::memory_order_acquire);
    Routing routing;
    routing.emitterId = static_cast<u32>(value);
    // A clear flag gives no routine, so mixdown falls back to the voice's default.
    routing.routine = (value >> 32) != 0 ? maux_submix_i16ch4_to_i16ch4 : nullptr;
    return routing;
}

bool AudPlayer::isEmitterCompatible(u32 type) const
{
    // Multichannel needs more than one channel, ambisonic a four-channel format; any other type
    // accepts every voice.
    if (type == EMITTERTYPE_MULTICHANNEL)
        return m_channels > 1;
    if (type == EMITTERTYPE_AMBISONIC)
        return isFourChannelFormat(m_format);
    return true;
}

bool AudPlayer::addCallback(ECallbackList list, Callback function, std::uintptr_t word2, std::uintptr_t word3,
                            std::uintptr_t word4)
{
    // Each list holds at most MAX_CALLBACKS; a full list, an unknown list or a null function adds
    // nothing.
    if (list >= CALLBACK_LIST_COUNT || !function || m_callbackCounts[list] == MAX_CALLBACKS)
        return false;
    PlayerCallback& entry = m_callbacks[list][m_callbackCounts[list]++];
    entry.function = function;
    entry.word2 = word2;
    entry.word3 = word3;
    entry.word4 = word4;
    return true;
}

void AudPlayer::runCallbacks(ECallbackList list)
{
    for (u32 i = 0; i < m_callbackCounts[list]; ++i)
    {
        const PlayerCallback& entry = m_callbacks[list][i];
        entry.function(entry.word3, entry.word2, m_ownId, entry.word4);
    }
}

void AudPlayer::request(Ramp& ramp, f32 value, u32 rampFrames)
{
    // Not playing and no ramp: the values apply at once, and any pending request is cleared first
    // so the next block cannot replace them.
    if (rampFrames == 0 && getPlayState() != MAUX_PLAYSTATE_PLAYING)
    {
        ramp.changeRequested.store(0, std::memory_order_release);
        ramp.current.store(value);
        ramp.target.store(value);
        ramp.requestedTarget.store(value);
        ramp.step.store(0.0f);
        ramp.framesLeft.store(0);
        return;
    }
    ramp.requestedTarget.store(value, std::memory_order_relaxed);
    ramp.requestedFrames.store(rampFrames, std::memory_order_relaxed);
    // Set last with release, so the render thread that exchanges it sees the target and frame
    // count.
    ramp.changeRequested.store(1, std::memory_order_release);
}

void AudPlayer::setVolume(f32 volume, u32 rampFrames)
{
    // A volume that is not a number would reach the routines' float-to-integer conversions.
    if (!std::isfinite(volume))
        return;
    request(m_volumeRamp, volume, rampFrames);
}

void AudPlayer::setPanPosition(f32 pan, u32 rampFrames)
{
    // Compared with the last request rather than the current pan, which a pending ramp still moves.
    if (pan == m_panAsked)
        return;
    m_panAsked = pan;
    request(m_panRamp, pan, rampFrames);
}

void AudPlayer::applyRequest(Ramp& ramp)
{
    if (ramp.changeRequested.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    // 512 frames a block without services, and never 0, which would divide by zero below.
    const u64 block = m_services ? std::max<u32>(1, m_services->getMixFormat().blockFrames) : 512;
    const u64 asked = ramp.requestedFrames.load(std::memory_order_relaxed);
    // Whole blocks, at least one.
    const u64 frames = asked == 0 ? block : (asked + block - 1) / block * block;
    // With 256-frame blocks a request of 300 frames becomes 512 and 0 becomes 256; the cap is the
    // largest multiple of the block that fits 32 bits.
    const u32 length = static_cast<u32>(std::min<u64>(frames, 0xFFFFFFFFull / block * block));
    const f32 target = ramp.requestedTarget.load(std::memory_order_relaxed);
    ramp.target.store(target);
    // Measured from the current value, so a new request bends a running ramp: 1 to 0 over 512
    // frames steps by -1/512 per frame.
    ramp.step.store((target - ramp.current.load()) / static_cast<f32>(length));
    ramp.framesLeft.store(length);
}

void AudPlayer::advance(Ramp& ramp, u32 produced)
{
    const u32 left = ramp.framesLeft.load();
    if (left == 0)
        return;
    // Counts only frames actually mixed, so a starved block stretches the ramp rather than
    // skipping part of it.
    const u32 remaining = left - std::min(left, produced);
    ramp.current.store(ramp.current.load() + static_cast<f32>(produced) * ramp.step.load());
    if (remaining == 0)
    {
        // Snapping to the target removes the rounding that many small steps leave behind.
        ramp.current.store(ramp.target.load());
        ramp.step.store(0.0f);
    }
    ramp.framesLeft.store(remaining);
}

void AudPlayer::mixdown(u32 frames, void* out, const Routing& routing)
{
    // Raised before anything of the voice is read; a voice detached meanwhile is left alone.
    if (m_inUse.fetch_add(1, std::memory_order_acq_rel) == 0)
    {
        // A previous count of 0 means detached; the increment is taken back at once so that detach
        // is not held up.
        m_inUse.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    AudioDataSource* source = m_source.get();
    // The routing names the routine together with the buffer out belongs to; otherwise the
    // voice's own routine for stereo output.
    m_activeRoutine = routing.routine ? routing.routine : m_defaultRoutine;
    applyRequest(m_volumeRamp);
    applyRequest(m_panRamp);

    const f32 volume = m_volumeRamp.current.load();
    // Steps are 0 once a ramp has finished, so the panned routines take their constant-gain path.
    const f32 volumeStep = m_volumeRamp.framesLeft.load() ? m_volumeRamp.step.load() : 0.0f;
    const f32 pan = m_panRamp.current.load();
    const f32 panStep = m_panRamp.framesLeft.load() ? m_panRamp.step.load() : 0.0f;
    // Bytes per output frame: four 16-bit channels into a four-channel submix, otherwise stereo.
    const u32 outFrameBytes = m_activeRoutine == maux_submix_i16ch4_to_i16ch4 ? 8 : 4;

    u8* target = static_cast<u8*>(out);
    u32 produced = 0;
    while (source && m_activeRoutine && produced < frames)
    {
        u32 available = 0;
        // The source may return fewer frames than asked, so the loop runs until the block is full
        // or no data comes.
        const void* in = source->getDecoded(frames - produced, available);
        if (!in || available == 0)
            break;
        const u32 count = std::min(available, frames - produced);
        // The ramps go on across the pieces of one block.
        f32 pieceVolume = volume + volumeStep * static_cast<f32>(produced);
        f32 piecePan = pan + panStep * static_cast<f32>(produced);
        f32 pieceVolumeStep = volumeStep;
        f32 piecePanStep = panStep;
        AUDIOMIXCONTEXT context{&pieceVolume, &pieceVolumeStep, &piecePan, &piecePanStep};
        u32 consumed = 0;
        m_activeRoutine(count, in, consumed, target, &context);
        source->releaseDecoded(count);
        // Advanced by what the routine writes per frame, not by the input's channel count.
        target += static_cast<size_t>(count) * outFrameBytes;
        produced += count;
    }
    if (source && produced < frames)
    {
        // A short block either ends the voice, stopping it and running the end-of-data callbacks,
        // or counts as starvation, which runs those callbacks and leaves the play state as it is.
        if (source->getFlowStatus() == MAUX_END_OF_DATA)
        {
            m_playState.store(MAUX_PLAYSTATE_STOPPED, std::memory_order_release);
            runCallbacks(CALLBACK_END_OF_DATA);
        }
        else
        {
            runCallbacks(CALLBACK_STARVATION);
        }
        source->releaseDecoded(0);
    }
    advance(m_volumeRamp, produced);
    advance(m_panRamp, produced);
    // Taken back only after the ramps are advanced, so detach waits until nothing of the voice is
    // read.
    m_inUse.fetch_sub(1, std::memory_order_acq_rel);
}
} // namespace ZORBEL
