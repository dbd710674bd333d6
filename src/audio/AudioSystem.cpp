/*
 * Runs the mixer service. allInitialize merges the caller's nonzero config fields over the
 * defaults, builds fixed tables of resources, voices and emitters, and starts an output driver
 * whose callback is the static trampoline into mixToOutput. Other threads name slots by id, reach
 * them through the find helpers and get MauxResult codes back. Calls that change the tables hold
 * m_lock, while the per-voice calls and the render path take no lock. Each callback mixes blocks
 * at the mix rate through mixBlock, summing voices either directly or through emitter submixes,
 * and passes them through a ring buffer and a linear resampler when the mix and output rates
 * differ. teardown undoes all of this in a fixed order, driver first, and allInitialize runs it
 * before building anything.
 */
#include "audio/AudioSystem.h"

#include "audio/AudMixRoutines.h"
#include "audio/AudioHooks.h"
#include "core/Uri.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace ZORBEL
{
namespace
{
// Field order follows AUDIOSYSTEMCONFIG: 48 kHz mixing and output, 16 resources, 16 voices, 8
// emitters, 128-frame blocks and the linear rolloff curve. allInitialize always starts from these
// values, because teardown restores them before any caller field is merged.
const AUDIOSYSTEMCONFIG DEFAULT_CONFIG = {48000, 48000, 16, 16, 8, 128, ROLLOFF_CURVE_LINEAR};
// Fewer source bytes than this (five frames) are not worth resampling: another block is mixed first.
constexpr u32 MIN_RESAMPLE_BYTES = 20;

// Converts a mixed float back to a 16-bit sample. NaN becomes silence, and the value is clamped to
// the i16 range and then truncated toward zero, so 1.7 gives 1, -1.7 gives -1 and -40000 gives
// -32768.
inline i16 toSample(f32 value)
{
    if (!(value == value))
        return 0;
    return static_cast<i16>(static_cast<i32>(std::min(32767.0f, std::max(-32768.0f, value))));
}

// Allocates with nothrow new, so a failure shows up as a null table. A zero count also gives null,
// which allInitialize treats the same as running out of memory.
template <typename T> std::unique_ptr<T[]> makeTable(u32 count)
{
    return std::unique_ptr<T[]>(count > 0 ? new (std::nothrow) T[count] : nullptr);
}
} // namespace

AudioSystem::AudioSystem()
{
    restoreDefaults();
}

// Destruction goes through the locked teardown, so the driver is stopped before the tables it
// renders from are freed.
AudioSystem::~AudioSystem()
{
    allTerminate();
}

void AudioSystem::restoreDefaults()
{
    m_config = DEFAULT_CONFIG;
}

u64 AudioSystem::secondsToFrames(f32 seconds, f32 rate)
{
    // Negative and NaN times are the start; the product is truncated, not the seconds.
    if (!(seconds > 0.0f) || !(rate > 0.0f))
        return 0;
    // Computed in double so that large products keep their whole part; for example 1.5 s at 44100
    // Hz gives 66150 frames. Results at or above 4294967295 saturate to 0xFFFFFFFF, and
    // setPlayerTimePosition rejects that value as out of range.
    const f64 frames = static_cast<f64>(seconds) * static_cast<f64>(rate);
    return frames >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<u64>(frames);
}

u32 AudioSystem::allInitialize(const AUDIOSYSTEMCONFIG* config)
{
    Mutex::Auto lock(m_lock);
    // The lock is held for the whole setup, so no reserve or voice call sees half-built tables.
    // teardown first drops any earlier driver and tables and restores the defaults, so a zero
    // field here takes the default rather than the previous call's value.
    teardown();
    if (config)
    {
        // Pointers to all seven u32 fields let one loop copy only the nonzero ones.
        u32 AUDIOSYSTEMCONFIG::*const fields[] = {
            &AUDIOSYSTEMCONFIG::mixSampleRate, &AUDIOSYSTEMCONFIG::outputSampleRate,
            &AUDIOSYSTEMCONFIG::resourceCount, &AUDIOSYSTEMCONFIG::playerCount,
            &AUDIOSYSTEMCONFIG::emitterCount,  &AUDIOSYSTEMCONFIG::blockFrames,
            &AUDIOSYSTEMCONFIG::rolloffCurve};
        for (auto field : fields)
        {
            if (config->*field != 0)
                m_config.*field = config->*field;
        }
    }
    // The mix routines are set up with the chosen rolloff curve before any voice or driver exists.
    initializeAudioMixRoutines(m_config.rolloffCurve);

    const u32 mixRate = m_config.mixSampleRate;
    const u32 outputRate = m_config.outputSampleRate;
    const u32 blockFrames = m_config.blockFrames;
    u32 mixBlockFrames = blockFrames;
    // The mix block carries one frame more than the rate ratio asks for. For 48000 mixed to 44100
    // with 128-frame blocks it is 48000/44100 × 128 + 1 = 140.3, truncated to 140.
    if (mixRate != outputRate)
        mixBlockFrames = static_cast<u32>(
            static_cast<f32>(mixRate) / static_cast<f32>(outputRate) * static_cast<f32>(blockFrames) + 1.0f);
    AUDIOMIXFORMAT format;
    format.mixRate = mixRate;
    format.blockFrames = mixBlockFrames;
    // getMixBlockFrames reads this format back, so mixBlock and mixToOutput use the mix-rate block
    // size rather than the driver's.
    m_services.setMixFormat(format);

    m_players = makeTable<AudPlayer>(m_config.playerCount);
    m_resources = makeTable<AudResource>(m_config.resourceCount);
    m_emitters = makeTable<AudEmitter>(m_config.emitterCount);
    // The counts are still zero here (teardown cleared them), so the teardown on failure does not
    // walk tables that were never made.
    if (!m_players || !m_resources || !m_emitters)
    {
        teardown();
        return MAUX_OUT_OF_MEMORY;
    }
    // Counts are published only once all three tables exist; teardown and the find helpers bound
    // their loops and checks by them.
    m_playerCount = m_config.playerCount;
    m_resourceCount = m_config.resourceCount;
    m_emitterCount = m_config.emitterCount;
    // Voices and resources get the shared services now; emitters receive them only when getEmitter
    // takes a slot.
    for (u32 i = 0; i < m_playerCount; ++i)
        m_players[i].initialize(&m_services);
    for (u32 i = 0; i < m_resourceCount; ++i)
        m_resources[i].initialize(&m_services);

    const AudioHooks& hooks = AudioHooks::registered();
    // A registered hook supplies the driver; without one a HeadlessAudioDriver is used. The
    // callback is registered with this mixer as its user pointer, which audioSystemOutputCallback
    // casts back.
    m_driver.reset(hooks.createDriver ? hooks.createDriver() : new (std::nothrow) HeadlessAudioDriver());
    if (!m_driver ||
        m_driver->registerOutputCallback(&AudioSystem::audioSystemOutputCallback, this) != MAUX_OK)
    {
        teardown();
        return MAUX_DRIVER_FAILED;
    }
    // The driver runs in stereo at the output rate with the configured block size, not the mix
    // block.
    AudioDrvProps props;
    props.sampleRate = static_cast<f32>(outputRate);
    props.outputSampleRate = static_cast<f32>(outputRate);
    props.count = 1;
    props.channels = 2;
    props.blockFrames = blockFrames;
    props.outputBlockFrames = blockFrames;
    props.flag = 1;
    // Milliseconds per output block in 16.16 fixed point, added to m_clock once per callback. 128
    // frames at 48000 Hz is 2.667 ms, or 174762 after scaling by 65536; getAudioWorldTime shifts
    // the 16 fraction bits away.
    m_clockIncrement =
        static_cast<u64>(static_cast<f32>(blockFrames) * 1000.0f / static_cast<f32>(outputRate) * 65536.0f);
    if (m_driver->initialize(props) != MAUX_OK)
    {
        teardown();
        return MAUX_DRIVER_FAILED;
    }

    // Only differing rates need the ring and resampler; with equal rates mixToOutput mixes
    // straight into the driver's buffer.
    if (mixRate != outputRate)
    {
        // Four blocks of the larger block size at 4 bytes per stereo 16-bit frame, so 140 mix
        // frames give 560 × 4 = 2240 bytes. The two further ring arguments are each one mix block
        // in bytes.
        const u32 ringBytes =
            static_cast<u32>(static_cast<f32>(std::max(mixBlockFrames, blockFrames)) * 4.0f) * 4;
        m_ringStorage.reset(static_cast<char*>(AudServices::malloc(ringBytes, 4)));
        if (m_ringStorage)
            m_ring.reset(new (std::nothrow) SPSCCircularBuffer(ringBytes, m_ringStorage.get(),
                                                               mixBlockFrames * 4, mixBlockFrames * 4));
        m_resampler.reset(new (std::nothrow) ResamplerState());
        if (!m_ringStorage || !m_ring || m_ring->getCapacity() == 0 || !m_resampler)
        {
            teardown();
            return MAUX_OUT_OF_MEMORY;
        }
        // Source frames advanced per output frame, e.g. 48000/44100 ≈ 1.088.
        m_resampler->step = static_cast<f32>(mixRate) / static_cast<f32>(outputRate);
    }

    // An output rendered on its caller's thread has no audio thread to wait for decoding jobs.
    m_services.setImmediateJobs(m_driver->rendersOnCaller());
    // The driver is started last, so its first callback finds the tables, ring and resampler in
    // place.
    if (m_driver->start() != MAUX_OK)
    {
        teardown();
        return MAUX_DRIVER_FAILED;
    }
    return MAUX_OK;
}

void AudioSystem::allTerminate()
{
    Mutex::Auto lock(m_lock);
    teardown();
}

// Runs under the lock taken by allInitialize or allTerminate. The driver goes first so the render
// thread stops touching the tables; the stop is polled every 10 µs, but only when stop reported
// success.
void AudioSystem::teardown()
{
    if (m_driver)
    {
        if (m_driver->stop() == MAUX_OK)
        {
            while (!m_driver->getStopped())
                std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
        // Terminating closes the output, after which no render body runs.
        m_driver->terminate();
        m_driver.reset();
    }
    // Every source is detached (each waits for its own job) before the queue is cancelled: a
    // job the cancel dropped would leave its source's pending flag set for ever.
    for (u32 i = 0; i < m_playerCount; ++i)
        m_players[i].detach();
    for (u32 i = 0; i < m_resourceCount; ++i)
        m_resources[i].detach();
    m_queue.cancel();
    // Clearing immediate jobs and restoring defaults returns the mixer to its constructed
    // settings. m_clock itself is not reset, so audio time keeps counting across
    // re-initialisation.
    m_services.setImmediateJobs(false);
    restoreDefaults();
    // Freed only after the detach loops above, which index these tables by the counts zeroed here.
    m_players.reset();
    m_playerCount = 0;
    m_resources.reset();
    m_resourceCount = 0;
    m_emitters.reset();
    m_emitterCount = 0;
    m_ring.reset();
    m_ringStorage.reset();
    m_resampler.reset();
    m_clockIncrement = 0;
}

// Takes the lock once per id through unloadResource. Ids of free slots just return MAUX_BAD_ID,
// which is ignored.
void AudioSystem::allUnload()
{
    for (u32 id = 1; id <= m_resourceCount; ++id)
        unloadResource(id);
}

// Both return false when no driver exists, that is before a successful allInitialize or after
// teardown.
bool AudioSystem::allPause()
{
    return m_driver && m_driver->pause();
}

bool AudioSystem::allResume()
{
    return m_driver && m_driver->resume();
}

f32 AudioSystem::getLatency() const
{
    return m_driver ? m_driver->getLatency() : 0.0f;
}

// m_clock holds 16.16 milliseconds; the shift drops the fraction and the cast wraps after about
// 49.7 days.
u32 AudioSystem::getAudioWorldTime() const
{
    return static_cast<u32>(m_clock.load(std::memory_order_relaxed) >> 16);
}

u32 AudioSystem::setListenerHRTF(const char* path)
{
    Mutex::Auto lock(m_lock);
    return m_services.setHRTF(path);
}

// Ids are slot index + 1. A resource counts as existing in any status other than MAUX_BAD_ID,
// load-pending included, whereas voices and emitters must report MAUX_OK.
AudResource* AudioSystem::findResource(u32 id) const
{
    if (id == 0 || id > m_resourceCount || m_resources[id - 1].getStatus() == MAUX_BAD_ID)
        return nullptr;
    return &m_resources[id - 1];
}

// Takes no lock; every per-voice setter and getter below reaches its voice through this lookup.
AudPlayer* AudioSystem::findPlayer(u32 playerId) const
{
    if (playerId == 0 || playerId > m_playerCount || m_players[playerId - 1].getStatus() != MAUX_OK)
        return nullptr;
    return &m_players[playerId - 1];
}

AudEmitter* AudioSystem::findEmitter(u32 emitterId) const
{
    if (emitterId == 0 || emitterId > m_emitterCount || m_emitters[emitterId - 1].getStatus() != MAUX_OK)
        return nullptr;
    return &m_emitters[emitterId - 1];
}

// Takes the first free slot. Flag bit 0 or bit 1 requests a load, and bit 1 is also passed on to
// attachUri. On success, flags 1 and 2 return MAUX_LOAD_PENDING and flags 0 returns MAUX_OK. A
// failed attach frees the slot again, and *outId is written only on success.
u32 AudioSystem::reserveResource(const Uri& uri, u32 flags, u32* outId)
{
    if (!outId)
        return MAUX_BAD_ARGUMENT;
    Mutex::Auto lock(m_lock);
    for (u32 i = 0; i < m_resourceCount; ++i)
    {
        AudResource& resource = m_resources[i];
        if (resource.getStatus() != MAUX_BAD_ID)
            continue;
        const bool load = (flags & 3) != 0;
        const u32 result = resource.attachUri(i + 1, uri, load, (flags & 2) != 0);
        if (result != MAUX_OK)
        {
            resource.detach();
            return result;
        }
        *outId = i + 1;
        return load ? MAUX_LOAD_PENDING : MAUX_OK;
    }
    return MAUX_NO_SLOT;
}

// Only a load-pending resource can be finished. A failed finishLoad frees the slot, so its id
// stops being valid.
u32 AudioSystem::loadResource(u32 id)
{
    Mutex::Auto lock(m_lock);
    AudResource* resource = findResource(id);
    if (!resource)
        return MAUX_BAD_ID;
    if (resource->getStatus() != MAUX_LOAD_PENDING)
        return MAUX_NO_LOAD_PENDING;
    const u32 result = resource->finishLoad();
    if (result != MAUX_OK)
        resource->detach();
    return result;
}

u32 AudioSystem::unloadResource(u32 id)
{
    Mutex::Auto lock(m_lock);
    AudResource* resource = findResource(id);
    if (!resource)
        return MAUX_BAD_ID;
    // When the resource is not load-pending, active voices bound to its id are detached before the
    // resource, so none keeps referring to a detached resource.
    if (resource->getStatus() != MAUX_LOAD_PENDING)
    {
        for (u32 i = 0; i < m_playerCount; ++i)
        {
            if (m_players[i].getStatus() == MAUX_OK && m_players[i].getResourceId() == id)
                m_players[i].detach();
        }
    }
    resource->detach();
    return MAUX_OK;
}

// The third argument is ignored. The first voice slot whose status is not MAUX_OK is taken. With
// flag bit 2 the voice is prerolled, bit 3 being passed on to preroll, and MAUX_END_OF_DATA still
// counts as success.
u32 AudioSystem::getPlayer(u32 resourceId, u32 flags, u32, u32* outPlayerId)
{
    if (!outPlayerId)
        return MAUX_BAD_ARGUMENT;
    Mutex::Auto lock(m_lock);
    AudResource* resource = findResource(resourceId);
    if (!resource)
        return MAUX_BAD_ID;
    for (u32 i = 0; i < m_playerCount; ++i)
    {
        AudPlayer& player = m_players[i];
        if (player.getStatus() == MAUX_OK)
            continue;
        const u32 attached = player.attach(i + 1, resource, 0, 0);
        if (attached != MAUX_OK)
            return attached;
        if ((flags & 4) != 0)
        {
            const u32 preroll = player.preroll((flags & 8) != 0);
            if (preroll != MAUX_OK && preroll != MAUX_END_OF_DATA)
            {
                // Not handed out, so nobody else would ever free the voice.
                player.detach();
                return preroll;
            }
        }
        *outPlayerId = i + 1;
        return MAUX_OK;
    }
    return MAUX_NO_SLOT;
}

// Declares the voice for the id or returns MAUX_BAD_ID from the calling method; the methods using
// it take no mixer lock.
#define ZORBEL_FIND_PLAYER(player, id)                                                                       \
    AudPlayer* player = findPlayer(id);                                                                      \
    if (!player)                                                                                             \
        return MAUX_BAD_ID;

u32 AudioSystem::setPlayerState(u32 playerId, MauxPlayState state)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    return player->setPlayState(state);
}

u32 AudioSystem::getPlayerState(u32 playerId, MauxPlayState* state)
{
    if (!state)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    *state = player->getPlayState();
    return MAUX_OK;
}

u32 AudioSystem::setPlayerSamplePosition(u32 playerId, u32 frame)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    return player->seekFrame(frame);
}

