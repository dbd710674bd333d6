/*
 * Plays the video stream of a movie file with libavformat and libavcodec. Open opens the file,
 * picks its best video stream and makes a decoder; Play seeks to the range start and starts a
 * thread running ReadSampleBuffers, which reads packets, decodes them, converts each frame in the
 * time range to NV12 and adds it to m_queue. The caller then calls Update with its own clock to
 * take the frame due and upload it through the texture cache, and BindMappedTextures to draw it.
 * m_status, the queue's stop flag and m_readerMutex coordinate the two threads; Stop ends the
 * thread before the decoder is freed.
 */
#include "video/VideoPlayer.h"

#include "core/Log.h"
#include "core/Mutex.h"
#include "core/String.h"
#include "core/Thread.h"
#include "video/MappedYUVTexture.h"
#include "video/VideoFrameQueue.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ZORBEL;

namespace
{
constexpr int DECODER_THREADS = 1;
constexpr u32 ERROR_TEXT_SIZE = AV_ERROR_MAX_STRING_SIZE;

String errorText(int code)
{
    char text[ERROR_TEXT_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return String(text);
}

// Each deleter lets a unique_ptr free its libav object with the matching function; those functions
// take a pointer to the pointer, so each passes its parameter's copy.
struct FormatDeleter
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerDeleter
{
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
} // namespace

bool VideoImage::allocate(u32 frameWidth, u32 frameHeight)
{
    width = frameWidth;
    height = frameHeight;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    // Two bytes per U, V pair: a 5 x 3 frame needs 15 luma bytes and 3 x 2 x 2 = 12 chroma bytes.
    const size_t chromaBytes = static_cast<size_t>(getChromaWidth()) * getChromaHeight() * 2;
    luma.reset(new (std::nothrow) u8[lumaBytes]);
    chroma.reset(new (std::nothrow) u8[chromaBytes]);
    if (!luma || !chroma)
    {
        luma.reset();
        chroma.reset();
        return false;
    }
    return true;
}

// The state of reading one movie: which stream, the time range Play set and how far it got.
enum EReaderStatus : u32
{
    READER_STATUS_UNKNOWN = 0,
    READER_STATUS_READING = 1,
    READER_STATUS_COMPLETED = 2,
    READER_STATUS_FAILED = 3,
    READER_STATUS_CANCELLED = 4,
};

class VideoPlayer::VideoPlayerImpl : public NonCopyable
{
public:
    VideoPlayerImpl() = default;
    ~VideoPlayerImpl() { Close(); }

    bool Open(const char* path);
    void Close();
    bool Play(float start, float duration, bool looping);
    bool Stop();
    // A pause start of 0 tells Update to record the time of its next call as the pause start; a
    // second Pause changes nothing.
    void Pause()
    {
        if (!m_paused)
        {
            m_paused = true;
            m_pauseTime = 0.0f;
        }
    }
    // Only clears the flag; Update moves the clock origin by the length of the pause at its next
    // call.
    void Resume() { m_paused = false; }
    // A movie read to its end still plays the frames that wait in the queue, so that its last
    // frames are shown and not dropped with the reader's end.
    bool IsPlaying() const
    {
        const u32 status = m_status.load();
        return m_hasReader && (status == READER_STATUS_READING ||
                               (status == READER_STATUS_COMPLETED && m_queue.getCount() > 0));
    }
    bool IsPaused() const { return m_paused; }
    bool Update(float now);
    bool WaitForFrame(u32 milliseconds);
    bool BindMappedTextures() { return m_texture && m_texture->Bind(); }

    float getPlaybackTime(float now) const { return now - m_clockOrigin; }
    const MappedYUVTexture* getTexture() const { return m_texture.get(); }
    VideoFrameQueue& getQueue() { return m_queue; }
    const VideoFrameQueue& getQueue() const { return m_queue; }
    u32 getQueuedTotal() const { return m_queuedTotal.load(); }

private:
    bool createReader();
    bool createSession();
    void releaseReader();
    void ReadSampleBuffers();
    // Seeks the asset back to the range's start for the next pass.
    bool rewind();
    // Hands every frame the decoder has ready to the queue; false when reading must end.
    bool receiveFrames();
    bool convert(const AVFrame& frame, VideoImage* image);

    // The asset and its reader.
    std::unique_ptr<AVFormatContext, FormatDeleter> m_asset;
    String m_path;
    bool m_hasReader = false;
    int m_stream = -1;
    double m_timeBase = 0.0;
    // Seconds per frame from the guessed frame rate, used when a frame carries no duration; 0 when
    // no rate is known.
    double m_fallbackDuration = 0.0;
    // The time range in stream seconds; frames outside it are decoded but not queued.
    double m_rangeStart = 0.0;
    double m_rangeEnd = 0.0;
    // Written by both threads; Stop and each end of a pass change it only while holding
    // m_readerMutex.
    std::atomic<u32> m_status{READER_STATUS_UNKNOWN};
    float m_startTime = 0.0f;
    float m_duration = 0.0f;
    // The shown frame, its textures and the decoder.
    std::unique_ptr<MappedYUVTexture> m_texture;
    std::unique_ptr<YUVTextureCache> m_cache;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_session;
    bool m_sessionValid = false;
    // The caller's time at which movie time 0 falls (0 = not yet set), and when a pause began.
    float m_clockOrigin = 0.0f;
    float m_pauseTime = 0.0f;
    VideoFrameQueue m_queue;
    // Around reading and cancelling.
    Mutex m_readerMutex;
    // Used on the reading thread only.
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<SwsContext, ScalerDeleter> m_scaler;
    std::atomic<u32> m_queuedTotal{0};
    std::unique_ptr<Thread> m_thread;
    bool m_looping = false;
    bool m_paused = false;
};

bool VideoPlayer::VideoPlayerImpl::Open(const char* path)
{
    // A running reading thread uses the asset, so it is stopped before the asset is replaced.
    if (m_thread)
        Stop();
    releaseReader();
    m_asset.reset();
    m_path = path ? path : "";
    // A file URL: the path is a file name whatever it looks like, and only the file protocol may
    // open it, so an address never reaches the network.
    const std::string url = std::string("file:") + m_path.c_str();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
    {
        Log::error("ERROR: failed to load %s", m_path.c_str());
        return false;
    }
    m_asset.reset(context);
    // Probes the streams so that codec parameters and the frame rate guess are filled in for
    // createReader and createSession.
    if (avformat_find_stream_info(context, nullptr) < 0)
    {
        Log::error("ERROR: video is not readable: %s", m_path.c_str());
        m_asset.reset();
        return false;
    }
    if (!createReader())
    {
        Log::error("ERROR: failed to create an asset reader for %s", m_path.c_str());
        m_asset.reset();
        return false;
    }
    // The texture and its cache are made once and kept across later Opens.
    if (!m_texture)
        m_texture = std::make_unique<MappedYUVTexture>();
    if (!m_cache)
        m_cache = std::make_unique<YUVTextureCache>();
    // Each movie gets a decoder for its own stream.
    if (!createSession())
    {
        releaseReader();
        m_asset.reset();
        return false;
    }
    return true;
}

bool VideoPlayer::VideoPlayerImpl::createReader()
{
    const int stream = av_find_best_stream(m_asset.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
    {
        Log::error("ERROR: can't add video track output");
        return false;
    }
    const AVStream* const video = m_asset->streams[stream];
    m_stream = stream;
    m_timeBase = av_q2d(video->time_base);
    const AVRational rate = av_guess_frame_rate(m_asset.get(), const_cast<AVStream*>(video), nullptr);
    // A guessed rate of 30000/1001 gives 1001/30000, about 0.0334 s per frame.
    m_fallbackDuration = (rate.num > 0 && rate.den > 0) ? av_q2d(av_inv_q(rate)) : 0.0;
    m_hasReader = true;
    m_status = READER_STATUS_UNKNOWN;
    return true;
}

void VideoPlayer::VideoPlayerImpl::releaseReader()
{
    m_hasReader = false;
    m_stream = -1;
    m_status = READER_STATUS_UNKNOWN;
}

bool VideoPlayer::VideoPlayerImpl::createSession()
{
    // The old decoder goes first, so any failure below leaves no decoder and m_sessionValid false.
    m_session.reset();
    m_sessionValid = false;
    const AVCodecParameters* const parameters = m_asset->streams[m_stream]->codecpar;
    const AVCodec* const codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
    {
        Log::error("ERROR: failed to create decompression session (error: %d)", AVERROR_DECODER_NOT_FOUND);
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> session(avcodec_alloc_context3(codec));
    if (!session)
    {
        Log::error("ERROR: failed to create decompression session (error: %d)", AVERROR(ENOMEM));
        return false;
    }
    int result = avcodec_parameters_to_context(session.get(), parameters);
    if (result >= 0)
    {
        // One decoding thread: the reading thread itself. libavcodec's frame threads hand buffers
        // between threads in ways the thread checker cannot follow in an uninstrumented library.
        session->thread_count = DECODER_THREADS;
        session->pkt_timebase = m_asset->streams[m_stream]->time_base;
        result = avcodec_open2(session.get(), codec, nullptr);
    }
    if (result < 0)
    {
        Log::error("ERROR: failed to create decompression session (error: %d)", result);
        return false;
    }
    m_session = std::move(session);
    m_sessionValid = true;
    return true;
}

bool VideoPlayer::VideoPlayerImpl::Play(float start, float duration, bool looping)
{
    if (!m_asset)
    {
        Log::error("ERROR: no asset to play");
        return false;
    }
    if (!m_hasReader && !createReader())
    {
        Log::error("ERROR: failed to create an asset reader");
        return false;
    }
    // A pass already reading is left as it is, and the new start, duration and looping are not
    // applied.
    if (m_status.load() == READER_STATUS_READING)
        return true;
    // A finished reading task is joined before another starts.
    m_thread.reset();
    // Stop invalidated the decoder: make it again, as Open does.
    if (!m_sessionValid && !createSession())
        return false;
    // What is left of an earlier pass would stand before the new one's frames.
    m_queue.clear();
    m_queue.clearStop();
    m_startTime = start;
    m_duration = duration;
    m_rangeStart = start > 0.0f ? static_cast<double>(start) + 1.0 : static_cast<double>(start);
    // A duration of 0 leaves the range without end; otherwise the end lies duration seconds after
    // the range start.
    m_rangeEnd = duration == 0.0f ? std::numeric_limits<double>::infinity() : m_rangeStart + duration;
    // An origin of 0 makes the first Update set the clock so that movie time starts at start.
    m_clockOrigin = 0.0f;
    m_pauseTime = 0.0f;
    m_looping = looping;
    m_paused = false;
    if (!m_packet)
        m_packet.reset(av_packet_alloc());
    if (!m_frame)
        m_frame.reset(av_frame_alloc());
    // The seek happens before the thread starts, so the first pass begins at the range start.
    if (!m_packet || !m_frame || !rewind())
        return false;
    m_queuedTotal = 0;
    m_status = READER_STATUS_READING;
    m_thread = std::make_unique<Thread>(this, &VideoPlayerImpl::ReadSampleBuffers, String("VideoPlayer"));
    if (!m_thread->start())
    {
        m_thread.reset();
        m_status = READER_STATUS_FAILED;
        return false;
    }
    return true;
}

bool VideoPlayer::VideoPlayerImpl::rewind()
{
    const double rangeStart = m_rangeStart;
    // Stream ticks for the range start: 3.0 s with a time base of 1/90000 is 270000. The backward
    // flag seeks to a key frame at or before it, and receiveFrames drops what decodes before the
    // range.
    const i64 target = m_timeBase > 0.0 ? static_cast<i64>(rangeStart / m_timeBase) : 0;
    // A failed seek of a movie that cannot seek reads on from where it is.
    (void)av_seek_frame(m_asset.get(), m_stream, target, AVSEEK_FLAG_BACKWARD);
    // Drops frames the decoder held from before the seek and ends a drain begun at the end of the
    // file, so packets are taken again.
    avcodec_flush_buffers(m_session.get());
    return true;
}

void VideoPlayer::VideoPlayerImpl::ReadSampleBuffers()
{
    // Ends on a stop, on Stop's cancel, on a read error and when a non-looping pass completes.
    while (!m_queue.isStopRequested() && m_status.load() == READER_STATUS_READING)
    {
        int result = 0;
        {
            Mutex::Auto lock(m_readerMutex);
            if (m_status.load() != READER_STATUS_READING)
                break;
            result = av_read_frame(m_asset.get(), m_packet.get());
        }
        if (result >= 0)
        {
            const bool video = m_packet->stream_index == m_stream;
            // The packet's time and flags are kept only for the error message, since the packet is
            // unreferenced before it.
            const double time =
                m_packet->pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(m_packet->pts) * m_timeBase;
            const int sent = video ? avcodec_send_packet(m_session.get(), m_packet.get()) : 0;
            const u32 flags = static_cast<u32>(m_packet->flags);
            av_packet_unref(m_packet.get());
            // Any send error but EAGAIN is logged and reading goes on; otherwise each video packet
            // is followed by taking every frame the decoder has ready.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                Log::error("ERROR: decompresssing frame at time: %.3f error: %d infoFlags: %u", time, sent,
                           flags);
            else if (video)
                (void)receiveFrames();
            continue;
        }
        if (result != AVERROR_EOF)
        {
            Log::error("ERROR: failed to read sample buffer: %s", errorText(result).c_str());
            m_status = READER_STATUS_FAILED;
            break;
        }
        // The end of the file: what the decoder still holds, then the next pass or the end.
        avcodec_send_packet(m_session.get(), nullptr);
        (void)receiveFrames();
        if (m_queue.isStopRequested())
            break;
        // Under the lock, so a completed status cannot overwrite Stop's cancel and a rewind cannot
        // run while Stop changes the status.
        Mutex::Auto lock(m_readerMutex);
        if (m_status.load() != READER_STATUS_READING)
            break;
        if (m_looping)
            rewind();
        else
            m_status = READER_STATUS_COMPLETED;
    }
}

bool VideoPlayer::VideoPlayerImpl::receiveFrames()
{
    while (true)
    {
        const int received = avcodec_receive_frame(m_session.get(), m_frame.get());
        // EAGAIN means the decoder needs more packets, EOF that a drain is done; both let reading
        // go on.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
        {
            Log::error("ERROR: decompresssing frame at time: %.3f error: %d infoFlags: %u", -1.0, received,
                       0u);
            return true;
        }
        const i64 stamp = m_frame->best_effort_timestamp;
        // A frame without a timestamp gets time -1, which makes it invalid and dropped.
        const double time = stamp == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(stamp) * m_timeBase;
        double length = static_cast<double>(m_frame->pkt_duration) * m_timeBase;
        if (!(length > 0.0))
            length = m_fallbackDuration;
        // A frame counts from the range start once its midpoint is past it: for a range start of
        // 3.0 and a length of 0.04, a frame at 2.98 (midpoint 3.00) is dropped and one at 2.99 is
        // queued.
        const bool valid = time >= 0.0 && length > 0.0;
        // Frames decoded only to reach the range's start, and those past its end, are not shown.
        const bool inRange = valid && time + 0.5 * length > m_rangeStart && time < m_rangeEnd;
        // A frame at or past the range end ends receiving; with a range of [0, 5) a frame at 5.0
        // rewinds a looping pass and completes any other.
        if (valid && time >= m_rangeEnd)
        {
            av_frame_unref(m_frame.get());
            // Past the range: this pass is over, as at the end of the file.
            Mutex::Auto lock(m_readerMutex);
            if (m_status.load() == READER_STATUS_READING)
            {
                if (m_looping)
                    rewind();
                else
                    m_status = READER_STATUS_COMPLETED;
            }
            return false;
        }
        if (!inRange)
        {
            av_frame_unref(m_frame.get());
            continue;
        }
        DecodedFrame decoded;
        // A frame whose image cannot be allocated or converted is skipped.
        decoded.image.reset(new (std::nothrow) VideoImage());
        const bool converted = decoded.image && convert(*m_frame, decoded.image.get());
        av_frame_unref(m_frame.get());
        if (!converted)
            continue;
        decoded.presentationTime = static_cast<float>(time);
        decoded.image->presentationTime = decoded.presentationTime;
        decoded.duration = static_cast<float>(length);
        // Waits while the queue is full; false only when a stop was requested, which ends this
        // pass.
        if (!m_queue.add(std::move(decoded)))
            return false;
        ++m_queuedTotal;
    }
}

bool VideoPlayer::VideoPlayerImpl::convert(const AVFrame& frame, VideoImage* image)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        !image->allocate(static_cast<u32>(frame.width), static_cast<u32>(frame.height)))
        return false;
    // Bytes per chroma row: a width of 5 has 3 U, V pairs, 6 bytes.
    const int chromaRow = static_cast<int>(image->getChromaWidth() * 2);
    if (frame.format == AV_PIX_FMT_NV12)
    {
        // Row by row, since libav rows can be padded to linesize while the image's rows are
        // packed.
        for (u32 y = 0; y < image->height; ++y)
            std::memcpy(image->luma.get() + static_cast<size_t>(y) * image->width,
                        frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], image->width);
        for (u32 y = 0; y < image->getChromaHeight(); ++y)
            std::memcpy(image->chroma.get() + static_cast<size_t>(y) * chromaRow,
                        frame.data[1] + static_cast<ptrdiff_t>(y) * frame.linesize[1],
                        static_cast<size_t>(chromaRow));
        return true;
    }
    // The cached context is reused when the size and formats match and replaced otherwise; it is
    // released first because libswscale frees the old one itself when it makes a new one.
    SwsContext* const scaler = sws_getCachedContext(
        m_scaler.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
        frame.height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_scaler.reset(scaler);
    if (!scaler)
        return false;
    u8* const planes[4] = {image->luma.get(), image->chroma.get(), nullptr, nullptr};
    const int strides[4] = {static_cast<int>(image->width), chromaRow, 0, 0};
    return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) > 0;
}

