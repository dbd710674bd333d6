#include "shell/platform/SystemAudio.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

using namespace ZORBEL;

namespace
{
// An MPRIS player's Player interface with the two properties the shell reads. It lives on a thread
// of its own, so it answers while the test's thread waits in a blocking call.
class FakeMprisPlayer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    double volume() const { return m_volume; }
    QString playbackStatus() const { return m_status; }

    double m_volume = 0.0;
    QString m_status = QStringLiteral("Stopped");
};

// A private session bus (dbus-daemon of its own, ended with the fixture), a connection for the
// fake player and one for the shell.
class SystemAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        ASSERT_TRUE(m_daemon.waitForStarted()) << "dbus-daemon did not start";
        ASSERT_TRUE(m_daemon.waitForReadyRead());
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty());
        m_serviceBus = QDBusConnection::connectToBus(m_address, QStringLiteral("player-side"));
        ASSERT_TRUE(m_serviceBus.isConnected());
        m_playerThread.start();
        m_player.moveToThread(&m_playerThread);
    }
    void TearDown() override
    {
        m_serviceBus.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(QStringLiteral("player-side"));
        QDBusConnection::disconnectFromBus(QStringLiteral("shell-side"));
        // Home again before it ends, so the fixture destroys an object of its own thread.
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_player, [this, home] { m_player.moveToThread(home); }, Qt::BlockingQueuedConnection);
        m_playerThread.quit();
        m_playerThread.wait();
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    QDBusConnection shellBus()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("shell-side"));
    }

    void publish(double volume, const char* status)
    {
        m_player.m_volume = volume;
        m_player.m_status = QString::fromLatin1(status);
        ASSERT_TRUE(m_serviceBus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &m_player,
                                                QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(m_serviceBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.fake")));
    }

    // The player's properties change, announced as an MPRIS player announces them.
    void change(double volume, const char* status)
    {
        m_player.m_volume = volume;
        m_player.m_status = QString::fromLatin1(status);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.mpris.MediaPlayer2.Player")
               << QVariantMap{{QStringLiteral("Volume"), volume},
                              {QStringLiteral("PlaybackStatus"), m_player.m_status}}
               << QStringList();
        ASSERT_TRUE(m_serviceBus.send(signal));
    }

    // Delivers the bus's signals until the condition holds; false when it still does not after
    // many rounds (only a broken build gets there).
    static bool deliverUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2000 && !condition(); ++i)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ::usleep(1000);
        }
        return condition();
    }

    QProcess m_daemon;
    QString m_address;
    QDBusConnection m_serviceBus{QStringLiteral("none")};
    QThread m_playerThread;
    FakeMprisPlayer m_player;
};

TEST_F(SystemAudioTest, VolumeAndPlaybackFollowThePlayerAndNoPlayerAnswersZero)
{
    SystemAudio audio(shellBus(), "unix:path=/nonexistent/pulse");
    EXPECT_EQ(audio.getVolumeLevel(), 0);
    EXPECT_EQ(audio.isMusicPlaying(), 0);
    // No sound server answers: no headphones.
    EXPECT_EQ(audio.getHeadsetState(), 0);

    publish(0.37, "Playing");
    ASSERT_TRUE(deliverUntil([&] { return audio.getVolumeLevel() == 3; }));
    EXPECT_EQ(audio.isMusicPlaying(), 1);
    EXPECT_EQ(audio.player().playerName(), QStringLiteral("org.mpris.MediaPlayer2.fake"));

    change(0.37, "Paused");
    ASSERT_TRUE(deliverUntil([&] { return audio.player().playbackStatus() == QStringLiteral("Paused"); }));
    EXPECT_EQ(audio.isMusicPlaying(), 1);

    change(1.0, "Stopped");
    ASSERT_TRUE(deliverUntil([&] { return audio.isMusicPlaying() == 0; }));
    EXPECT_EQ(audio.getVolumeLevel(), 10);

    // The player leaves the bus.
    change(0.8, "Playing");
    ASSERT_TRUE(deliverUntil([&] { return audio.isMusicPlaying() == 1; }));
    ASSERT_TRUE(m_serviceBus.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.fake")));
    ASSERT_TRUE(deliverUntil([&] { return audio.player().playerName().isEmpty(); }));
    EXPECT_EQ(audio.getVolumeLevel(), 0);
    EXPECT_EQ(audio.isMusicPlaying(), 0);
}

TEST_F(SystemAudioTest, APlayerAlreadyOnTheBusIsReadAtOnce)
{
    publish(0.5, "Paused");
    SystemAudio audio(shellBus(), "unix:path=/nonexistent/pulse");
    EXPECT_EQ(audio.getVolumeLevel(), 5);
    EXPECT_EQ(audio.isMusicPlaying(), 1);
}
} // namespace

#include "SystemAudioTest.moc"
