/*
 * Stores integer and boolean settings under string keys in one INI file through QSettings, by
 * default under the user's generic config location. Each write is synced at once, and a failed
 * sync is only logged.
 */
#include "shell/ui/kit/Settings.h"

#include "core/Log.h"

#include <QDir>
#include <QStandardPaths>

namespace ZORBEL
{

IniSettingsStore::IniSettingsStore(const QString& path)
    : m_settings(path.isEmpty() ? defaultPath() : path, QSettings::IniFormat)
{
}

QString IniSettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorbel/shell.ini");
}

std::int64_t IniSettingsStore::readInteger(const std::string& key) const
{
    // A missing key reads as 0, just as readBool reads it as false.
    return m_settings.value(QString::fromStdString(key), 0).toLongLong();
}

bool IniSettingsStore::readBool(const std::string& key) const
{
    return m_settings.value(QString::fromStdString(key), false).toBool();
}

void IniSettingsStore::writeInteger(const std::string& key, std::int64_t value)
{
    m_settings.setValue(QString::fromStdString(key), static_cast<qlonglong>(value));
    // The value is synced straight away so it reaches the file at the write itself, and the status
    // check below reflects this write.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
    {
        Log::warning("Settings: cannot write %s", m_settings.fileName().toUtf8().constData());
    }
}

void IniSettingsStore::writeBool(const std::string& key, bool value)
{
    m_settings.setValue(QString::fromStdString(key), value);
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
    {
        Log::warning("Settings: cannot write %s", m_settings.fileName().toUtf8().constData());
    }
}

} // namespace ZORBEL
