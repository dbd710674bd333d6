/*
 * Gives the notifications menu screen an empty setViewEnabled.
 */
#include "shell/ui/screens/NotificationsController.h"

namespace ZORBEL
{

void NotificationsController::setViewEnabled(bool) {}

} // namespace ZORBEL
