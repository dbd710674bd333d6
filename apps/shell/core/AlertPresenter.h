#pragma once

// How the application delegate's logic asks the window for an alert, and what one button does.
// Titles and messages are localisation keys; the window looks them up.

#include <functional>
#include <string>
#include <vector>

namespace ZORBEL
{

struct AlertAction
{
    std::string titleKey;
    // Empty: the button only closes the alert.
    std::function<void()> handler;
};

class IAlertPresenter
{
public:
    virtual ~IAlertPresenter() = default;
    // Main thread. The actions appear in this order.
    virtual void showAlert(const std::string& titleKey, const std::string& messageKey,
                           std::vector<AlertAction> actions) = 0;
    // The application's update page ("POPUP_DOWNLOAD"); nothing when none is configured.
    virtual void openUpdatePage() = 0;
};

} // namespace ZORBEL
