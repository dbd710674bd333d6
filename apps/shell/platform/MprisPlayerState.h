#pragma once

// The first MPRIS media player on a D-Bus bus (names "org.mpris.MediaPlayer2.*", in name order):
// its volume and playback status, read once when it appears and then kept from its
// PropertiesChanged signals. Players coming and going are followed through the bus's
// NameOwnerChanged. Every D-Bus call waits at most 100 ms. Lives on the thread whose event loop
// delivers the bus's signals (the main thread).

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace ZORBEL
{

class MprisPlayerState : public QObject
{
    Q_OBJECT
public:
    static constexpr int CALL_TIMEOUT_MS = 100;

    explicit MprisPlayerState(const QDBusConnection& bus, QObject* parent = nullptr);

    // The bus name followed, empty without a player.
    const QString& playerName() const { return m_player; }
    double volume() const { return m_volume; }
    // "Playing", "Paused", "Stopped"; "Stopped" without a player.
    const QString& playbackStatus() const { return m_status; }

private slots:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void choosePlayer();
    void follow(const QString& name);
    void readAll();
    void apply(const QVariantMap& properties);

    QDBusConnection m_bus;
    QString m_player;
    double m_volume = 0.0;
    QString m_status = QStringLiteral("Stopped");
};

} // namespace ZORBEL
