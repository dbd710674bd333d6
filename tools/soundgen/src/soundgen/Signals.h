#pragma once

// The signals the sound writer encodes, computed the same way wherever they are needed (the
// audio tests compare decoded sound with them). Header only and free of any library.

#include <cmath>
#include <cstdint>
#include <vector>

namespace soundgen
{
struct SignalSpec
{
    uint32_t rate = 48000;
    uint32_t channels = 1;
    uint32_t frames = 48000;
};

// Noise from a fixed seed: the same file every run.
class Noise
{
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    double next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<double>(m_state >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t m_state;
};

// Interleaved samples in -1..1: channel 0 a 440 Hz sine, 1 a chirp from 220 to 1760 Hz, 2 a
// 330 Hz sine under soft noise, 3 an 880 Hz sine; a 5 ms fade at both ends.
inline std::vector<float> generate(const SignalSpec& spec)
{
    constexpr double PI = 3.14159265358979323846;
    std::vector<float> out(static_cast<size_t>(spec.frames) * spec.channels);
    const double seconds = static_cast<double>(spec.frames) / spec.rate;
    const double fade = 0.005 * spec.rate;
    for (uint32_t c = 0; c < spec.channels; ++c)
    {
        Noise noise(12345u + c);
        for (uint32_t n = 0; n < spec.frames; ++n)
        {
            const double t = static_cast<double>(n) / spec.rate;
            double value;
            switch (c % 4)
            {
            case 0:
                value = 0.4 * std::sin(2 * PI * 440 * t);
                break;
            case 1:
                // Phase of a linear chirp: f0 t + (f1 - f0) t^2 / (2 T).
                value = 0.4 * std::sin(2 * PI * (220 * t + (1760 - 220) * t * t / (2 * seconds)));
                break;
            case 2:
                value = 0.3 * std::sin(2 * PI * 330 * t) + 0.02 * noise.next();
                break;
            default:
                value = 0.3 * std::sin(2 * PI * 880 * t);
                break;
            }
            const double edge = std::min<double>(n, spec.frames - 1 - n);
            if (edge < fade)
                value *= edge / fade;
            out[static_cast<size_t>(n) * spec.channels + c] = static_cast<float>(value);
        }
    }
    return out;
}

inline std::vector<int16_t> toPcm16(const std::vector<float>& samples)
{
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, samples[i])) * 32767.0));
    return out;
}

// The files the audio tests read, with their formats.
struct FixtureFile
{
    const char* name;
    SignalSpec spec;
};
inline constexpr FixtureFile FIXTURES[] = {
    {"mono48k.ogg", {48000, 1, 48000}},
    {"stereo44k.ogg", {44100, 2, 44100}},
    {"quad48k.ogg", {48000, 4, 24000}},
};
} // namespace soundgen
