/*
 * Hosts at most one PlayerScreen. start drops any current player, then builds a new one under the
 * given parent and plays the story on it. dismiss stops that player's engine, hides it and
 * schedules its deletion on the event loop.
 */
#include "shell/ui/screens/PlayerScreenHost.h"

namespace ZORBEL
{

PlayerScreenHost::PlayerScreenHost(const Strings& strings, PlayerScreen::Options options)
    : m_strings(strings), m_options(std::move(options))
{
}

PlayerScreenHost::~PlayerScreenHost()
{
    // Stops the engine of a player that is still showing, so it does not keep running after its
    // host is gone.
    dismiss();
}

void PlayerScreenHost::start(QWidget* parent, const std::vector<std::string>& arguments,
                             const std::string& contentPath, const std::string& name,
                             PlayerContentDelegate* delegate)
{
    // One player at a time: a second start replaces the first, whose engine stops first.
    dismiss();
    m_player = new PlayerScreen(parent, delegate, m_strings, m_options);
    m_player->startStory(arguments, contentPath, name);
}

void PlayerScreenHost::dismiss()
{
    if (m_player)
    {
        // The pointer is cleared before the engine stops, so a call to isShowing or dismiss made
        // during terminateEngine finds no player.
        PlayerScreen* player = m_player;
        m_player = nullptr;
        player->terminateEngine();
        player->hide();
        player->deleteLater();
    }
}

} // namespace ZORBEL
