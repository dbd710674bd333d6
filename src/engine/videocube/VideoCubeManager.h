#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"

namespace ZORBEL
{
// What the manager asks of a playing 360-degree video player (the scene's video cube player
// component, in a layer above this one).
class IVideoCubePlayer
{
public:
    virtual ~IVideoCubePlayer() = default;
    // Draws the movie as a full-screen background.
    virtual void render() = 0;
    virtual void updateTextures() = 0;
    virtual void drawDebug() = 0;
};

// Keeps the list of playing 360-degree video players and draws them at the start of every scene
// render, so that the movies lie behind the scene.
class VideoCubeManager : public Service<VideoCubeManager>
{
    ZORBEL_RTTI(VideoCubeManager, IService)

public:
    VideoCubeManager();
    ~VideoCubeManager() override;

    // Appends player, moving it to the end when it is listed already.
    void registerPlayer(IVideoCubePlayer* player);
    // Removes player (the last entry takes its place); nothing when it is not listed.
    void unregisterPlayer(IVideoCubePlayer* player);

    void uploadTextures();
    // Each registered player's render(), in list order.
    void render();
    void drawDebug();
    // Does nothing: there are no profile figures to show.
    void displayProfileStats(unsigned /*x*/, unsigned /*y*/) {}

    u32 getPlayerCount() const { return m_players.count(); }
    bool isRegistered(const IVideoCubePlayer* player) const;

private:
    TArray<IVideoCubePlayer*> m_players; // not owned: each unregisters itself before it goes
};
} // namespace ZORBEL
