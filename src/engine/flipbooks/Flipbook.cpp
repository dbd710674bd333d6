/*
 * Reads a flipbook file into one LZ4 block per frame and shows its frames through a pool of device
 * textures. read parses the header, the exposure table and the frame records, then sizes the pool:
 * one texture per frame when resident, a fixed few when streamed. To show a frame, enqueue gives
 * it a slot and takes a semaphore permit, decompressFrame decodes it into the pool's single buffer
 * and uploads it, and getTexture returns the slot's texture once it is ready. Two mutexes guard
 * the frame list and the pool; wherever both are held, the frames mutex is taken first.
 */
#include "engine/flipbooks/Flipbook.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/resources/ResourceHandle.h"
#include "graphics/RenderDevice.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
// Format codes of the current version, in code order; higher codes are texture formats already.
constexpr u32 FORMAT_CODES[] = {401, 402, 71, 77, 500, 28};
constexpr u32 FORMAT_CODE_COUNT = sizeof(FORMAT_CODES) / sizeof(FORMAT_CODES[0]);
// A frame record holds the decoded size at offset 0, four scale-bias floats at offsets 4 to 16,
// and the compressed size at offset 20.
constexpr u32 FRAME_RECORD_SIZE = 24;
// Reads of sizes a file announces grow by this much at a time, so a short file never makes the
// reader allocate what the file claims.
constexpr u64 READ_CHUNK = 64 * 1024;

