/*
 * Tracks the volume and playback status of one MPRIS player on a D-Bus connection. The constructor
 * subscribes to the bus daemon's NameOwnerChanged signal and calls choosePlayer. choosePlayer
 * lists the bus names, picks the lowest-sorting one under the MPRIS prefix and hands it to follow.
 * follow moves the PropertiesChanged subscription to that player, resets the state and reads both
 * values with a blocking GetAll; later signals update them through apply. A name change that
 * removes the followed player, or adds one that sorts earlier, starts the choice again.
 */
#include "shell/platform/MprisPlayerState.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

#include <algorithm>

namespace ZORBEL
{

namespace
{

const QString PREFIX = QStringLiteral("org.mpris.MediaPlayer2.");
const QString PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

MprisPlayerState::MprisPlayerState(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    // Without a connection no signal is subscribed and no player is chosen, so playerName stays
    // empty, volume 0 and status "Stopped".
    if (!m_bus.isConnected())
    {
        return;
    }
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    choosePlayer();
}

void MprisPlayerState::choosePlayer()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // Blocks for at most CALL_TIMEOUT_MS. A failed or timed-out reply leaves the list empty, so
    // follow gets an empty name and the state resets.
    const QDBusReply<QStringList> reply = m_bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
    QStringList players;
    if (reply.isValid())
    {
        for (const QString& name : reply.value())
        {
            if (name.startsWith(PREFIX))
            {
                players.append(name);
            }
        }
    }
    // Sorting makes the choice independent of the bus's listing order: given
    // "org.mpris.MediaPlayer2.vlc" and "org.mpris.MediaPlayer2.mpv", mpv is followed.
    std::sort(players.begin(), players.end());
    follow(players.isEmpty() ? QString() : players.first());
}

void MprisPlayerState::follow(const QString& name)
{
    // The old player's subscription goes first, so its later changes cannot be applied to the new
    // player's state.
    if (!m_player.isEmpty())
    {
        m_bus.disconnect(m_player, PATH, PROPERTIES_INTERFACE, QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    m_player = name;
    // Reset before reading, so a property the new player's GetAll omits does not keep the previous
    // player's value.
    m_volume = 0.0;
    m_status = QStringLiteral("Stopped");
    if (m_player.isEmpty())
    {
        return;
    }
    m_bus.connect(m_player, PATH, PROPERTIES_INTERFACE, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    readAll();
}

void MprisPlayerState::readAll()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_player, PATH, PROPERTIES_INTERFACE, QStringLiteral("GetAll"));
    call << PLAYER_INTERFACE;
    const QDBusReply<QVariantMap> reply = m_bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
    if (reply.isValid())
    {
        apply(reply.value());
    }
}

void MprisPlayerState::apply(const QVariantMap& properties)
{
    const auto volume = properties.constFind(QStringLiteral("Volume"));
    if (volume != properties.constEnd())
    {
        bool ok = false;
        const double value = volume->toDouble(&ok);
        // A Volume that is not numeric leaves the previous value in place.
        if (ok)
        {
            m_volume = value;
        }
    }
    const auto status = properties.constFind(QStringLiteral("PlaybackStatus"));
    if (status != properties.constEnd())
    {
        m_status = status->toString();
    }
}

void MprisPlayerState::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    if (!name.startsWith(PREFIX))
    {
        return;
    }
    // A player left, or one came that sorts before the followed one: choose again.
    if ((name == m_player && newOwner.isEmpty()) || m_player.isEmpty() ||
        (!newOwner.isEmpty() && name < m_player))
    {
        // With nothing followed, any player name appearing or vanishing also leads here.
        // choosePlayer lists every name again rather than taking this one.
        choosePlayer();
    }
}

void MprisPlayerState::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                           const QStringList& invalidated)
{
    // The signal covers every interface on the path, and only the Player interface holds Volume
    // and PlaybackStatus.
    if (interface != PLAYER_INTERFACE)
    {
        return;
    }
    apply(changed);
    if (invalidated.contains(QStringLiteral("Volume")) ||
        invalidated.contains(QStringLiteral("PlaybackStatus")))
    {
        // Invalidated properties arrive without values, so a full GetAll fetches them again.
        readAll();
    }
}

} // namespace ZORBEL