bool VideoPlayer::VideoPlayerImpl::Stop()
{
    // Requested first: it drops the queued frames and releases a reader blocked in add, whose add
    // then returns false.
    m_queue.requestStop();
    {
        Mutex::Auto lock(m_readerMutex);
        if (m_status.load() == READER_STATUS_READING)
            m_status = READER_STATUS_CANCELLED;
    }
    m_thread.reset();
    // The decoder is invalidated once the thread that used it has ended.
    m_session.reset();
    m_sessionValid = false;
    m_scaler.reset();
    // The queue's stop flag stays set, so Update returns false and add refuses until Play clears
    // it.
    releaseReader();
    return true;
}

void VideoPlayer::VideoPlayerImpl::Close()
{
    Stop();
    m_asset.reset();
    m_texture.reset();
    m_cache.reset();
    m_packet.reset();
    m_frame.reset();
}

bool VideoPlayer::VideoPlayerImpl::Update(float now)
{
    if (m_queue.isStopRequested() || !m_texture || !m_cache || !IsPlaying())
        return false;
    // The first call anchors the clock: at now = 10 with a start of 2 the origin is 8, so t is 2.
    if (m_clockOrigin == 0.0f)
        m_clockOrigin = now - m_startTime;
    const bool mapped = m_texture->GetLumaTexture() != 0 && m_texture->GetChromaTexture() != 0;
    if (m_paused)
    {
        if (m_pauseTime == 0.0f)
            m_pauseTime = now;
        // While paused, a frame already mapped stays; without one, a frame is still taken below so
        // that there is something to show.
        if (mapped)
            return false;
    }
    else if (m_pauseTime != 0.0f)
    {
        // The origin moves by the pause's length: paused at 12 and resumed at 15, an origin of 8
        // becomes 11, and t at 15 is 4.
        m_clockOrigin += now - m_pauseTime;
        m_pauseTime = 0.0f;
    }
    const float t = now - m_clockOrigin;
    // With a start of 0, a duration of 5 and t = 5.2, the origin moves so that t becomes 0.2; the
    // queue is cleared and nothing is taken this call.
    if (m_looping && m_duration != 0.0f && t >= m_duration + m_startTime)
    {
        m_clockOrigin = now - m_startTime - std::fmod(t, m_duration + m_startTime);
        m_queue.clear();
        return false;
    }
    DecodedFrame frame;
    // With nothing mapped yet, the earliest frame is taken even before it is due.
    if (!m_queue.take(t, !mapped, &frame))
        return false;
    if (!m_texture->Map(std::move(frame.image), m_cache.get()))
        return false;
    m_cache->flush();
    return true;
}

