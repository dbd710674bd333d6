#pragma once

// The process's one story play: the argument list the next play hands to the player, and the mark
// of the player on screen (pending from the play request until the player is up, so that a second
// request in between starts nothing). Main thread only.

#include <string>
#include <vector>

namespace ZORBEL
{

enum EEngineViewMark : int
{
    ENGINE_VIEW_NONE = 0,
    // A play was asked for and the player is about to be shown.
    ENGINE_VIEW_PENDING = 1,
    ENGINE_VIEW_SHOWN = 2,
};

class PlayerState
{
public:
    // gArguments: "dummy_arg", "-package", name, "-reason", reason.
    static const std::vector<std::string>& arguments();
    static void setArguments(std::vector<std::string> arguments);

    // currentEngineView.
    static EEngineViewMark currentEngineView();
    static void setCurrentEngineView(EEngineViewMark mark);
    static bool hasEngineView() { return currentEngineView() != ENGINE_VIEW_NONE; }
};

} // namespace ZORBEL
