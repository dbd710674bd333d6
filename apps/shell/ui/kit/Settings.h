#pragma once

// The user settings' store: an INI file through QSettings, "$XDG_CONFIG_HOME/zorbel/shell.ini" by
// default.

#include "shell/core/UserSettings.h"

#include <QSettings>
#include <QString>

namespace ZORBEL
{

class IniSettingsStore : public ISettingsStore
{
public:
    // An empty path means the default file.
    explicit IniSettingsStore(const QString& path = QString());

    static QString defaultPath();
    QString path() const { return m_settings.fileName(); }

    std::int64_t readInteger(const std::string& key) const override;
    bool readBool(const std::string& key) const override;
    void writeInteger(const std::string& key, std::int64_t value) override;
    void writeBool(const std::string& key, bool value) override;

private:
    mutable QSettings m_settings;
};

} // namespace ZORBEL
