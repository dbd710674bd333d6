/*
 * Answers the engine's audio questions from the MPRIS player state and the PulseAudio headphone
 * flag.
 */
#include "shell/platform/SystemAudio.h"

#include <cmath>

namespace ZORBEL
{

SystemAudio::SystemAudio(const QDBusConnection& bus, const std::string& pulseServer)
    : m_player(bus), m_headphones(pulseServer)
{
}

int SystemAudio::getVolumeLevel() const
{
    const double volume = m_player.volume();
    // MPRIS allows volumes above 1.0 (amplification); the answer stays 0 to 10.
    if (!(volume > 0.0))
    {
        return 0;
    }
    return volume >= 1.0 ? 10 : static_cast<int>(volume * 10.0);
}

int SystemAudio::getHeadsetState() const
{
    return m_headphones.headphones() ? 1 : 0;
}

int SystemAudio::isMusicPlaying() const
{
    // Any status but "Stopped" counts as playing, "Paused" included.
    return !m_player.playerName().isEmpty() && m_player.playbackStatus() != QStringLiteral("Stopped") ? 1 : 0;
}

} // namespace ZORBEL