u32 AudioSystem::getPlayerSamplePosition(u32 playerId, u32* frame)
{
    if (!frame)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    *frame = player->getPlayPosition();
    return MAUX_OK;
}

// Frames come from the voice's own rate, e.g. 2 s at 44100 Hz seeks to frame 88200. A saturated
// conversion (0xFFFFFFFF) is rejected.
u32 AudioSystem::setPlayerTimePosition(u32 playerId, f32 seconds)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    const u64 frame = secondsToFrames(seconds, player->getFrameRate());
    if (frame > 0xFFFFFFFEull)
        return MAUX_OUT_OF_RANGE;
    return player->seekFrame(static_cast<u32>(frame));
}

// Like the other time getters, a voice with no positive rate reports 0 seconds instead of dividing
// by zero.
u32 AudioSystem::getPlayerTimePosition(u32 playerId, f32* seconds)
{
    if (!seconds)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    const f32 rate = player->getFrameRate();
    *seconds = rate > 0.0f ? static_cast<f32>(player->getPlayPosition()) / rate : 0.0f;
    return MAUX_OK;
}

u32 AudioSystem::getPlayerTimeDuration(u32 playerId, f32* seconds)
{
    if (!seconds)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    const f32 rate = player->getFrameRate();
    *seconds = rate > 0.0f ? static_cast<f32>(player->getFrameCount()) / rate : 0.0f;
    return MAUX_OK;
}

