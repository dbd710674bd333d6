#pragma once

// The full-screen player as the details screen sees it: started with the story's play arguments
// over the details screen, it calls back when the viewer leaves or the story ends. The player
// screen is the real one; the details screen's tests use a recording one.

#include <string>
#include <vector>

class QWidget;

namespace ZORBEL
{

class PlayerContentDelegate
{
public:
    virtual ~PlayerContentDelegate() = default;

    // The player asks to be removed (close button, story stopped, quit asked, window minimised).
    virtual void contentExit() = 0;
    // The story reached its end.
    virtual void contentEndOfStory() = 0;
};

class IPlayerHost
{
public:
    virtual ~IPlayerHost() = default;

    // Covers parent with the player and starts the story. arguments is the play argument list
    // ("dummy_arg", "-package", name, "-reason", ...); contentPath the installed package
    // directory; name the show's name.
    virtual void start(QWidget* parent, const std::vector<std::string>& arguments,
                       const std::string& contentPath, const std::string& name,
                       PlayerContentDelegate* delegate) = 0;
    // Removes the player and ends its story; nothing when none is shown.
    virtual void dismiss() = 0;
    virtual bool isShowing() const = 0;
};

} // namespace ZORBEL
