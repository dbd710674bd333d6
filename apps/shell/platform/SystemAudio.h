#pragma once

// The shell's audio state: volume and playback from the first MPRIS player on the session bus,
// headphones from the default sink's active port.

#include "shell/platform/IAudio.h"
#include "shell/platform/MprisPlayerState.h"
#include "shell/platform/PulseHeadphones.h"

#include <QDBusConnection>

#include <string>

namespace ZORBEL
{

class SystemAudio : public IAudio
{
public:
    explicit SystemAudio(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                         const std::string& pulseServer = std::string());

    int getVolumeLevel() const override;
    int getHeadsetState() const override;
    int isMusicPlaying() const override;

    const MprisPlayerState& player() const { return m_player; }

private:
    MprisPlayerState m_player;
    PulseHeadphones m_headphones;
};

} // namespace ZORBEL
