#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/Semaphore.h"
#include "core/String.h"
#include "core/Types.h"
#include "graphics/PixelFormat.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ZORBEL
{
class Flipbook;
class Stream;
class Texture;

// One slot of a flipbook's texture pool.
struct FlipbookTexture
{
    static constexpr u32 NO_FRAME = 0xFFFFFFFFu;

    Texture* texture = nullptr; // owned through the render device by the pool; null without one
    u32 frame = NO_FRAME;
    u32 ready = 0; // 1 once the frame's pixels are in the texture
};

// The decode buffer and the few device textures of one flipbook. Slots are handed out in turn, so
// a non-resident flipbook shows any number of frames with five textures.
class FlipbookTexturePool : public NonCopyable
{
public:
    static constexpr u32 STREAMING_TEXTURES = 5;

    FlipbookTexturePool() = default;
    // Destroys the slots' textures through the render device.
    ~FlipbookTexturePool();

    // Sizes the buffer for one frame of the flipbook and creates n textures (null slots without
    // a render device or for a format without a pixel format). False when the buffer cannot be
    // had.
    bool initialize(const Flipbook* flipbook, u32 n);
    void release();

    // Gives slot to frame unless it holds it already: the next slot in turn, not ready.
    void getTexture(FlipbookTexture*& slot, u32 frame);

    u8* getBuffer() { return m_buffer.get(); }
    u64 getBufferSize() const { return m_bufferSize; }
    u32 getTextureCount() const { return m_textureCount; }
    FlipbookTexture* getSlot(u32 i) { return i < m_textureCount ? &m_slots[i] : nullptr; }

    // Pixel format of the slots' surface for a texture-format number; PF_INVALID when none.
    static EPixelFormat pixelFormatOf(u32 textureFormat);
    // Bytes of one w x h frame of a texture-format number; 0 for a format the rules do not know.
    static u64 frameSize(u32 textureFormat, u32 width, u32 height);

private:
    std::unique_ptr<u8[]> m_buffer;
    u64 m_bufferSize = 0;
    std::unique_ptr<FlipbookTexture[]> m_slots;
    u32 m_textureCount = 0;
    std::atomic<u32> m_next{0};
};

// One frame: its LZ4 block, kept compressed until the frame is shown.
struct FlipbookFrame
{
    std::vector<u8> compressed;
    u32 decodedSize = 0;
    float scaleBias[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    FlipbookTexture* texture = nullptr; // the pool slot that holds or will hold the frame
    // 1 while a decode is requested: set and read under the frames lock, cleared by the decode
    // under the pool lock, hence atomic.
    std::atomic<u32> queued{0};
};

// A sequence of texture frames stored LZ4-compressed in one file. Exposures (the steps of the
// timeline) map to frames; a frame is decoded into a pool texture on the "flipbook" thread ahead
// of use and fetched on the main thread.
//
// File: a 36-byte little-endian header (word 0 unused, version, format code, flags with bit 0 =
// resident, width, height, frame count F, exposure count E, frames per second as f32), E u32
// exposure entries, then F records {u32 decoded size, 4 f32 scale-bias, u32 C, C bytes of one raw
// LZ4 block}.
class Flipbook : public NonCopyable
{
public:
    static constexpr u32 HEADER_SIZE = 36;
    static constexpr u32 VERSION = 0x30001;
    static constexpr u32 FLAG_RESIDENT = 1;
    // Below this many frames every frame keeps a texture of its own.
    static constexpr u32 RESIDENT_FRAME_LIMIT = 6;
    // Frames larger than this on a side are refused; the engine's textures stay within it.
    static constexpr u32 MAX_DIMENSION = 4096;
    // Device memory the textures of a resident flipbook may take: the frames the reader makes
    // resident itself (fewer than RESIDENT_FRAME_LIMIT of the largest size) always fit.
    static constexpr u64 MAX_RESIDENT_BYTES =
        u64(RESIDENT_FRAME_LIMIT - 1) * MAX_DIMENSION * MAX_DIMENSION * 4;
    // More outstanding decodes than this make the flipbook busy.
    static constexpr u32 BUSY_DECODES = 3;

    Flipbook();
    // Cancels its queued decodes and waits for one that is running.
    ~Flipbook();

    // Reads a whole flipbook file (after dropping what an earlier read held) and prefetches
    // frame 0. False, holding nothing, when the stream is not a sound flipbook.
    bool read(Stream* stream, const char* name, bool forceResident);
    // Drops frames, tables and the pool after cancelling this flipbook's decodes.
    void clear();

    u32 getFrameCount() const { return m_frameCount; }
    u32 getExposureCount() const { return m_exposureCount; }
    float getFramesPerSecond() const { return m_framesPerSecond; }
    // The texture-format number, after the format-code conversion.
    u32 getFormat() const { return m_format; }
    u32 getWidth() const { return m_width; }
    u32 getHeight() const { return m_height; }
    bool isResident() const { return (m_flags & FLAG_RESIDENT) != 0; }
    bool isUsed() const { return m_used.load(); }
    const String& getName() const { return m_name; }
    void setLooping(bool looping) { m_looping.store(looping); }
    bool isLooping() const { return m_looping.load(); }

    // The frame shown at exposure e: e itself without a table, else the table's entry, e past the
    // table wrapping when looping and holding the last entry otherwise.
    u32 exposureToFrameIndex(u32 exposure);

    // Gives frame i a pool slot for its decode and marks it queued. For the manager.
    void enqueue(u32 i);
    bool isQueued(u32 i);
    bool isBusy() const { return m_queuedCount.load() > BUSY_DECODES; }
    bool isReady(u32 i);
    u32 getQueuedCount() const { return m_queuedCount.load(); }
    // The device texture of frame i, waiting for its decode; the texture on screen when the frame
    // cannot be had (no flipbook manager, or it has shut down). Main thread.
    Texture* getTexture(u32 i);
    Texture* getLastTexture() const { return m_lastTexture; }
    // The frame's four scale-bias floats; null without frames.
    const float* getScaleBias(u32 i);
    // Decodes frame i into its slot and uploads it; "flipbook" thread (or a test's own).
    void decompressFrame(u32 i, bool flush);
    // Decodes frame i into out (size bytes) as the pool would; false when the block is damaged or
    // does not fill exactly the frame and its record's decoded size (out then holds zeros). Needs
    // no pool.
    bool decodeFrame(u32 i, u8* out, u64 size);

    FlipbookTexturePool& getPool() { return m_pool; }

private:
    FlipbookFrame* frameAt(u32 i);
    bool readBody(Stream* stream, bool forceResident);
    void noteDamagedFrame(u32 i);

    u32 m_unused = 0;
    u32 m_version = 0;
    u32 m_format = 0;
    u32 m_flags = 0;
    u32 m_width = 0;
    u32 m_height = 0;
    u32 m_frameCount = 0;
    u32 m_exposureCount = 0;
    float m_framesPerSecond = 0.0f;
    String m_name;
    std::atomic<bool> m_used{false};
    std::atomic<bool> m_looping{false};
    FlipbookTexturePool m_pool;
    Mutex m_framesMutex; // the frame list, the exposure table and the name
    Mutex m_poolMutex;   // the pool's slots and buffer pointer
    std::vector<u32> m_exposures;
    std::vector<std::unique_ptr<FlipbookFrame>> m_frames;
    Texture* m_lastTexture = nullptr; // main thread
    std::atomic<u32> m_queuedCount{0};
    std::atomic<bool> m_damageLogged{false};
    Semaphore m_semaphore;
};
} // namespace ZORBEL