u32 AudioSystem::setPlayerLooping(u32 playerId, bool loop)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    return player->setLoopMode(loop);
}

u32 AudioSystem::getPlayerLooping(u32 playerId, bool* loop)
{
    if (!loop)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    *loop = player->getLoopMode();
    return MAUX_OK;
}

// Both ends convert at the voice's rate, with negative or NaN times clamping to frame 0; 0.5 s to
// 1.25 s at 48000 Hz gives frames 24000 to 60000. A begin after the end is rejected, and saturated
// values pass through as 0xFFFFFFFF.
u32 AudioSystem::setPlayerTimeLoopPoints(u32 playerId, f32 begin, f32 end)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    const f32 rate = player->getFrameRate();
    const u64 first = secondsToFrames(begin, rate);
    const u64 last = secondsToFrames(end, rate);
    if (first > last)
        return MAUX_OUT_OF_RANGE;
    return player->setLoopEndpoints(static_cast<u32>(first), static_cast<u32>(last));
}

u32 AudioSystem::setPlayerSampleLoopPoints(u32 playerId, u32 begin, u32 end)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    if (begin > end)
        return MAUX_OUT_OF_RANGE;
    return player->setLoopEndpoints(begin, end);
}

u32 AudioSystem::getPlayerSampleLoopPoints(u32 playerId, u32* begin, u32* end)
{
    if (!begin || !end)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    player->getLoopEndpoints(*begin, *end);
    return MAUX_OK;
}

