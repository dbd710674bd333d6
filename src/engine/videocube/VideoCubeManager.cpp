/*
 * Keeps a list of non-owned video cube players and forwards texture uploads, rendering and debug
 * drawing to each of them in list order.
 */
#include "engine/videocube/VideoCubeManager.h"

namespace ZORBEL
{
VideoCubeManager::VideoCubeManager() = default;

VideoCubeManager::~VideoCubeManager() = default;

void VideoCubeManager::registerPlayer(IVideoCubePlayer* player)
{
    for (u32 i = 0; i < m_players.count(); ++i)
    {
        if (m_players[i] == player)
        {
            // remove keeps the order of the others, so a player registered again moves to the end
            // and is drawn last.
            m_players.remove(i);
            break;
        }
    }
    m_players.pushBack(player);
}

void VideoCubeManager::unregisterPlayer(IVideoCubePlayer* player)
{
    for (u32 i = 0; i < m_players.count(); ++i)
    {
        if (m_players[i] == player)
        {
            // swapRemove moves the last entry into the freed slot, which changes the draw order of
            // the others.
            m_players.swapRemove(i);
            return;
        }
    }
}

bool VideoCubeManager::isRegistered(const IVideoCubePlayer* player) const
{
    for (u32 i = 0; i < m_players.count(); ++i)
    {
        if (m_players[i] == player)
            return true;
    }
    return false;
}

void VideoCubeManager::uploadTextures()
{
    for (u32 i = 0; i < m_players.count(); ++i)
        m_players[i]->updateTextures();
}

void VideoCubeManager::render()
{
    for (u32 i = 0; i < m_players.count(); ++i)
        m_players[i]->render();
}

void VideoCubeManager::drawDebug()
{
    for (u32 i = 0; i < m_players.count(); ++i)
        m_players[i]->drawDebug();
}
} // namespace ZORBEL
