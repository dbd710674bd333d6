#pragma once

// How the story action button looks for a story state: which image, which ring colours, how much
// ring, whether the ribbon, the size label and the spinner show and whether a press is taken. The
// widget only applies the row this table picks.

#include <cstdint>

namespace ZORBEL
{

enum EActionImage : int
{
    ACTION_IMAGE_PLAY = 0,
    ACTION_IMAGE_DOWNLOAD = 1,
    ACTION_IMAGE_STOP_DOWNLOAD = 2,
};

// Colours are named, not given: they come from the story's display item, and without one the
// button keeps the colours it has.
enum ERingColour : int
{
    RING_COLOUR_CLEAR = 0,
    RING_COLOUR_PLAY = 1,
    RING_COLOUR_STOP = 2,
    RING_COLOUR_PROGRESS_BACKGROUND = 3,
};

enum ERibbon : int
{
    RIBBON_UNCHANGED = 0,
    RIBBON_HIDDEN = 1,
    // Shown when the ribbon is wanted, else left as it is.
    RIBBON_SHOWN_IF_WANTED = 2,
};

struct ActionButtonLook
{
    EActionImage image = ACTION_IMAGE_DOWNLOAD;
    // The download image sits higher to leave room for the size label under it.
    double imageBottomInset = 0;
    ERingColour trackColour = RING_COLOUR_CLEAR;
    ERingColour circleColour = RING_COLOUR_PLAY;
    double progress = 0;
    ERibbon ribbon = RIBBON_UNCHANGED;
    bool sizeLabelShown = false;
    bool spinner = false;
    bool enabled = true;

    bool operator==(const ActionButtonLook&) const = default;
};

// local: the package is installed (no package counts as not local); it wins over every state.
ActionButtonLook actionButtonLook(bool local, std::int64_t storyState);

} // namespace ZORBEL
