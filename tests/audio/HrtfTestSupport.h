#pragma once

#include "audio/BiquadBinauralFilter.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ZORBEL::test
{
// A record whose cascades pass the signal unchanged (gain 1, b0 1), with the given ITD.
inline BiquadHRTFNode identityNode(f32 azimuth, f32 elevation, f32 itd)
{
    BiquadHRTFNode node;
    std::memset(&node, 0, sizeof(node));
    node.azimuth = azimuth;
    node.elevation = elevation;
    node.itd = itd;
    for (BiquadCoefficients* ear : {&node.left, &node.right})
    {
        ear->gain = 1.0f;
        for (auto& section : ear->sections)
            section[0] = 1.0f;
    }
    return node;
}

// Records at random directions with stable random low-order sections.
inline std::vector<BiquadHRTFNode> randomNodes(u32 count, u32 seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> azimuth(-180.0f, 180.0f);
    std::uniform_real_distribution<f32> elevation(-90.0f, 90.0f);
    std::uniform_real_distribution<f32> small(-0.4f, 0.4f);
    std::uniform_real_distribution<f32> itd(-0.7f, 0.7f);
    std::vector<BiquadHRTFNode> nodes;
    for (u32 i = 0; i < count; ++i)
    {
        BiquadHRTFNode node = identityNode(azimuth(random), elevation(random), itd(random));
        for (BiquadCoefficients* ear : {&node.left, &node.right})
        {
            ear->gain = 0.5f + small(random);
            for (auto& section : ear->sections)
            {
                section[0] = 0.6f + small(random);
                section[1] = small(random);
                section[2] = small(random) * 0.5f;
                // Poles well inside the unit circle.
                section[3] = small(random);
                section[4] = small(random) * 0.5f;
            }
        }
        nodes.push_back(node);
    }
    return nodes;
}

// A direction grid of identity records, ITD growing with the azimuth as a head's would.
inline std::vector<BiquadHRTFNode> gridNodes(f32 stepDegrees)
{
    std::vector<BiquadHRTFNode> nodes;
    for (f32 elevation = -90.0f; elevation <= 90.0f; elevation += stepDegrees)
    {
        for (f32 azimuth = -180.0f; azimuth < 180.0f; azimuth += stepDegrees)
            nodes.push_back(identityNode(azimuth, elevation, azimuth / 180.0f * 0.6f));
    }
    return nodes;
}

inline std::string nodeBytes(const std::vector<BiquadHRTFNode>& nodes)
{
    return std::string(reinterpret_cast<const char*>(nodes.data()), nodes.size() * sizeof(BiquadHRTFNode));
}
} // namespace ZORBEL::test
