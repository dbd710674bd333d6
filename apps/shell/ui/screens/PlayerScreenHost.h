#pragma once

// The real player host: start covers the details screen with a PlayerScreen and plays the story;
// dismiss removes it, which stops the engine.

#include "shell/ui/screens/PlayerHost.h"
#include "shell/ui/screens/PlayerScreen.h"

#include <QPointer>

namespace ZORBEL
{

class Strings;

class PlayerScreenHost : public IPlayerHost
{
public:
    PlayerScreenHost(const Strings& strings, PlayerScreen::Options options);
    ~PlayerScreenHost() override;

    void start(QWidget* parent, const std::vector<std::string>& arguments, const std::string& contentPath,
               const std::string& name, PlayerContentDelegate* delegate) override;
    void dismiss() override;
    bool isShowing() const override { return !m_player.isNull(); }

    // The player on screen (the process's one), or null.
    PlayerScreen* currentPlayer() const { return m_player; }

private:
    const Strings& m_strings;
    PlayerScreen::Options m_options;
    QPointer<PlayerScreen> m_player;
};

} // namespace ZORBEL
