#pragma once

// The settings screen: one switch, download stories only over Wi-Fi. The switch is read from the
// user settings each time the screen is shown and written back each time it goes off screen;
// flipping it only recolours its thumb.

#include "shell/ui/screens/MenuItemViewController.h"

class QLabel;

namespace ZORBEL
{

class Strings;
class ToggleSwitch;
class UserSettings;

class SettingsController : public MenuItemViewController
{
    Q_OBJECT

public:
    static QColor headerColor() { return QColor(255, 255, 255); }
    static QColor descriptionColor() { return QColor(255, 255, 255, 178); }
    static QColor trackTint() { return QColor(189, 189, 189, 128); }
    static QColor onTint() { return QColor(128, 222, 234, 128); }
    static QColor thumbOnTint() { return QColor(128, 222, 234); }
    static QColor thumbOffTint() { return QColor(189, 189, 189); }

    // settings and strings outlive the screen.
    SettingsController(UserSettings& settings, const Strings& strings, QWidget* parent = nullptr);

    void viewWillAppear() override;
    void viewWillDisappear() override;
    // Freezes and frees the screen's content.
    void setViewEnabled(bool enabled) override;

    void loadSettings();
    void saveSettings();

    ToggleSwitch* downloadOnlyWifiSwitch() const { return m_switch; }
    View* mainView() const { return m_mainView; }
    QLabel* header() const { return m_header; }
    QLabel* description() const { return m_description; }

protected:
    void layoutSubviews() override;

private:
    void switchStatusChange();

    UserSettings& m_settings;
    View* m_mainView;
    QLabel* m_header;       // child of m_mainView
    QLabel* m_description;  // child of m_mainView
    ToggleSwitch* m_switch; // child of m_mainView
};

} // namespace ZORBEL
