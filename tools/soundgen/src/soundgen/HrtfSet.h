#pragma once

#include <string>

namespace soundgen
{
// The demo's synthetic head-related filter set, as the engine reads it: 260-byte records of
// little-endian floats (azimuth, elevation, ITD in ms, then per ear a gain and six sections of
// b0, b1, b2, a1, a2), one per direction of a 15-degree grid. A spherical head gives the ITD
// (positive for sources on the right, azimuth +90) and a head-shadow shelf per ear as the first
// section; the other sections pass the signal unchanged.
std::string makeDemoHrtf(float sampleRate = 48000.0f);
} // namespace soundgen
