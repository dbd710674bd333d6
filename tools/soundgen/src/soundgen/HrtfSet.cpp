#include "soundgen/HrtfSet.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace soundgen
{
namespace
{
constexpr double PI = 3.14159265358979323846;
constexpr double HEAD_RADIUS = 0.0875; // metres
constexpr double SPEED_OF_SOUND = 343.0;
constexpr int SECTIONS = 6;

void put(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// One ear's cascade: a first-order shelf, brighter facing the ear and duller behind the head,
// then identity sections. cosFromEar is the cosine of the angle between source and ear axis.
void putEar(std::string& out, double cosFromEar, double sampleRate)
{
    // alpha is 2 facing the ear (+6 dB at high frequencies) and 0.1 at the far side.
    const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, cosFromEar))) * 180.0 / PI;
    const double alpha = 1.05 + 0.95 * std::cos(angle / 150.0 * PI);
    const double beta = 2.0 * sampleRate / (2.0 * SPEED_OF_SOUND / HEAD_RADIUS);
    put(out, 1.0f);
    put(out, static_cast<float>((1.0 + alpha * beta) / (1.0 + beta)));
    put(out, static_cast<float>((1.0 - alpha * beta) / (1.0 + beta)));
    put(out, 0.0f);
    put(out, static_cast<float>((1.0 - beta) / (1.0 + beta)));
    put(out, 0.0f);
    for (int s = 1; s < SECTIONS; ++s)
    {
        put(out, 1.0f);
        for (int k = 0; k < 4; ++k)
            put(out, 0.0f);
    }
}
} // namespace

std::string makeDemoHrtf(float sampleRate)
{
    std::string out;
    for (int elevation = -90; elevation <= 90; elevation += 15)
    {
        for (int azimuth = -180; azimuth < 180; azimuth += 15)
        {
            const double az = azimuth * PI / 180.0;
            const double el = elevation * PI / 180.0;
            // Toward the right ear: +1 at azimuth +90 on the horizon.
            const double lateral = std::sin(az) * std::cos(el);
            const double theta = std::asin(lateral);
            // Woodworth's spherical head: the path difference around the head.
            const double itdMs = 1000.0 * HEAD_RADIUS / SPEED_OF_SOUND * (theta + std::sin(theta));
            put(out, static_cast<float>(azimuth));
            put(out, static_cast<float>(elevation));
            put(out, static_cast<float>(itdMs));
            putEar(out, -lateral, sampleRate);
            putEar(out, lateral, sampleRate);
        }
    }
    return out;
}
} // namespace soundgen
