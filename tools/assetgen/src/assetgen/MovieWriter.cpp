/*
 * Encodes frames that a pixel callback supplies as 8-bit RGB into a video file through FFmpeg's
 * libraries. writeMovie picks the named encoder and a container guessed from the path, sets up the
 * codec, opens the file and writes the header. For each frame it converts the callback's colours
 * into a YUV 4:2:0 frame, sends that frame, and has drain move every finished packet into the
 * container. A null frame then flushes the encoder before the trailer is written. Every FFmpeg
 * object sits in a unique_ptr with its own deleter, so each early return releases what was
 * allocated.
 */
#include "assetgen/MovieWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <memory>

namespace ZORBEL::moviewriter
{
namespace
{
struct OutputDeleter
{
    // The I/O context exists only once avio_open has succeeded, so it is closed only when present;
    // the context itself is always freed.
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::string describe(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return what + ": " + text;
}

uint8_t clampByte(double value)
{
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

// BT.709 video range, the inverse of what the player's shader applies.
void toYuv(const uint8_t rgb[3], double* y, double* u, double* v)
{
    // White gives y 235 and u and v 128, and black gives y 16. Pure blue gives u = 128 + 224 ×
    // 0.9278 / 1.8556 = 240, the top of the chroma range.
    const double r = rgb[0] / 255.0;
    const double g = rgb[1] / 255.0;
    const double b = rgb[2] / 255.0;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *y = 16.0 + 219.0 * luma;
    *u = 128.0 + 224.0 * (b - luma) / 1.8556;
    *v = 128.0 + 224.0 * (r - luma) / 1.5748;
}

bool drain(AVCodecContext* codec, AVFormatContext* output, AVStream* stream, AVPacket* packet,
           std::string& error)
{
    // Pulls packets until the encoder needs more input (EAGAIN) or has been fully flushed (EOF);
    // any other negative code is an error.
    while (true)
    {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
        {
            error = describe("encoding failed", received);
            return false;
        }
        // Each packet is one frame long. The encoders leave the duration unset, and an MP4's edit
        // list would then end at the last frame's start, so that readers discard that frame.
        if (packet->duration <= 0)
            packet->duration = 1;
        // Packet times are counted in frames (1/fps), while the muxer may have chosen another time
        // base for the stream when the header was written.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(output, packet);
        if (written < 0)
        {
            error = describe("writing the movie failed", written);
            return false;
        }
    }
}
} // namespace

// Lets callers check that an encoder is built in before they ask writeMovie for it.
bool hasEncoder(const char* name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}

bool writeMovie(const std::string& path, const MovieSettings& settings, const PixelFunction& pixels,
                std::string& error)
{
    // The encoders report statistics at info level; only errors are worth a line.
    av_log_set_level(AV_LOG_ERROR);
    // The encoder name must be one that FFmpeg knows, for example "libx264".
    const AVCodec* const encoder = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (!encoder)
    {
        error = "no encoder \"" + settings.encoder + "\"";
        return false;
    }
    AVFormatContext* rawOutput = nullptr;
    // With no format given, FFmpeg picks the container from the path's extension.
    int result = avformat_alloc_output_context2(&rawOutput, nullptr, nullptr, path.c_str());
    if (result < 0 || !rawOutput)
    {
        error = describe("no container for " + path, result);
        return false;
    }
    std::unique_ptr<AVFormatContext, OutputDeleter> output(rawOutput);
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(encoder));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    AVStream* const stream = avformat_new_stream(output.get(), nullptr);
    if (!codec || !frame || !packet || !stream)
    {
        error = "out of memory";
        return false;
    }
    codec->width = static_cast<int>(settings.width);
    codec->height = static_cast<int>(settings.height);
    // One time-base tick is one frame, so a frame's pts is simply its index.
    codec->time_base = AVRational{1, static_cast<int>(settings.framesPerSecond)};
    codec->framerate = AVRational{static_cast<int>(settings.framesPerSecond), 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->gop_size = static_cast<int>(settings.keyFrameInterval);
    // Without B-frames the encoder never reorders frames, so packets leave in the order they were
    // sent.
    codec->max_b_frames = 0;
    codec->bit_rate = settings.bitRate;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->thread_count = 1;
    // Containers that need the codec's setup data in their header (MP4 among them) get it as
    // extradata instead of inside the stream.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.encoder == "libx264")
        av_opt_set(codec->priv_data, "preset", "veryfast", 0);
    if ((result = avcodec_open2(codec.get(), encoder, nullptr)) < 0)
    {
        error = describe("the encoder does not open", result);
        return false;
    }
    // This comes after avcodec_open2 because opening the codec is what fills the extradata that
    // the stream parameters copy.
    avcodec_parameters_from_context(stream->codecpar, codec.get());
    stream->time_base = codec->time_base;
    if ((result = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    {
        error = describe("cannot write " + path, result);
        return false;
    }
    if ((result = avformat_write_header(output.get(), nullptr)) < 0)
    {
        error = describe("the container header fails", result);
        return false;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codec->width;
    frame->height = codec->height;
    if ((result = av_frame_get_buffer(frame.get(), 0)) < 0)
    {
        error = describe("no frame buffer", result);
        return false;
    }
    // Rounding up covers odd sizes: a width of 5 gives 3 chroma columns, and the last one averages
    // only the pixels that exist.
    const uint32_t chromaWidth = (settings.width + 1) / 2;
    const uint32_t chromaHeight = (settings.height + 1) / 2;
    for (uint32_t index = 0; index < settings.frameCount; ++index)
    {
        // The encoder may still hold a reference to the last frame's buffer, and this gives the
        // frame a private buffer before it is overwritten.
        if ((result = av_frame_make_writable(frame.get())) < 0)
        {
            error = describe("frame not writable", result);
            return false;
        }
        // Chroma is the mean of each 2 x 2 block's colours.
        for (uint32_t cy = 0; cy < chromaHeight; ++cy)
        {
            for (uint32_t cx = 0; cx < chromaWidth; ++cx)
            {
                double uSum = 0.0;
                double vSum = 0.0;
                int samples = 0;
                // Each pixel belongs to exactly one 2 × 2 block, so the callback runs once per
                // pixel per frame and luma is written here too. Every block has at least one
                // pixel, so samples is never zero.
                for (uint32_t dy = 0; dy < 2; ++dy)
                {
                    for (uint32_t dx = 0; dx < 2; ++dx)
                    {
                        const uint32_t x = cx * 2 + dx;
                        const uint32_t y = cy * 2 + dy;
                        if (x >= settings.width || y >= settings.height)
                            continue;
                        uint8_t rgb[3] = {0, 0, 0};
                        pixels(index, x, y, rgb);
                        double luma = 0.0;
                        double u = 0.0;
                        double v = 0.0;
                        toYuv(rgb, &luma, &u, &v);
                        frame->data[0][static_cast<size_t>(y) * frame->linesize[0] + x] = clampByte(luma);
                        uSum += u;
                        vSum += v;
                        ++samples;
                    }
                }
                frame->data[1][static_cast<size_t>(cy) * frame->linesize[1] + cx] = clampByte(uSum / samples);
                frame->data[2][static_cast<size_t>(cy) * frame->linesize[2] + cx] = clampByte(vSum / samples);
            }
        }
        frame->pts = index;
        if ((result = avcodec_send_frame(codec.get(), frame.get())) < 0)
        {
            error = describe("encoding failed", result);
            return false;
        }
        if (!drain(codec.get(), output.get(), stream, packet.get(), error))
            return false;
    }
    // A null frame puts the encoder into flush mode, and the drain that follows empties the frames
    // it still holds until it reports EOF.
    avcodec_send_frame(codec.get(), nullptr);
    if (!drain(codec.get(), output.get(), stream, packet.get(), error))
        return false;
    // The trailer finishes the container, and without it the file is not complete.
    if ((result = av_write_trailer(output.get())) < 0)
    {
        error = describe("the container trailer fails", result);
        return false;
    }
    return true;
}
} // namespace ZORBEL::moviewriter