u32 AudioSystem::getPlayerTimeLoopPoints(u32 playerId, f32* begin, f32* end)
{
    if (!begin || !end)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    u32 first = 0;
    u32 last = 0;
    player->getLoopEndpoints(first, last);
    const f32 rate = player->getFrameRate();
    *begin = rate > 0.0f ? static_cast<f32>(first) / rate : 0.0f;
    *end = rate > 0.0f ? static_cast<f32>(last) / rate : 0.0f;
    return MAUX_OK;
}

// Immediate volume is limited to 0..1, and the negated test also rejects NaN.
u32 AudioSystem::setPlayerVolume(u32 playerId, f32 volume)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    if (!(volume >= 0.0f && volume <= 1.0f))
        return MAUX_BAD_ARGUMENT;
    player->setVolume(volume, 0);
    return MAUX_OK;
}

// Timed changes accept up to 8.0 and hand the voice a frame count, e.g. 0.5 s at 48000 Hz is 24000
// frames. Non-positive or NaN times pass 0 frames, the same as setPlayerVolume.
u32 AudioSystem::setPlayerVolumeTimed(u32 playerId, f32 volume, f32 seconds)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    if (!(volume >= 0.0f && volume <= 8.0f))
        return MAUX_BAD_ARGUMENT;
    const u64 frames = secondsToFrames(seconds, player->getFrameRate());
    player->setVolume(volume, static_cast<u32>(frames));
    return MAUX_OK;
}

