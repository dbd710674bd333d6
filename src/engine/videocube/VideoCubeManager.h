#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will keep the list of playing 360-degree video players and upload their frames into textures.
class VideoCubeManager : public Service<VideoCubeManager>
{
    ZORBEL_RTTI(VideoCubeManager, IService)

public:
    VideoCubeManager();
    ~VideoCubeManager() override;

    // Draws each registered player's full-screen quad at the start of a scene render. No
    // player registers yet, so nothing is drawn.
    void render() {}
    // Each playing player's debug drawing, after a scene's batches; no players exist yet.
    void drawDebug() {}
};
} // namespace ZORBEL
