#pragma once

#include "application/Application.h"

namespace ZORBEL
{
// The story player's application. It will run the story's Lua scripts (loading the package,
// calling the script's Application callbacks each frame and on touches); until the Lua layer
// exists a story plays with no script, and each frame only ends the frame's input.
class StoryApplication : public Application
{
public:
    StoryApplication();
    ~StoryApplication() override;

    void onInitialize() override;
    void onPause() override;
    void onResume() override;
    void onTerminate() override;
    void onRotation(EDeviceRotation rotation) override;
    // Ends the frame's input transitions once the frame has consumed them.
    void onUpdate() override;
    void onRender() override;
};
} // namespace ZORBEL