u32 AudioSystem::getPlayerVolume(u32 playerId, f32* volume)
{
    if (!volume)
        return MAUX_BAD_ARGUMENT;
    ZORBEL_FIND_PLAYER(player, playerId)
    *volume = player->getVolume();
    return MAUX_OK;
}

// Pan is passed on unchecked with a frame count of 0.
u32 AudioSystem::setPlayerPanPosition(u32 playerId, f32 pan)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    player->setPanPosition(pan, 0);
    return MAUX_OK;
}

u32 AudioSystem::setPlayerMuted(u32, bool)
{
    return MAUX_NOT_SUPPORTED;
}

u32 AudioSystem::getPlayerMuted(u32, bool*)
{
    return MAUX_NOT_SUPPORTED;
}

u32 AudioSystem::getPlayerPanPosition(u32, f32*)
{
    return MAUX_NOT_SUPPORTED;
}

// Both ids must name active slots, and the voice must accept the emitter's type before it is
// routed there.
u32 AudioSystem::setPlayerEmitter(u32 playerId, u32 emitterId)
{
    ZORBEL_FIND_PLAYER(player, playerId)
    AudEmitter* emitter = findEmitter(emitterId);
    if (!emitter)
        return MAUX_BAD_ID;
    if (!player->isEmitterCompatible(emitter->getType()))
        return MAUX_INCOMPATIBLE;
    return player->setEmitterId(emitterId, emitter->getType());
}

