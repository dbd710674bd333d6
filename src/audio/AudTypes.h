#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Result codes of the mixer and of everything beneath it; also a data source's flow status.
enum MauxResult : u32
{
    MAUX_OK = 0,
    MAUX_LOAD_PENDING = 1,
    MAUX_NOT_LOADED = 2,
    MAUX_OUT_OF_MEMORY = 3,
    MAUX_NO_SLOT = 4,
    MAUX_OUT_OF_RANGE = 5,
    MAUX_UNSUPPORTED = 6,
    MAUX_NOT_STOPPED = 7,
    MAUX_INCOMPATIBLE = 8,
    MAUX_BAD_ID = 9,
    MAUX_BAD_ARGUMENT = 10,
    MAUX_NOT_SUPPORTED = 12,
    MAUX_DRIVER_FAILED = 13,
    MAUX_LOAD_ABANDONED = 14,
    MAUX_NO_LOAD_PENDING = 15,
    MAUX_FILE_NOT_FOUND = 16,
    MAUX_DECODE_ERROR = 17,
    MAUX_STARVED = 18, // no decoded data yet, the decoder is still short of the last frame
    MAUX_END_OF_DATA = 19,
    MAUX_END_IN_FLIGHT = 21, // end of file reached with resampled data still in flight; open or seek failure
};

enum MauxPlayState : u32
{
    MAUX_PLAYSTATE_STOPPED = 0,
    MAUX_PLAYSTATE_PAUSED = 1,
    MAUX_PLAYSTATE_PLAYING = 2,
};

// Emitter kinds a voice may be routed into; only the codes the voices look at are named.
enum EMITTERTYPE : u32
{
    EMITTERTYPE_AMBISONIC = 2,
    EMITTERTYPE_MULTICHANNEL = 3, // accepts sources of more than one channel
};

enum AUDJOBTYPE : u32
{
    AUDJOBTYPE_RESTOCK = 0,
    AUDJOBTYPE_PREROLL = 1,
};

enum ERolloffCurve : u32
{
    ROLLOFF_CURVE_LINEAR = 0,
    ROLLOFF_CURVE_COSINE = 1,
};

// Format codes of a sound resource.
enum EAudioFormat : u32
{
    AUDIOFORMAT_NONE = 0,
    AUDIOFORMAT_PCM_MEMORY = 1,  // decoded load, 1 or 2 channels
    AUDIOFORMAT_OGG = 3,         // 1 or 2 channels
    AUDIOFORMAT_WAVE = 4,        // 1 or 2 channels
    AUDIOFORMAT_AIFF = 5,        // other than 4 channels
    AUDIOFORMAT_PCM_MEMORY4 = 6, // decoded load of a format 7 or 8 resource
    AUDIOFORMAT_PCM_MULTI = 7,   // WAVE of 3 or more channels, AIFF of 4
    AUDIOFORMAT_OGG_MULTI = 8,   // 3 or more channels
};

// The format record of a sound resource.
struct AUDIORESOURCEINFO
{
    u32 format = AUDIOFORMAT_NONE;
    f32 sampleRate = 0.0f;
    f32 rateRatio = 0.0f; // sample rate / mix rate, filled when a resource is attached
    u32 channels = 0;
    u32 bitsPerFrame = 0;
    u32 bytesPerFrame = 0;
    u32 dataOffset = 0;
    u32 dataSize = 0;
    u32 frameCount = 0;
    u8 valid = 0;
    u8 loadPending = 0;
    u8 decodeAtLoad = 0;
    // AIFF keeps its samples big-endian; the PCM decoder swaps them as it reads.
    u8 bigEndian = 0;
    u32 stockSize = 0; // bytes of the streaming stock ring; 0 = no stock
};

// Largest frame count a resource may declare: every byte count derived from it stays in 32 bits.
constexpr u64 MAX_RESOURCE_FRAMES = 0xFFFFFFFFull;
// Lowest and highest sample rates a sound may declare: the resampler's buffers are sized from
// the rate, and a rate of 0 would stop it.
constexpr f32 MIN_SAMPLE_RATE = 1000.0f;
constexpr f32 MAX_SAMPLE_RATE = 768000.0f;
} // namespace ZORBEL
