#pragma once

#include "application/Application.h"

namespace ZORBEL
{
// The story player's application. It will run the story's Lua scripts (loading the package,
// calling the script's Application callbacks each frame and on touches); until the Lua-driven
// application replaces it, a story plays with no script: initialising starts a streamed story
// and each frame only ends the frame's input.
class StoryApplication : public Application
{
public:
    StoryApplication();
    ~StoryApplication() override;

    // On a streamed story (the network file system is the default), the start-up sequence of the
    // story manager: the manifest, then chunk 0 with the story paused, then states 5 and 0. False
    // when the manifest cannot be read. Nothing to do for a story played from a directory.
    bool onInitialize() override;
    void onPause() override;
    void onResume() override;
    void onTerminate() override;
    void onRotation(EDeviceRotation rotation) override;
    // Ends the frame's input transitions once the frame has consumed them.
    void onUpdate() override;
    void onRender() override;
};
} // namespace ZORBEL