#undef ZORBEL_FIND_PLAYER

// Takes the first slot not in MAUX_OK state and initialises it as active with the given type. An
// initialise failure is returned, leaving *outId untouched.
u32 AudioSystem::getEmitter(u32 type, u32* outId)
{
    if (!outId)
        return MAUX_BAD_ARGUMENT;
    Mutex::Auto lock(m_lock);
    for (u32 i = 0; i < m_emitterCount; ++i)
    {
        if (m_emitters[i].getStatus() == MAUX_OK)
            continue;
        const u32 result = m_emitters[i].initialize(true, type, &m_services);
        if (result != MAUX_OK)
            return result;
        *outId = i + 1;
        return MAUX_OK;
    }
    return MAUX_NO_SLOT;
}

u32 AudioSystem::releaseEmitter(u32 emitterId)
{
    Mutex::Auto lock(m_lock);
    AudEmitter* emitter = findEmitter(emitterId);
    if (!emitter)
        return MAUX_BAD_ID;
    // Voices routed to it go back to the output first, so that none mixes into a free slot.
    for (u32 i = 0; i < m_playerCount; ++i)
    {
        if (m_players[i].getStatus() == MAUX_OK && m_players[i].getEmitterId() == emitterId)
            m_players[i].setEmitterId(0, 0);
    }
    // Initialising the emitter as inactive with no services returns the slot to the free pool.
    return emitter->initialize(false, 0, nullptr);
}

