#pragma once

// A menu screen with no content of its own, ready for a menu list that includes it.

#include "shell/ui/screens/MenuItemViewController.h"

namespace ZORBEL
{

class NotificationsController : public MenuItemViewController
{
    Q_OBJECT

public:
    using MenuItemViewController::MenuItemViewController;

    // Nothing on the screen can be used, so there is nothing to freeze.
    void setViewEnabled(bool enabled) override;
};

} // namespace ZORBEL
