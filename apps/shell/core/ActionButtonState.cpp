#include "shell/core/ActionButtonState.h"

#include "shell/core/ModelObjects.h"

namespace ZORBEL
{

ActionButtonLook actionButtonLook(bool local, std::int64_t storyState)
{
    ActionButtonLook look;
    if (local)
    {
        look.image = ACTION_IMAGE_PLAY;
        look.ribbon = RIBBON_HIDDEN;
        return look;
    }
    if (storyState == STORY_STATE_INSTALLING)
    {
        // Installing cannot be cancelled: the full ring spins and a press is refused.
        look.image = ACTION_IMAGE_STOP_DOWNLOAD;
        look.trackColour = RING_COLOUR_PROGRESS_BACKGROUND;
        look.circleColour = RING_COLOUR_STOP;
        look.progress = 1;
        look.spinner = true;
        look.enabled = false;
        return look;
    }
    if (storyState != STORY_STATE_DOWNLOAD_REQUESTED && storyState != STORY_STATE_DOWNLOADING)
    {
        look.image = ACTION_IMAGE_DOWNLOAD;
        look.imageBottomInset = 13;
        look.ribbon = RIBBON_SHOWN_IF_WANTED;
        look.sizeLabelShown = true;
        return look;
    }
    // A download under way stays pressable so that a press can cancel it.
    look.image = ACTION_IMAGE_STOP_DOWNLOAD;
    look.trackColour = RING_COLOUR_PROGRESS_BACKGROUND;
    look.circleColour = RING_COLOUR_STOP;
    look.ribbon = RIBBON_HIDDEN;
    return look;
}

} // namespace ZORBEL