// Takes no lock and sets position, then direction.
u32 AudioSystem::setEmitter3dPosition(u32 emitterId, const Vector3& position, const Quaternion& direction)
{
    AudEmitter* emitter = findEmitter(emitterId);
    if (!emitter)
        return MAUX_BAD_ID;
    emitter->setPosition(position);
    emitter->setDirection(direction);
    return MAUX_OK;
}

// Static trampoline for the driver: user is the mixer registered in allInitialize.
void AudioSystem::audioSystemOutputCallback(void* user, void* out, u32 frames)
{
    static_cast<AudioSystem*>(user)->mixToOutput(out, frames);
}

// Mixes one mix-rate block of interleaved stereo into target. Direct voices add into target and
// voices routed to an emitter add into its submix; then each emitter that received a voice runs
// its effects and is summed into target with saturation.
void AudioSystem::mixBlock(i16* target)
{
    const u32 frames = getMixBlockFrames();
    std::memset(target, 0, static_cast<size_t>(frames) * 4);
    // An emitter taken for the block stays whole until the block is over, even if the main
    // thread gives it back meanwhile.
    for (u32 i = 0; i < m_emitterCount; ++i)
    {
        if (m_emitters[i].enterBlock())
            m_emitters[i].startMixdown();
    }
    for (u32 i = 0; i < m_playerCount; ++i)
    {
        AudPlayer& player = m_players[i];
        if (player.getPlayState() != MAUX_PLAYSTATE_PLAYING)
            continue;
        const AudPlayer::Routing routing = player.getRouting();
        AudEmitter* emitter = routing.emitterId != 0 && routing.emitterId <= m_emitterCount
                                  ? &m_emitters[routing.emitterId - 1]
                                  : nullptr;
        // A voice routed to an emitter that is not in this block, or whose id lies beyond the
        // table, is skipped rather than mixed dry.
        if (emitter && emitter->isInBlock())
        {
            player.mixdown(frames, emitter->getSubmixBuffer(), routing);
            emitter->addContributor();
        }
        else if (routing.emitterId == 0)
        {
            player.mixdown(frames, target, routing);
        }
    }
    for (u32 i = 0; i < m_emitterCount; ++i)
    {
        AudEmitter& emitter = m_emitters[i];
        if (!emitter.isInBlock())
            continue;
        // An emitter that no voice fed leaves the block without running effects or being summed.
        if (emitter.takeContributors() == 0)
        {
            emitter.leaveBlock();
            continue;
        }
        emitter.runEffects();
        const i16* submix = static_cast<const i16*>(emitter.getSubmixBuffer());
        // 2 × frames interleaved samples. Sums clamp at the i16 limits, so 30000 + 10000 gives
        // 32767.
        for (u32 s = 0; s < 2 * frames; ++s)
            target[s] = static_cast<i16>(
                std::min(32767, std::max(-32768, static_cast<i32>(target[s]) + static_cast<i32>(submix[s]))));
        emitter.leaveBlock();
    }
}