// Reads little-endian on any host: bytes 01 02 00 00 give 513.
u32 readU32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// Takes the four bytes as the float's bit pattern; memcpy copies the bits without a pointer cast.
float readF32(const u8* p)
{
    const u32 bits = readU32(p);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Fills out with exactly size bytes or fails, and callers drop the partial bytes together with the
// error. A file that claims 1 GB but holds 10 KB fails after one 64 KB chunk is allocated, not 1
// GB.
bool readBytes(Stream* stream, std::vector<u8>& out, u64 size)
{
    out.clear();
    while (out.size() < size)
    {
        const u64 n = std::min<u64>(READ_CHUNK, size - out.size());
        const size_t old = out.size();
        out.resize(old + n);
        if (stream->readBuffer(out.data() + old, 1, u32(n)) != n)
            return false;
    }
    return true;
}

// Bytes per 4x4 block for block-compressed codes. Any other code gives 0, which sends frameSize on
// to bitsPerTexel.
u32 blockBytes(u32 format)
{
    switch (format)
    {
    case 70:
    case 71:
    case 72:
    case 79:
    case 80:
    case 81:
    case 400:
    case 401:
    case 403:
    case 406:
    case 407:
    case 408:
    case 411:
    case 412:
        return 8;
    case 73:
    case 74:
    case 75:
    case 76:
    case 77:
    case 78:
    case 82:
    case 83:
    case 84:
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
    case 99:
    case 402:
    case 404:
    case 405:
        return 16;
    case 409:
    case 410:
    case 413:
    case 414:
        return 4;
    default:
        return 0;
    }
}

// Bits per texel for uncompressed codes, 0 for any other code.
u32 bitsPerTexel(u32 format)
{
    switch (format)
    {
    case 500:
    case 503:
        return 24;
    case 501:
        return 16;
    case 28:
        return 32;
    default:
        return 0;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// FlipbookTexturePool

FlipbookTexturePool::~FlipbookTexturePool()
{
    release();
}

// Gives the device pixel format of a resolved code. PF_INVALID leaves the pool's slots without
// textures. Codes 406 to 414 map in order from PF_ETC1_ALPHA, so 408 gives PF_ETC1_ALPHA + 2.
EPixelFormat FlipbookTexturePool::pixelFormatOf(u32 textureFormat)
{
    switch (textureFormat)
    {
    case 28:
        return PF_RGBA8;
    case 500:
        return PF_RGB8;
    case 401:
        return PF_ETC2_RGB;
    case 402:
        return PF_ETC2_RGBA;
    default:
        if (textureFormat >= 406 && textureFormat <= 414)
            return EPixelFormat(PF_ETC1_ALPHA + i32(textureFormat - 406));
        return PF_INVALID;
    }
}

// Computes the size in 64 bits so large frames do not wrap. Block formats round each side up to
// whole 4x4 blocks: 100 x 50 at 16 bytes a block is 25 * 13 * 16 = 5200. Texel formats round each
// row up to whole bytes: 100 x 50 at 24 bits is 300 * 50 = 15000. An unknown code gives 0, which
// readBody refuses.
u64 FlipbookTexturePool::frameSize(u32 textureFormat, u32 width, u32 height)
{
    const u64 w = width;
    const u64 h = height;
    if (const u32 block = blockBytes(textureFormat))
    {
        if (w == 0 || h == 0)
            return 0;
        return std::max<u64>(1, (w + 3) / 4) * std::max<u64>(1, (h + 3) / 4) * block;
    }
    if (const u32 bits = bitsPerTexel(textureFormat))
        return ((bits * w + 7) / 8) * h;
    return 0;
}

// Releases any earlier pool first, so initialising again does not leak slots. It succeeds once the
// buffer and the n slots exist, even if no texture was made: without a device, or with an unmapped
// format, every slot's texture stays null.
bool FlipbookTexturePool::initialize(const Flipbook* flipbook, u32 n)
{
    release();
    if (!flipbook || n == 0)
        return false;
    m_bufferSize = frameSize(flipbook->getFormat(), flipbook->getWidth(), flipbook->getHeight());
    m_buffer.reset(new (std::nothrow) u8[m_bufferSize]);
    m_slots.reset(new (std::nothrow) FlipbookTexture[n]);
    if (!m_buffer || !m_slots)
    {
        release();
        return false;
    }
    std::memset(m_buffer.get(), 0, m_bufferSize);
    m_textureCount = n;
    // Slots are handed out in turn, starting again from slot 0.
    m_next.store(0);
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    const EPixelFormat format = pixelFormatOf(flipbook->getFormat());
    if (device && format != PF_INVALID)
    {
        const Surface surface(flipbook->getWidth(), flipbook->getHeight(), 1, format, TT_2D, 1, 1, nullptr,
                              0);
        for (u32 i = 0; i < n; ++i)
            m_slots[i].texture = device->createTexture(surface);
    }
    return true;
}

// Textures are given back only when a device exists. The counts go back to zero, so getTexture
// hands out nothing until initialize runs again.
void FlipbookTexturePool::release()
{
    if (m_slots)
    {
        RenderDevice* device = EngineLocator::m_cachedRenderDevice;
        for (u32 i = 0; i < m_textureCount; ++i)
        {
            if (device && m_slots[i].texture)
                device->destroyTexture(m_slots[i].texture);
        }
    }
    m_slots.reset();
    m_buffer.reset();
    m_bufferSize = 0;
    m_textureCount = 0;
    m_next.store(0);
}

// Keeps slot when it already holds this frame. Otherwise it hands out the next slot in turn,
// modulo the count (with 3 slots, four calls give slots 0, 1, 2, 0), takes it from whichever frame
// held it, and marks it not ready. On an empty pool slot is left as it was.
void FlipbookTexturePool::getTexture(FlipbookTexture*& slot, u32 frame)
{
    if (m_textureCount == 0 || (slot && slot->frame == frame))
        return;
    slot = &m_slots[m_next.fetch_add(1) % m_textureCount];
    slot->frame = frame;
    slot->ready = 0;
}

// ---------------------------------------------------------------------------------------------
// Flipbook

Flipbook::Flipbook() : m_semaphore(4)
{
    m_semaphore.release(4);
}

Flipbook::~Flipbook()
{
    clear();
}

// Cancels the manager's pending work for this flipbook before taking the locks. It then frees the
// pool and the frames and zeroes every header field, so a failed or repeated read starts from
// nothing.
void Flipbook::clear()
{
    if (FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr)
        manager->cancel(this);
    Mutex::Auto frames(m_framesMutex);
    Mutex::Auto pool(m_poolMutex);
    m_pool.release();
    m_frames.clear();
    m_exposures.clear();
    m_unused = m_version = m_format = m_flags = m_width = m_height = m_frameCount = m_exposureCount = 0;
    m_framesPerSecond = 0.0f;
    m_lastTexture = nullptr;
    m_queuedCount.store(0);
    // Resetting the flag lets the next read log its first damaged frame again.
    m_damageLogged.store(false);
}

bool Flipbook::read(Stream* stream, const char* name, bool forceResident)
{
    // A reload starts from nothing: frames of the earlier read would otherwise stay in front.
    clear();
    bool sound = false;
    {
        Mutex::Auto lock(m_framesMutex);
        // The pointer comparison skips assigning the name to itself when the caller passes
        // m_name's own text.
        if (name && name != m_name.c_str())
            m_name = String(name);
        sound = stream && readBody(stream, forceResident);
    }
    if (sound)
    {
        Mutex::Auto lock(m_poolMutex);
        // A resident flipbook gets a texture per frame; a streamed one shares STREAMING_TEXTURES
        // slots.
        sound =
            m_pool.initialize(this, isResident() ? m_frameCount : FlipbookTexturePool::STREAMING_TEXTURES);
    }
    // A null stream, a bad body or a pool that cannot be allocated all leave the flipbook cleared.
    // On success the manager is asked to prefetch frame 0.
    if (!sound)
    {
        clear();
        return false;
    }
    if (FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr)
        manager->prefetch(ResourceHandle(), this, 0);
    return true;
}

// Checks the header, the exposure table and the frame records in file order, logs an error and
// stops at the first fault. Each size the file announces is checked against the frame buffer
// before anything is allocated for it.
bool Flipbook::readBody(Stream* stream, bool forceResident)
{
    u8 header[HEADER_SIZE];
    if (stream->readBuffer(header, 1, HEADER_SIZE) != HEADER_SIZE)
    {
        Log::error("flipbook \"%s\": the header is cut short", m_name.c_str());
        return false;
    }
    // The header holds eight little-endian words, and the frames-per-second float sits at offset
    // 32.
    m_unused = readU32(header);
    m_version = readU32(header + 4);
    m_format = readU32(header + 8);
    m_flags = readU32(header + 12);
    m_width = readU32(header + 16);
    m_height = readU32(header + 20);
    m_frameCount = readU32(header + 24);
    m_exposureCount = readU32(header + 28);
    m_framesPerSecond = readF32(header + 32);
    // In the current version the stored format is an index into FORMAT_CODES, so a stored 2
    // becomes 71. Other versions store the code itself.
    if (m_version == VERSION && m_format < FORMAT_CODE_COUNT)
        m_format = FORMAT_CODES[m_format];

    // A size of 0 here means the format code is unknown.
    const u64 bufferSize = FlipbookTexturePool::frameSize(m_format, m_width, m_height);
    if (m_frameCount == 0 || m_width == 0 || m_height == 0 || m_width > MAX_DIMENSION ||
        m_height > MAX_DIMENSION || bufferSize == 0)
    {
        Log::error("flipbook \"%s\": %u frames of %u x %u in format %u cannot be shown", m_name.c_str(),
                   m_frameCount, m_width, m_height, m_format);
        return false;
    }

    std::vector<u8> bytes;
    // Each exposure is one 32-bit word. The 64-bit product keeps a count near 2^32 from wrapping.
    if (!readBytes(stream, bytes, u64(m_exposureCount) * 4))
    {
        Log::error("flipbook \"%s\": the exposure table is cut short", m_name.c_str());
        return false;
    }
    m_exposures.resize(m_exposureCount);
    for (u32 e = 0; e < m_exposureCount; ++e)
        m_exposures[e] = readU32(bytes.data() + u64(e) * 4);

    // Below RESIDENT_FRAME_LIMIT frames, or when the caller forces it, every frame keeps its own
    // texture.
    if (m_frameCount < RESIDENT_FRAME_LIMIT || forceResident)
        m_flags |= FLAG_RESIDENT;
    // A resident flipbook keeps a device texture per frame: the file's frame count must not size
    // the device's memory on its own. Beyond the bound its frames stream through the usual pool.
    if (isResident() && u64(m_frameCount) * bufferSize > MAX_RESIDENT_BYTES)
    {
        Log::warning("flipbook \"%s\": %u resident frames of %llu bytes are more than %llu bytes of "
                     "textures; its frames are streamed",
                     m_name.c_str(), m_frameCount, static_cast<unsigned long long>(bufferSize),
                     static_cast<unsigned long long>(MAX_RESIDENT_BYTES));
        m_flags &= ~FLAG_RESIDENT;
    }

    // No LZ4 block that decodes into the buffer needs more than this.
    const u64 maxCompressed = u64(LZ4_compressBound(int(bufferSize)));
    for (u32 i = 0; i < m_frameCount; ++i)
    {
        u8 record[FRAME_RECORD_SIZE];
        if (stream->readBuffer(record, 1, FRAME_RECORD_SIZE) != FRAME_RECORD_SIZE)
        {
            Log::error("flipbook \"%s\": frame %u of %u is missing", m_name.c_str(), i, m_frameCount);
            return false;
        }
        auto frame = std::make_unique<FlipbookFrame>();
        frame->decodedSize = readU32(record);
        for (u32 k = 0; k < 4; ++k)
            frame->scaleBias[k] = readF32(record + 4 + 4 * k);
        const u32 compressedSize = readU32(record + 20);
        // This is checked before the block is read, so no record can make readBytes allocate more
        // than one frame's worst-case block.
        if (frame->decodedSize > bufferSize || compressedSize > maxCompressed)
        {
            Log::error("flipbook \"%s\": frame %u claims %u bytes from %u, more than a frame holds",
                       m_name.c_str(), i, frame->decodedSize, compressedSize);
            return false;
        }
        if (!readBytes(stream, frame->compressed, compressedSize))
        {
            Log::error("flipbook \"%s\": frame %u is cut short", m_name.c_str(), i);
            return false;
        }
        m_frames.push_back(std::move(frame));
    }
    return true;
}

// An index past the end gives the last frame; the result is null only when there are no frames.
// Callers hold the frames mutex while they call it.
FlipbookFrame* Flipbook::frameAt(u32 i)
{
    if (m_frames.empty())
        return nullptr;
    return m_frames[std::min<size_t>(i, m_frames.size() - 1)].get();
}

// Maps an exposure number to the frame index it shows. Past the table's end it wraps when looping
// and holds the last entry otherwise: with 5 exposures, exposure 7 reads entry 2 when looping,
// else entry 4. Without a table the exposure is the frame index itself.
u32 Flipbook::exposureToFrameIndex(u32 exposure)
{
    Mutex::Auto lock(m_framesMutex);
    if (m_exposures.empty())
        return exposure;
    const u32 count = u32(m_exposures.size());
    if (exposure >= count)
        exposure = m_looping.load() ? exposure % count : count - 1;
    return m_exposures[exposure];
}

// Takes a semaphore permit for the queued frame, which decompressFrame gives back, so it blocks
// while none is free. It then gives the frame a pool slot and marks it queued.
void Flipbook::enqueue(u32 i)
{
    m_semaphore.wait();
    Mutex::Auto frames(m_framesMutex);
    FlipbookFrame* frame = frameAt(i);
    if (!frame)
        return;
    Mutex::Auto pool(m_poolMutex);
    m_pool.getTexture(frame->texture, i);
    // The texture on screen is never the one a decode overwrites. Only a real texture is passed
    // over, and only once: without a device every slot is null and simply used in turn.
    if (frame->texture && frame->texture->texture && frame->texture->texture == m_lastTexture &&
        m_pool.getTextureCount() > 1)
    {
        // The slot just taken is freed to no frame. A null pointer then makes getTexture hand out
        // the following slot, which is a different one because the pool holds more than one.
        frame->texture->frame = FlipbookTexture::NO_FRAME;
        FlipbookTexture* next = nullptr;
        m_pool.getTexture(next, i);
        frame->texture = next;
    }
    frame->queued = 1;
    m_queuedCount.fetch_add(1);
}

// True from enqueue until decompressFrame finishes with the frame.
bool Flipbook::isQueued(u32 i)
{
    Mutex::Auto frames(m_framesMutex);
    FlipbookFrame* frame = frameAt(i);
    return frame && frame->queued != 0;
}

// Ready only while the frame's slot is decoded and still assigned to this frame; a slot taken over
// by another frame answers false even when it is ready.
bool Flipbook::isReady(u32 i)
{
    Mutex::Auto frames(m_framesMutex);
    if (m_frames.empty())
        return false;
    i = std::min<u32>(i, u32(m_frames.size()) - 1);
    FlipbookFrame* frame = m_frames[i].get();
    Mutex::Auto pool(m_poolMutex);
    return frame->texture && frame->texture->ready && frame->texture->frame == i;
}

// When the frame is not ready it asks the manager to wait for it. With no manager, or a failed
// wait, it returns the texture shown last, so the screen keeps its last frame. The texture it
// returns becomes m_lastTexture, which enqueue keeps from being overwritten.
Texture* Flipbook::getTexture(u32 i)
{
    m_used.store(true);
    if (m_frameCount == 0)
        return m_lastTexture;
    i = std::min(i, m_frameCount - 1);
    if (!isReady(i))
    {
        FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr;
        if (!manager || !manager->waitForFrame(this, i))
            return m_lastTexture;
    }
    Texture* texture = nullptr;
    {
        Mutex::Auto frames(m_framesMutex);
        FlipbookFrame* frame = frameAt(i);
        Mutex::Auto pool(m_poolMutex);
        if (frame && frame->texture)
            texture = frame->texture->texture;
    }
    m_lastTexture = texture;
    return texture;
}

// Points into the frame's own record, with the index clamped as frameAt does. Null only when there
// are no frames.
const float* Flipbook::getScaleBias(u32 i)
{
    Mutex::Auto frames(m_framesMutex);
    FlipbookFrame* frame = frameAt(i);
    return frame ? frame->scaleBias : nullptr;
}

// exchange lets only the first damaged frame after a read write to the log, whichever thread
// decodes it.
void Flipbook::noteDamagedFrame(u32 i)
{
    if (!m_damageLogged.exchange(true))
        Log::error("flipbook \"%s\": frame %u does not decode and shows as black", m_name.c_str(), i);
}

// Succeeds only when the block fills exactly size bytes and matches the record's decoded size.
// With a 5200-byte buffer, a block that yields 4000 bytes zeroes out and returns false. A frame
// with no compressed bytes is written as zeros and counts as decoded.
bool Flipbook::decodeFrame(u32 i, u8* out, u64 size)
{
    const FlipbookFrame* frame = nullptr;
    {
        Mutex::Auto frames(m_framesMutex);
        frame = frameAt(i);
    }
    if (!frame || !out)
        return false;
    if (frame->compressed.empty())
    {
        std::memset(out, 0, size);
        return true;
    }
    // LZ4 takes int sizes, so the capacity is capped at the largest int.
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(frame->compressed.data()),
                                            reinterpret_cast<char*>(out), int(frame->compressed.size()),
                                            int(std::min<u64>(size, 0x7FFFFFFF)));
    // A block shorter than the frame, or than its record says, would leave the previous frame's
    // pixels in the rest of the shared buffer.
    if (decoded < 0 || u64(decoded) != size || u32(decoded) != frame->decodedSize)
    {
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

// Works in three steps. Under the pool mutex it checks that the frame's slot is still its own and
// not yet ready. It then decodes into the pool's buffer without the lock. Under the lock again it
// checks ownership before it uploads and marks the slot ready. Every path after the frame lookup
// clears queued, lowers the queued count and gives back enqueue's semaphore permit.
void Flipbook::decompressFrame(u32 i, bool flush)
{
    FlipbookFrame* frame = nullptr;
    {
        Mutex::Auto frames(m_framesMutex);
        if (m_frames.empty())
            return;
        i = std::min<u32>(i, u32(m_frames.size()) - 1);
        frame = m_frames[i].get();
    }
    FlipbookTexture* slot = nullptr;
    u8* buffer = nullptr;
    u64 bufferSize = 0;
    {
        Mutex::Auto pool(m_poolMutex);
        slot = frame->texture;
        const bool mine = slot && slot->frame == i;
        if (!mine || slot->ready)
        {
            // Ready already, or the slot went to another frame meanwhile: nothing to write, and
            // a later fetch of this frame queues it again.
            frame->queued = 0;
            m_queuedCount.fetch_sub(1);
            m_semaphore.release(1);
            return;
        }
        buffer = m_pool.getBuffer();
        bufferSize = m_pool.getBufferSize();
    }
    // A damaged frame still goes up, as black, because decodeFrame zeroed the buffer.
    if (!decodeFrame(i, buffer, bufferSize))
        noteDamagedFrame(i);

    // The pixels go in only while the slot still belongs to this frame.
    bool mine = false;
    Texture* texture = nullptr;
    {
        Mutex::Auto pool(m_poolMutex);
        mine = slot->frame == i;
        texture = slot->texture;
    }
    // Only 2D textures take the upload. Without a device nothing is uploaded, but a slot that is
    // still owned is marked ready all the same.
    if (mine && texture && texture->getType() == TT_2D)
    {
        if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
        {
            device->loadBegin();
            // Into the storage the pool made, without re-specifying it.
            static_cast<Texture2D*>(texture)->update(buffer, 0, 0, 0, m_width, m_height, u32(bufferSize));
            // flush adds a device sync between the upload and loadEnd.
            if (flush)
                device->sync();
            device->loadEnd();
        }
    }
    {
        Mutex::Auto pool(m_poolMutex);
        // A slot that went to another frame during the upload is not marked ready for that frame.
        if (slot->frame == i)
            slot->ready = 1;
        frame->queued = 0;
        m_queuedCount.fetch_sub(1);
    }
    m_semaphore.release(1);
}
} // namespace ZORBEL