bool VideoPlayer::VideoPlayerImpl::WaitForFrame(u32 milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is only checked between slices, so the wait can run up to one slice past it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // In short slices: a reader that ends without a frame adds none to wake this wait.
    constexpr u32 SLICE_MILLISECONDS = 5;
    while (IsPlaying())
    {
        if (m_queue.waitForFrame(SLICE_MILLISECONDS))
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
    return m_queue.getCount() > 0;
}

VideoPlayer::VideoPlayer() : m_impl(std::make_unique<VideoPlayerImpl>()) {}

VideoPlayer::~VideoPlayer() = default;

// Tries up to OPEN_ATTEMPTS times, sleeping OPEN_RETRY_MICROSECONDS after each failed attempt.
bool VideoPlayer::Open(const char* path)
{
    for (u32 attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt)
    {
        if (m_impl->Open(path))
            return true;
        usleep(OPEN_RETRY_MICROSECONDS);
    }
    return false;
}

bool VideoPlayer::OpenOnce(const char* path)
{
    return m_impl->Open(path);
}
void VideoPlayer::Close()
{
    m_impl->Close();
}
bool VideoPlayer::Play(float start, float duration, bool looping)
{
    return m_impl->Play(start, duration, looping);
}
bool VideoPlayer::Stop()
{
    return m_impl->Stop();
}
void VideoPlayer::Pause()
{
    m_impl->Pause();
}
void VideoPlayer::Resume()
{
    m_impl->Resume();
}
bool VideoPlayer::IsPlaying() const
{
    return m_impl->IsPlaying();
}
bool VideoPlayer::IsPaused() const
{
    return m_impl->IsPaused();
}
bool VideoPlayer::Update(float now)
{
    return m_impl->Update(now);
}
bool VideoPlayer::WaitForFrame(u32 milliseconds)
{
    return m_impl->WaitForFrame(milliseconds);
}
bool VideoPlayer::BindMappedTextures()
{
    return m_impl->BindMappedTextures();
}
const MappedYUVTexture* VideoPlayer::GetMappedTexture() const
{
    return m_impl->getTexture();
}
u32 VideoPlayer::GetQueuedFrameCount() const
{
    return m_impl->getQueue().getCount();
}
u32 VideoPlayer::GetQueuedFrameTimes(float* times) const
{
    return m_impl->getQueue().getTimes(times);
}
// Drops the queued frames without stopping; the reader goes on filling the queue.
void VideoPlayer::DropQueuedFrames()
{
    m_impl->getQueue().clear();
}
float VideoPlayer::GetPlaybackTime(float now) const
{
    return m_impl->getPlaybackTime(now);
}
// Counts frames added since the last Play, including those already taken or dropped.
u32 VideoPlayer::GetQueuedFrameTotal() const
{
    return m_impl->getQueuedTotal();
}