// Linear interpolation from mix rate to output rate. The first loop covers positions between the
// carried previous frame at -1 and src[0]; the second covers positions inside the source.
u32 AudioSystem::resample(const i16* src, u32 available, i16* out, u32 frames, u32& consumed)
{
    ResamplerState& r = *m_resampler;
    f32 pos = r.pos;
    u32 produced = 0;
    while (pos < 0.0f && produced < frames)
    {
        for (u32 c = 0; c < 2; ++c)
            out[2 * produced + c] = toSample(r.prev[c] * -pos + static_cast<f32>(src[c]) * (pos + 1.0f));
        pos += r.step;
        ++produced;
    }
    const f32 last = static_cast<f32>(available) - 1.0f;
    // Stopping while pos + step still fits keeps i + 1 within the available frames. Unread frames
    // stay in the ring for the next call.
    while (pos + r.step <= last && produced < frames)
    {
        const u32 i = static_cast<u32>(pos);
        const f32 f = pos - static_cast<f32>(i);
        for (u32 c = 0; c < 2; ++c)
            out[2 * produced + c] = toSample(static_cast<f32>(src[2 * i + c]) * (1.0f - f) +
                                             static_cast<f32>(src[2 * (i + 1) + c]) * f);
        pos += r.step;
        ++produced;
    }
    // Every frame before the one under pos is finished, and that frame itself becomes the new
    // previous one. pos 2.3 consumes 3 frames, keeps frame 2 as prev and leaves pos at -0.7, so
    // the next output is 0.7 × frame 2 + 0.3 × frame 3.
    consumed = pos + 1.0f > 0.0f ? static_cast<u32>(pos + 1.0f) : 0;
    consumed = std::min(consumed, available);
    // Nothing consumed: the frame at -1 is still the previous one.
    if (consumed > 0)
    {
        r.prev[0] = static_cast<f32>(src[2 * (consumed - 1)]);
        r.prev[1] = static_cast<f32>(src[2 * (consumed - 1) + 1]);
    }
    r.pos = pos - static_cast<f32>(consumed);
    return produced;
}

// Fills frames of output. With a ring, each pass mixes one block into it if a whole block fits,
// then resamples whatever is readable into the output, until the request is met; when neither side
// can move, the rest is filled with silence.
void AudioSystem::mixToOutput(void* out, u32 frames)
{
    const u32 mixFrames = getMixBlockFrames();
    i16* output = static_cast<i16*>(out);
    while (frames > 0 && mixFrames > 0)
    {
        if (!m_ring)
        {
            // The driver asks for exactly one block; less than a block mixes nothing.
            if (frames >= mixFrames)
                mixBlock(output);
            break;
        }
        u32 size = 0;
        char* write = m_ring->lockWrite(size);
        // size is in bytes, four per frame; a block is written only if all of it fits.
        const bool mixed = write && size / 4 >= mixFrames;
        if (mixed)
            mixBlock(reinterpret_cast<i16*>(write));
        // Committing 0 releases the write lock without publishing anything.
        m_ring->unlockWrite(mixed ? mixFrames * 4 : 0);
        const char* read = m_ring->lockRead(size);
        if (!read || size < MIN_RESAMPLE_BYTES)
        {
            m_ring->unlockRead(0);
            // Neither room to mix nor enough to read cannot happen with the ring's sizes; never spin.
            if (!mixed)
            {
                std::memset(output, 0, static_cast<size_t>(frames) * 4);
                break;
            }
            continue;
        }
        u32 consumed = 0;
        // The readable region is taken as interleaved frames. Only the consumed frames are
        // released; the rest stay for the next pass.
        const u32 produced = resample(reinterpret_cast<const i16*>(read), size / 4, output, frames, consumed);
        m_ring->unlockRead(consumed * 4);
        output += 2 * static_cast<size_t>(produced);
        frames -= produced;
        // No progress on either side would loop for ever, so the remainder is silenced.
        if (produced == 0 && consumed == 0 && !mixed)
        {
            std::memset(output, 0, static_cast<size_t>(frames) * 4);
            break;
        }
    }
    // Advanced once per callback by one output block's milliseconds, whatever frame count was
    // asked for.
    m_clock.fetch_add(m_clockIncrement, std::memory_order_relaxed);
}
} // namespace ZORBEL
