#include "audio/AudioDataSource.h"

#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/SPSCCircularBuffer.h"
#include "core/SpinWait.h"
#include "core/Uri.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace ZORBEL
{
namespace
{
// The resampler keeps one previous sample per channel.
constexpr u32 MAX_CHANNELS = 8;
constexpr u32 MEMORY_RESAMPLED_STOCK = 32768;
// A file is read in pieces of at least this size: a restock's span of the stock ring is often
// half of it or less (the ring wraps), and a system call per such piece costs more than the
// copy out of a buffer.
constexpr u32 READ_AHEAD = 16384;

// How long a restock job that has filled its stock watches for the voice to drain it to the
// refill mark again, as the decoding queue's worker watches for the next job.
constexpr std::chrono::microseconds NEXT_RESTOCK_WAIT{20};

// A resampling position: the source frame and the fraction past it, in units of 1 / den.
struct Interpolation
{
    i64 whole = 0;
    i64 fraction = 0;
};

// Writes frames between source frames while the next position stays inside src (lastFrame + 1
// frames); returns the new count of frames made. CHANNELS 0 takes the count from channels: the
// common counts get a loop the compiler unrolls.
template <u32 CHANNELS>
u32 interpolate(const i16* src, u32 channels, i16* out, u32 made, u32 room, Interpolation& run, i64 stepWhole,
                i64 stepFraction, i64 den, i64 lastFrame)
{
    const u32 n = CHANNELS != 0 ? CHANNELS : channels;
    const f32 denF = static_cast<f32>(den);
    i64 whole = run.whole;
    i64 fraction = run.fraction;
    while (made < room)
    {
        i64 nextWhole = whole + stepWhole;
        i64 nextFraction = fraction + stepFraction;
        if (nextFraction >= den)
        {
            nextFraction -= den;
            ++nextWhole;
        }
        if (nextWhole > lastFrame || (nextWhole == lastFrame && nextFraction > 0))
            break;
        const f32 f = static_cast<f32>(fraction) / denF;
        const i16* a = src + static_cast<size_t>(whole) * n;
        i16* o = out + static_cast<size_t>(made) * n;
        for (u32 c = 0; c < n; ++c)
            o[c] = static_cast<i16>(a[c] * (1.0f - f) + a[n + c] * f);
        whole = nextWhole;
        fraction = nextFraction;
        ++made;
    }
    run.whole = whole;
    run.fraction = fraction;
    return made;
}

void waitBriefly()
{
    std::this_thread::sleep_for(std::chrono::microseconds(10));
}
} // namespace

AudioDataSource::AudioDataSource(AudServices* services) : m_services(services), m_mutex(false) {}

AudioDataSource::~AudioDataSource()
{
    AudioDataSource::detach();
}

u32 AudioDataSource::attachUri(const AUDIORESOURCEINFO& info, const Uri& uri)
{
    detach();
    m_info = info;
    if (uri.kind() != Uri::KIND_FILE || !uri.path())
    {
        Log::error("Audio: \"%s\" is not a file location", uri.text());
        return MAUX_UNSUPPORTED;
    }
    FileSystem* fs = FileSystemLocator::getDefault();
    auto file = std::make_unique<FileStream>();
    if (!fs || !file->open(fs, uri.path(), "rb"))
    {
        Log::error("Audio: cannot open \"%s\"", uri.path());
        return MAUX_FILE_NOT_FOUND;
    }
    m_dataSize = file->size();
    m_file = std::move(file);
    m_rawPos = 0;
    m_aheadStart = 0;
    m_aheadLength = 0;
    m_aheadCapacity = std::min(READ_AHEAD, m_dataSize);
    if (m_aheadCapacity > 0)
    {
        m_readAhead.reset(static_cast<u8*>(AudServices::malloc(m_aheadCapacity, 64)));
        if (!m_readAhead)
        {
            detach();
            Log::error("Audio: out of memory for the buffers of \"%s\"", uri.path());
            return MAUX_OUT_OF_MEMORY;
        }
    }
    const u32 result = finishAttach(false);
    if (result != MAUX_OK)
        Log::error("Audio: out of memory for the buffers of \"%s\"", uri.path());
    return result;
}

u32 AudioDataSource::attachData(const AUDIORESOURCEINFO& info, const void* data, u32 size, u32)
{
    detach();
    m_info = info;
    m_memData = static_cast<const u8*>(data);
    m_dataSize = data ? size : 0;
    m_rawPos = 0;
    const u32 result = finishAttach(true);
    if (result != MAUX_OK)
        Log::error("Audio: out of memory for the buffers of a sound in memory");
    return result;
}

u32 AudioDataSource::finishAttach(bool memory)
{
    const u32 bpf = m_info.bytesPerFrame;
    // The voices and the resampler read whole 16-bit frames.
    if (bpf == 0 || m_info.channels == 0 || m_info.channels > MAX_CHANNELS || bpf != m_info.channels * 2 ||
        !(m_info.rateRatio > 0.0f))
    {
        detach();
        return MAUX_UNSUPPORTED;
    }
    u64 stockSize = m_info.stockSize;
    if (m_info.rateRatio != 1.0f)
    {
        const u32 blockFrames = m_services ? m_services->getMixFormat().blockFrames : 512;
        const u64 frames = static_cast<u64>(static_cast<f64>(blockFrames) / m_info.rateRatio) + 1;
        const u64 interBytes = std::max<u64>(frames * bpf, getMinOutputBufferSize());
        if (interBytes > 0x7FFFFFFFull)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        m_interStorage.reset(static_cast<u8*>(AudServices::malloc(static_cast<u32>(interBytes), bpf)));
        m_resampler = std::make_unique<ResamplerState>();
        if (!m_interStorage)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        // A file source reads four frames at once from it, a memory source writes four at once.
        m_inter = std::make_unique<SPSCCircularBuffer>(static_cast<u32>(interBytes),
                                                       reinterpret_cast<char*>(m_interStorage.get()),
                                                       memory ? bpf : 4 * bpf, memory ? 4 * bpf : bpf);
        if (m_inter->getCapacity() == 0)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        m_resampler->denominator = m_services ? m_services->getMixFormat().mixRate : 48000;
        m_resampler->stepNumerator =
            static_cast<u32>(std::lround(m_info.rateRatio * m_resampler->denominator));
        if (m_resampler->stepNumerator == 0 || m_resampler->denominator == 0)
        {
            detach();
            return MAUX_UNSUPPORTED;
        }
        m_resampler->posNumerator = -static_cast<i64>(m_resampler->denominator);
        m_resampled = true;
        stockSize = std::max(stockSize, interBytes);
        if (memory)
            stockSize = MEMORY_RESAMPLED_STOCK;
    }
    if (stockSize > 0)
    {
        // The ring keeps one frame of margin past its end for reads across the wrap; storage
        // for it comes on top, so that the stock holds its whole size and a restock into an
        // empty stock is one read of that size.
        if (stockSize + bpf > 0xFFFFFFFFull)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        const u32 storage = static_cast<u32>(stockSize) + bpf;
        m_stockStorage.reset(static_cast<u8*>(AudServices::malloc(storage, bpf)));
        if (!m_stockStorage)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        // One frame is the smallest read: with more, the last frames of a sound would stay below
        // the ring's minimum and never be handed out.
        m_stock = std::make_unique<SPSCCircularBuffer>(storage, reinterpret_cast<char*>(m_stockStorage.get()),
                                                       bpf, bpf);
        if (m_stock->getCapacity() == 0)
        {
            detach();
            return MAUX_OUT_OF_MEMORY;
        }
        m_refillThreshold = static_cast<u32>(stockSize / 2);
    }
    m_info.stockSize = static_cast<u32>(stockSize);
    // Decoding starts at the first frame (a PCM file's raw position is still at its header).
    if (m_info.frameCount > 0)
        seekToFrame_backend(0);
    if (memory)
        m_loopLength.store(m_info.frameCount, std::memory_order_relaxed);
    m_endFrame.store(m_info.frameCount, std::memory_order_relaxed);
    m_attached.store(true, std::memory_order_release);
    return MAUX_OK;
}

void AudioDataSource::detach()
{
    m_attached.store(false, std::memory_order_release);
    // A restock in flight still writes the rings.
    while (m_jobPending.load(std::memory_order_acquire) != 0)
        waitBriefly();
    m_resampler.reset();
    m_inter.reset();
    m_interStorage.reset();
    m_stock.reset();
    m_stockStorage.reset();
    if (m_file)
        m_file->close();
    m_file.reset();
    m_readAhead.reset();
    m_aheadCapacity = 0;
    m_aheadStart = 0;
    m_aheadLength = 0;
    m_memData = nullptr;
    m_dataSize = 0;
    m_rawPos = 0;
    m_resampled = false;
    m_refillThreshold = 0;
    m_playHead.store(0);
    m_decodePos.store(0);
    m_endFrame.store(0);
    m_seekTarget.store(0);
    m_seekRequested.store(0);
    m_loopBegin.store(0);
    m_loopLength.store(0);
    m_loopLeftOutput.store(0);
    m_loopLeftDecode = 0;
    m_loopMode.store(false);
}

bool AudioDataSource::takeJob()
{
    u32 expected = 0;
    return m_jobPending.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

u32 AudioDataSource::toOutputFrames(u32 resourceFrames) const
{
    // The first output frame at or after the resource frame, in the resampler's own integers: a
    // frame rounded through a ratio in floating point lands one short when read back.
    if (!m_resampler)
        return resourceFrames;
    const u64 num = m_resampler->stepNumerator;
    const u64 den = m_resampler->denominator;
    const u64 frames = (static_cast<u64>(resourceFrames) * den + num - 1) / num;
    return static_cast<u32>(std::min<u64>(frames, 0xFFFFFFFFull));
}

u32 AudioDataSource::toResourceFrames(u32 outputFrames) const
{
    if (!m_resampler)
        return outputFrames;
    const u64 frames = static_cast<u64>(outputFrames) * m_resampler->stepNumerator / m_resampler->denominator;
    return static_cast<u32>(std::min<u64>(frames, 0xFFFFFFFFull));
}

u32 AudioDataSource::getPlayheadPosDecoded() const
{
    return toResourceFrames(m_playHead.load(std::memory_order_relaxed));
}

const void* AudioDataSource::getDecoded(u32 wanted, u32& available)
{
    available = 0;
    if (!m_attached.load(std::memory_order_acquire))
        return nullptr;
    const u32 bpf = m_info.bytesPerFrame;

    if (m_seekRequested.exchange(0, std::memory_order_acq_rel) != 0)
    {
        // Never while a job writes the stock: the request waits for a later call.
        if (takeJob())
        {
            const u32 target = m_seekTarget.load(std::memory_order_acquire);
            resetRings();
            if (seekToFrame_backend(target) == MAUX_OK)
            {
                Mutex::Auto lock(m_mutex);
                m_playHead.store(toOutputFrames(target));
                m_decodePos.exchange(target);
                updateLoopCounters();
            }
            releaseJob();
        }
        else
        {
            m_seekRequested.store(1, std::memory_order_release);
        }
    }

    const u8* frames = nullptr;
    if (m_stock)
    {
        serviceStockBuffer();
        u32 bytes = 0;
        frames = reinterpret_cast<const u8*>(m_stock->lockRead(bytes));
        available = frames ? bytes / bpf : 0;
    }
    else
    {
        const u32 head = getPlayheadPosDecoded();
        if (head >= m_endFrame.load(std::memory_order_acquire) || seekToFrame_backend(head) != MAUX_OK)
            return nullptr;
        m_decodePos.exchange(head);
        frames = static_cast<const u8*>(getDecoded_backend(wanted, available));
    }
    if (m_loopMode.load(std::memory_order_relaxed))
        available = std::min(available, m_loopLeftOutput.load(std::memory_order_relaxed));
    if (available == 0)
        return nullptr;
    return frames;
}

void AudioDataSource::releaseDecoded(u32 frames)
{
    if (!m_attached.load(std::memory_order_acquire))
        return;
    if (m_stock)
        m_stock->unlockRead(frames * m_info.bytesPerFrame);
    else
        releaseDecoded_backend(frames);
    if (frames == 0)
        return;
    m_playHead.fetch_add(frames);
    if (!m_loopMode.load(std::memory_order_relaxed))
        return;
    Mutex::Auto lock(m_mutex);
    u32 left = m_loopLeftOutput.load(std::memory_order_relaxed);
    left = left > frames ? left - frames : 0;
    if (left == 0)
    {
        const u32 begin = toOutputFrames(m_loopBegin.load(std::memory_order_relaxed));
        const u32 end = toOutputFrames(loopEnd());
        m_playHead.store(begin);
        left = end > begin ? end - begin : 0;
    }
    m_loopLeftOutput.store(left, std::memory_order_relaxed);
}

u32 AudioDataSource::getFlowStatus() const
{
    if (!m_stock)
    {
        // Without a stock nothing else tells the voice that a sound decoded at load has ended.
        if (m_attached.load(std::memory_order_acquire) && !m_loopMode.load(std::memory_order_relaxed) &&
            getPlayheadPosDecoded() >= m_endFrame.load(std::memory_order_acquire))
            return MAUX_END_OF_DATA;
        return MAUX_OK;
    }
    // A restock in flight may have reached the end of the file without committing its frames
    // yet: only once it is over does an empty stock mean the end.
    const bool restocking = m_jobPending.load(std::memory_order_acquire) != 0;
    if (m_stock->getUsed() > 0)
        return MAUX_OK;
    if (restocking ||
        m_decodePos.load(std::memory_order_relaxed) < m_endFrame.load(std::memory_order_acquire))
        return MAUX_STARVED;
    if (m_inter && m_inter->getUsed() > 0)
        return MAUX_END_IN_FLIGHT;
    return MAUX_END_OF_DATA;
}

void AudioDataSource::serviceStockBuffer()
{
    if (!m_stock || !m_attached.load(std::memory_order_acquire))
        return;
    if (m_stock->getUsed() > m_refillThreshold)
        return;
    if (m_decodePos.load(std::memory_order_relaxed) >= m_endFrame.load(std::memory_order_acquire) &&
        !(m_inter && m_inter->getUsed() > 0))
        return;
    if (!takeJob())
        return;
    // A request that finds no free slot gives the flag back, so that a later block may post again
    // and a detach does not wait for a job that will never run.
    if (!m_services || !m_services->postJob(false, AUDJOBTYPE_RESTOCK, this))
        releaseJob();
}

void AudioDataSource::requestSeekLocked(u32 frame)
{
    m_playHead.store(toOutputFrames(frame));
    m_seekTarget.store(frame, std::memory_order_release);
    m_seekRequested.store(1, std::memory_order_release);
}

u32 AudioDataSource::seekToFrame(u32 frame)
{
    if (frame >= m_info.frameCount)
        return MAUX_OUT_OF_RANGE;
    Mutex::Auto lock(m_mutex);
    requestSeekLocked(frame);
    return MAUX_OK;
}

u32 AudioDataSource::setStartFrame(u32 frame)
{
    if (frame > m_info.frameCount)
        return MAUX_OUT_OF_RANGE;
    if (frame < m_info.frameCount)
    {
        const u32 result = seekToFrame_backend(frame);
        if (result != MAUX_OK)
            return result;
    }
    Mutex::Auto lock(m_mutex);
    m_playHead.store(toOutputFrames(frame));
    m_decodePos.store(frame);
    updateLoopCounters();
    return MAUX_OK;
}

void AudioDataSource::updateLoopCounters()
{
    const u32 end = loopEnd();
    const u32 endOut = toOutputFrames(end);
    const u32 head = m_playHead.load();
    m_loopLeftOutput.store(endOut > head ? endOut - head : 0, std::memory_order_relaxed);
    const u32 decoded = m_decodePos.load();
    m_loopLeftDecode = end > decoded ? end - decoded : 0;
}

void AudioDataSource::checkLoopAfterChange()
{
    if (!m_loopMode.load(std::memory_order_relaxed) || m_loopLength.load(std::memory_order_relaxed) == 0)
        return;
    const u32 end = loopEnd();
    if (getPlayheadPosDecoded() >= end)
    {
        // Already past the loop: the loop takes over from its beginning.
        requestSeekLocked(m_loopBegin.load(std::memory_order_relaxed));
    }
    else if (m_stock && m_decodePos.load() > end)
    {
        // The stock already holds frames past the loop end (a preroll, or a restock ahead of the
        // play head): decode again from the play head so that the loop wraps without a gap.
        requestSeekLocked(getPlayheadPosDecoded());
    }
}

void AudioDataSource::setLoopMode(bool loop)
{
    Mutex::Auto lock(m_mutex);
    m_loopMode.store(loop, std::memory_order_relaxed);
    if (!loop)
        return;
    const u32 begin = m_loopBegin.load(std::memory_order_relaxed);
    if (m_loopLength.load(std::memory_order_relaxed) == 0 && begin < m_info.frameCount)
        m_loopLength.store(m_info.frameCount - begin, std::memory_order_relaxed);
    updateLoopCounters();
    checkLoopAfterChange();
}

u32 AudioDataSource::setLoopPoints(u32 begin, u32 length)
{
    const u32 count = m_info.frameCount;
    if (begin >= count || length > count - begin)
        return MAUX_OUT_OF_RANGE;
    if (length == 0)
        length = count - begin;
    Mutex::Auto lock(m_mutex);
    m_loopBegin.store(begin, std::memory_order_relaxed);
    m_loopLength.store(length, std::memory_order_relaxed);
    updateLoopCounters();
    checkLoopAfterChange();
    return MAUX_OK;
}

bool AudioDataSource::hasPendingSeek() const
{
    return m_seekRequested.load(std::memory_order_acquire) != 0;
}

u32 AudioDataSource::preroll(bool direct)
{
    if (!m_stock || !m_attached.load(std::memory_order_acquire))
        return MAUX_OK;
    if (!takeJob())
        return MAUX_OK;
    // The voice is stopped, so no block reads the stock: a pending seek is carried out here and
    // the preroll starts from its target.
    if (m_seekRequested.exchange(0, std::memory_order_acq_rel) != 0)
    {
        const u32 target = m_seekTarget.load(std::memory_order_acquire);
        if (seekToFrame_backend(target) == MAUX_OK)
        {
            Mutex::Auto lock(m_mutex);
            m_playHead.store(toOutputFrames(target));
            m_decodePos.exchange(target);
        }
    }
    if (!direct)
    {
        if (!m_services || !m_services->postJob(true, AUDJOBTYPE_PREROLL, this))
            releaseJob();
        return MAUX_OK;
    }
    return restock(true, true);
}

int AudioDataSource::handleJobRequest(u32 type)
{
    if (type == AUDJOBTYPE_PREROLL)
        return static_cast<int>(restock(true, true));
    if (type == AUDJOBTYPE_RESTOCK)
        return static_cast<int>(restock(false, false));
    return -1;
}

void AudioDataSource::resetRings()
{
    if (m_stock)
        m_stock->reset();
    if (m_inter)
        m_inter->reset();
    if (m_resampler)
    {
        // Frames from before a seek or a preroll must not be blended into those after it.
        ResamplerState& state = *m_resampler;
        state.posNumerator = -static_cast<i64>(state.denominator);
        for (f32& prev : state.prev)
            prev = 0.0f;
    }
}

void AudioDataSource::prepareRestock()
{
    seekToFrame_backend(m_decodePos.load());
    resetRings();
    Mutex::Auto lock(m_mutex);
    updateLoopCounters();
}

u32 AudioDataSource::restock(bool preroll, bool force)
{
    u32 result = MAUX_OK;
    if (m_stock && m_attached.load(std::memory_order_acquire))
    {
        if (preroll)
            prepareRestock();
        u32 produced = 0;
        result = m_resampled ? restockResampled(force, produced) : restockOneToOne(force, produced);
        // A stock the voice drains to its refill mark while this restock runs, or just after,
        // would have the render thread post the next restock at its next look; running that one
        // here spares the worker a sleep and a wake-up and the render thread a post between the
        // two. Not past a seek (the render thread carries it out once this job is over), a job of
        // another source waiting in the queue, or a restock that fitted nothing.
        while (!preroll && result == MAUX_OK && produced > 0 && awaitNextRestock())
            result = m_resampled ? restockResampled(false, produced) : restockOneToOne(false, produced);
    }
    releaseJob();
    return result;
}

bool AudioDataSource::awaitNextRestock()
{
    if (!m_services)
        return false;
    const bool wait = !m_services->getImmediateJobs();
    const auto deadline = std::chrono::steady_clock::now() + NEXT_RESTOCK_WAIT;
    for (;;)
    {
        if (!m_attached.load(std::memory_order_acquire) ||
            m_seekRequested.load(std::memory_order_acquire) != 0)
            return false;
        if (m_decodePos.load(std::memory_order_relaxed) >= m_endFrame.load(std::memory_order_acquire) &&
            !(m_inter && m_inter->getUsed() > 0))
            return false;
        if (!m_services->isQueueIdle())
            return false;
        if (m_stock->getUsed() <= m_refillThreshold)
            return true;
        if (!wait)
            return false;
        // The next piece of the file is read meanwhile, so that the next restock only copies.
        fillReadAhead();
        for (u32 i = 0; i < SPIN_CHECKS_PER_CLOCK_READ; ++i)
            cpuRelax();
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

u32 AudioDataSource::restockOneToOne(bool force, u32& produced)
{
    produced = 0;
    const u32 bpf = m_info.bytesPerFrame;
    const u32 chunk = std::max<u32>(1, getOptimalOutputBufferSize() / bpf);
    u32 result = MAUX_OK;
    if (!m_loopMode.load(std::memory_order_relaxed))
    {
        // At most two spans (the ring may wrap) and five optimal chunks per job.
        u32 budget = force ? 0xFFFFFFFFu : 5 * chunk;
        for (u32 round = 0; round < 2 && budget > 0; ++round)
        {
            u32 bytes = 0;
            u8* span = reinterpret_cast<u8*>(m_stock->lockWrite(bytes));
            const u32 frames = span ? std::min(bytes / bpf, budget) : 0;
            if (frames == 0)
                break;
            u32 decoded = 0;
            result = decodeTo(frames, span, decoded);
            m_stock->unlockWrite(decoded * bpf);
            m_decodePos.fetch_add(decoded);
            if (result == MAUX_END_OF_DATA)
                noteStreamEnd();
            produced += decoded;
            budget -= decoded;
            if (result != MAUX_OK || decoded < frames)
                break;
        }
        return result;
    }
    u32 bytes = 0;
    u8* span = reinterpret_cast<u8*>(m_stock->lockWrite(bytes));
    u32 frames = span ? bytes / bpf : 0;
    if (!force)
        frames = std::min(frames, chunk);
    if (frames == 0)
        return MAUX_OK;
    u32 decoded = 0;
    result = decodeSpan(frames, span, decoded);
    m_stock->unlockWrite(decoded * bpf);
    produced = decoded;
    return result;
}

u32 AudioDataSource::decodeSpan(u32 frames, u8* out, u32& decoded)
{
    const u32 bpf = m_info.bytesPerFrame;
    decoded = 0;
    if (!m_loopMode.load(std::memory_order_relaxed) || m_loopLength.load(std::memory_order_relaxed) == 0)
    {
        const u32 result = decodeTo(frames, out, decoded);
        m_decodePos.fetch_add(decoded);
        if (result == MAUX_END_OF_DATA)
            noteStreamEnd();
        return result;
    }
    u32 result = MAUX_OK;
    while (decoded < frames)
    {
        u32 left;
        {
            Mutex::Auto lock(m_mutex);
            left = m_loopLeftDecode;
        }
        if (left == 0)
        {
            // At the loop end (a preroll or seek that stopped exactly there): wrap first.
            result = wrapDecoder();
            if (result != MAUX_OK)
                break;
            continue;
        }
        const u32 piece = std::min(frames - decoded, left);
        u32 got = 0;
        result = decodeTo(piece, out + static_cast<size_t>(decoded) * bpf, got);
        {
            Mutex::Auto lock(m_mutex);
            m_loopLeftDecode -= std::min(got, m_loopLeftDecode);
            m_decodePos.fetch_add(got);
            left = m_loopLeftDecode;
        }
        if (result == MAUX_END_OF_DATA && left > 0)
        {
            // The stream ran out before the loop end: the loop ends there and wraps now.
            noteStreamEnd();
            Mutex::Auto lock(m_mutex);
            left = m_loopLeftDecode;
        }
        decoded += got;
        if (left == 0)
        {
            const u32 wrapped = wrapDecoder();
            if (wrapped != MAUX_OK)
            {
                result = wrapped;
                break;
            }
            if (result == MAUX_END_OF_DATA)
                result = MAUX_OK;
        }
        if (result == MAUX_DECODE_ERROR || got == 0)
            break;
    }
    return result;
}

void AudioDataSource::noteStreamEnd()
{
    Mutex::Auto lock(m_mutex);
    const u32 end = m_decodePos.load();
    if (end < m_endFrame.load(std::memory_order_relaxed))
        m_endFrame.store(end, std::memory_order_release);
    const u32 begin = m_loopBegin.load(std::memory_order_relaxed);
    if (loopEnd() > end && end > begin)
    {
        m_loopLength.store(end - begin, std::memory_order_relaxed);
        updateLoopCounters();
    }
}

u32 AudioDataSource::wrapDecoder()
{
    const u32 begin = m_loopBegin.load(std::memory_order_relaxed);
    const u32 result = seekToFrame_backend(begin);
    if (result != MAUX_OK)
        return result;
    Mutex::Auto lock(m_mutex);
    m_decodePos.exchange(begin);
    m_loopLeftDecode = m_loopLength.load(std::memory_order_relaxed);
    return MAUX_OK;
}

u32 AudioDataSource::restockResampled(bool force, u32& produced)
{
    const u32 bpf = m_info.bytesPerFrame;
    const u32 chunk = std::max<u32>(1, getOptimalOutputBufferSize() / bpf);
    u32 outBytes = 0;
    u8* out = reinterpret_cast<u8*>(m_stock->lockWrite(outBytes));
    u32 room = out ? outBytes / bpf : 0;
    if (!force)
        room = std::min(room, std::max<u32>(1, static_cast<u32>(static_cast<f64>(chunk) / m_info.rateRatio)));
    produced = 0;
    u32 result = MAUX_OK;
    while (m_attached.load(std::memory_order_acquire) && produced < room)
    {
        u32 inBytes = 0;
        u8* in = reinterpret_cast<u8*>(m_inter->lockWrite(inBytes));
        if (in && inBytes >= bpf)
        {
            u32 decoded = 0;
            result = decodeSpan(inBytes / bpf, in, decoded);
            m_inter->unlockWrite(decoded * bpf);
        }
        u32 srcBytes = 0;
        const u8* src = reinterpret_cast<const u8*>(m_inter->lockRead(srcBytes));
        const u32 available = src ? srcBytes / bpf : 0;
        if (available == 0)
            break;
        u32 consumed = 0;
        const u32 made = resample(reinterpret_cast<const i16*>(src), available,
                                  reinterpret_cast<i16*>(out + static_cast<size_t>(produced) * bpf),
                                  room - produced, consumed);
        m_inter->unlockRead(consumed * bpf);
        produced += made;
        if (made == 0 && consumed == 0)
            break;
    }
    m_stock->unlockWrite(produced * bpf);
    return result;
}

u32 AudioDataSource::resample(const i16* src, u32 available, i16* out, u32 room, u32& consumed)
{
    ResamplerState& state = *m_resampler;
    const u32 channels = m_info.channels;
    const i64 den = state.denominator;
    const f32 denF = static_cast<f32>(den);
    i64 pos = state.posNumerator;
    u32 made = 0;
    // Between the previous call's last frame (position -1) and this call's first.
    while (pos < 0 && made < room)
    {
        // The same weights as between two frames of one call: a join is bit for bit the same.
        const f32 f = static_cast<f32>(pos + den) / denF;
        for (u32 c = 0; c < channels; ++c)
            out[made * channels + c] = static_cast<i16>(state.prev[c] * (1.0f - f) + src[c] * f);
        pos += state.stepNumerator;
        ++made;
    }
    if (made < room && pos >= 0)
    {
        // Whole frames and the fraction apart: no division per frame.
        const i64 stepWhole = state.stepNumerator / den;
        const i64 stepFraction = state.stepNumerator % den;
        const i64 lastFrame = static_cast<i64>(available) - 1;
        Interpolation run{.whole = pos / den, .fraction = pos % den};
        switch (channels)
        {
        case 1:
            made =
                interpolate<1>(src, channels, out, made, room, run, stepWhole, stepFraction, den, lastFrame);
            break;
        case 2:
            made =
                interpolate<2>(src, channels, out, made, room, run, stepWhole, stepFraction, den, lastFrame);
            break;
        case 4:
            made =
                interpolate<4>(src, channels, out, made, room, run, stepWhole, stepFraction, den, lastFrame);
            break;
        default:
            made =
                interpolate<0>(src, channels, out, made, room, run, stepWhole, stepFraction, den, lastFrame);
            break;
        }
        pos = run.whole * den + run.fraction;
    }
    // A call that stopped before position 0 consumed nothing and keeps its previous frame.
    consumed = pos < 0 ? 0 : static_cast<u32>(std::min<i64>(pos / den + 1, available));
    if (consumed > 0)
    {
        const u32 i = static_cast<u32>(std::min<i64>(pos / den, available - 1));
        for (u32 c = 0; c < channels; ++c)
            state.prev[c] = src[static_cast<size_t>(i) * channels + c];
        pos -= static_cast<i64>(consumed) * den;
    }
    state.posNumerator = pos;
    return made;
}

bool AudioDataSource::seekRaw(u32 pos)
{
    if (pos == m_rawPos)
        return true;
    if (m_file)
    {
        // Within the bytes read ahead the file stays where it is.
        if (pos >= m_aheadStart && pos - m_aheadStart <= m_aheadLength)
        {
            m_rawPos = pos;
            return true;
        }
        if (pos > 0x7FFFFFFFu || !m_file->seek(static_cast<i32>(pos), FileSystem::ORIGIN_START))
            return false;
        m_aheadStart = pos;
        m_aheadLength = 0;
    }
    else if (pos > m_dataSize)
    {
        return false;
    }
    m_rawPos = pos;
    return true;
}

bool AudioDataSource::seekRelativeRaw(i64 delta)
{
    const i64 target = static_cast<i64>(m_rawPos) + delta;
    if (target < 0 || target > 0xFFFFFFFFll)
        return false;
    return seekRaw(static_cast<u32>(target));
}

u32 AudioDataSource::readRaw(void* out, u32 bytes)
{
    u32 read = 0;
    if (m_file)
    {
        return readFile(static_cast<u8*>(out), bytes);
    }
    else if (m_memData && m_rawPos < m_dataSize)
    {
        read = std::min(bytes, m_dataSize - m_rawPos);
        std::memcpy(out, m_memData + m_rawPos, read);
    }
    m_rawPos += read;
    return read;
}

void AudioDataSource::fillReadAhead()
{
    if (!m_file || !m_readAhead || m_rawPos != m_aheadStart + m_aheadLength)
        return;
    m_aheadStart = m_rawPos;
    m_aheadLength = m_file->read(m_readAhead.get(), 1, m_aheadCapacity);
}

u32 AudioDataSource::readFile(u8* out, u32 bytes)
{
    // The file stands at the end of the bytes read ahead; m_rawPos lies within them.
    u32 done = 0;
    while (done < bytes)
    {
        const u32 aheadEnd = m_aheadStart + m_aheadLength;
        if (m_rawPos < aheadEnd)
        {
            const u32 take = std::min(bytes - done, aheadEnd - m_rawPos);
            std::memcpy(out + done, m_readAhead.get() + (m_rawPos - m_aheadStart), take);
            done += take;
            m_rawPos += take;
            continue;
        }
        const u32 left = bytes - done;
        if (left >= m_aheadCapacity)
        {
            // As much as the buffer holds or more: straight into the caller's memory.
            const u32 got = m_file->read(out + done, 1, left);
            done += got;
            m_rawPos += got;
            m_aheadStart = m_rawPos;
            m_aheadLength = 0;
            break;
        }
        m_aheadStart = m_rawPos;
        m_aheadLength = m_file->read(m_readAhead.get(), 1, m_aheadCapacity);
        if (m_aheadLength == 0)
            break;
    }
    return done;
}

const u8* AudioDataSource::getDataRaw(u32& bytesLeft) const
{
    if (m_file || !m_memData || m_rawPos > m_dataSize)
    {
        bytesLeft = 0;
        return nullptr;
    }
    bytesLeft = m_dataSize - m_rawPos;
    return m_memData + m_rawPos;
}
} // namespace ZORBEL
