#pragma once

#include "audio/AudTypes.h"

namespace ZORBEL
{
// What a submix routine reads of its voice: the volume and pan at the first frame and their
// change per frame.
struct AUDIOMIXCONTEXT
{
    const f32* volume = nullptr;
    const f32* volumeStep = nullptr;
    const f32* pan = nullptr;
    const f32* panStep = nullptr;
};

// Adds frames frames of in into out and reports the input frames consumed (always frames).
using AudSubmixRoutine = void (*)(u32 frames, const void* in, u32& consumed, void* out,
                                  AUDIOMIXCONTEXT* context);

constexpr u32 PAN_TABLE_SIZE = 1024;
// Gains by pan position, left channel at index i and right at 1023 - i; the routines read the
// stereo table.
extern f32 g_monoChannelPanningRamp[PAN_TABLE_SIZE];
extern f32 g_stereoChannelPanningRamp[PAN_TABLE_SIZE];

// Fills both tables for the curve: cosine for ROLLOFF_CURVE_COSINE, linear for anything else.
void initializeAudioMixRoutines(u32 curve);

// 16-bit mono or stereo into 16-bit stereo with interpolated volume and pan, saturating.
void maux_submix_i16ch1_i16ch2_panned(u32 frames, const void* in, u32& consumed, void* out,
                                      AUDIOMIXCONTEXT* context);
void maux_submix_i16ch2_i16ch2_panned(u32 frames, const void* in, u32& consumed, void* out,
                                      AUDIOMIXCONTEXT* context);
// Four channels into a four-channel submix with volume (at most 1), saturating.
void maux_submix_i16ch4_to_i16ch4(u32 frames, const void* in, u32& consumed, void* out,
                                  AUDIOMIXCONTEXT* context);
// First-order ambisonics (W, X, Y, Z) into stereo, without volume or pan, saturating.
void maux_submix_i16amb4_i16ch2(u32 frames, const void* in, u32& consumed, void* out,
                                AUDIOMIXCONTEXT* context);
} // namespace ZORBEL
