/*
 * Lays out a header, a description line and a toggle switch inside one main view, and ties the
 * switch to the user setting for downloading only over Wi-Fi. viewWillAppear loads the stored
 * value into the switch, and viewWillDisappear writes the switch back; each runs its base class
 * first. A change of the switch's value only swaps the thumb between its on and off tints.
 */
#include "shell/ui/screens/SettingsController.h"

#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/kit/ToggleSwitch.h"

#include <QLabel>

namespace ZORBEL
{

namespace
{
constexpr double MARGIN = 12.0;
constexpr double HEADER_TOP = 40.0;
constexpr double HEADER_HEIGHT = 20.0;
constexpr double TEXT_POINT_SIZE = 14.0;
constexpr double SWITCH_RIGHT = 62.0;

QString textColorSheet(const QColor& color)
{
    // QColor(255, 255, 255, 178) gives "rgba(255, 255, 255, 178)", with alpha written on a 0 to
    // 255 scale.
    return QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}
} // namespace

SettingsController::SettingsController(UserSettings& settings, const Strings& strings, QWidget* parent)
    : MenuItemViewController(parent), m_settings(settings), m_mainView(new View(this)),
      m_header(new QLabel(m_mainView)), m_description(new QLabel(m_mainView)),
      m_switch(new ToggleSwitch(QPointF(0, 0), m_mainView))
{
    setMenuTitle(QStringLiteral("SETTINGS"));
    titleLabel()->setText(QString::fromStdString(strings.get("SETTINGS")));
    m_header->setText(QString::fromStdString(strings.get("DOWNLOADS")));
    m_header->setFont(mediumFont(TEXT_POINT_SIZE));
    m_header->setStyleSheet(textColorSheet(headerColor()));
    m_description->setText(QString::fromStdString(strings.get("settings_download_over_wifi_title")));
    m_description->setFont(regularFont(TEXT_POINT_SIZE));
    m_description->setStyleSheet(textColorSheet(descriptionColor()));
    m_switch->setTrackTint(trackTint());
    m_switch->setOnTint(onTint());
    m_switch->setThumbTint(thumbOffTint());
    connect(m_switch, &ToggleSwitch::valueChanged, this, [this] { switchStatusChange(); });
    layoutSubviews();
}

void SettingsController::layoutSubviews()
{
    const QRectF content = contentFrame();
    m_mainView->setFrame(content);
    const double width = content.width();
    m_header->setGeometry(QRectF(MARGIN, HEADER_TOP, width - 2 * MARGIN, HEADER_HEIGHT).toAlignedRect());
    const QRectF header = setFitRectY(m_header);
    // The description starts right under the fitted header, taking the header's x, width and
    // height, and is then fitted itself.
    m_description->setGeometry(
        QRectF(header.x(), header.y() + header.height(), header.width(), header.height()).toAlignedRect());
    // The switch's y comes from the fitted description. A content width of 320 puts the switch's
    // left edge at 258.
    const QRectF description = setFitRectY(m_description);
    // The switch keeps its own size; only its origin comes from the description's line.
    m_switch->setFrame(QRectF(QPointF(width - SWITCH_RIGHT, description.y()),
                              QSizeF(ToggleSwitch::WIDTH, ToggleSwitch::HEIGHT)));
}

void SettingsController::viewWillAppear()
{
    // The base class runs before loading, so the switch is set each time the screen comes back on
    // screen.
    MenuItemViewController::viewWillAppear();
    loadSettings();
}

void SettingsController::viewWillDisappear()
{
    MenuItemViewController::viewWillDisappear();
    saveSettings();
}

void SettingsController::setViewEnabled(bool enabled)
{
    MenuItemViewController::setViewEnabled(enabled);
    // Disabling the main view disables the header, description and switch with it, since they are
    // its children.
    m_mainView->setEnabled(enabled);
}

void SettingsController::loadSettings()
{
    m_switch->setOn(m_settings.readDownloadOnlyOnWifi());
    // The thumb is recoloured directly after loading, so its tint follows the stored value without
    // depending on the switch's own signal.
    switchStatusChange();
}

void SettingsController::saveSettings()
{
    // The store writes each value through to its file before it returns.
    m_settings.setDownloadOnlyOnWifi(m_switch->isOn());
}

void SettingsController::switchStatusChange()
{
    m_switch->setThumbTint(m_switch->isOn() ? thumbOnTint() : thumbOffTint());
}

} // namespace ZORBEL
