#pragma once

#include "soundgen/Signals.h"

#include <string>

namespace soundgen
{
// Encodes the signal of spec as Ogg Vorbis (quality 0 to 1) into path.
bool writeOgg(const std::string& path, const SignalSpec& spec, float quality, std::string& error);
// Writes the signal of spec as a canonical 16-bit PCM WAVE file.
bool writeWave(const std::string& path, const SignalSpec& spec, std::string& error);
// The test fixtures (FIXTURES) into directory.
bool writeFixtures(const std::string& directory, std::string& error);
// The demo story's sounds into directory/sounds.
bool writeDemo(const std::string& directory, std::string& error);
} // namespace soundgen
