// zorbel_shell: the Glintway Stories window over a catalogue. The options are read first (with
// the catalogue defaults of the desktop host), then the application delegate launches and Qt's
// loop runs until the window closes; leaving saves every story's state.

#include "libanalytics/QRW.h"
#include "libanalytics/QRWCollector.h"
#include "libbackend/base/AppInfo.h"
#include "shell/core/SharedDirectory.h"
#include "shell/core/ShellOptions.h"
#include "shell/platform/IOSAnalytics.h"
#include "shell/platform/QRWAnalyticsFacade.h"
#include "shell/platform/ScreenDisplayInfo.h"
#include "shell/platform/ShellAnalyticsConfig.h"
#include "shell/platform/ShellServices.h"
#include "shell/platform/SystemAudio.h"
#include "shell/ui/kit/MinimiseWatcher.h"
#include "shell/ui/screens/AppDelegate.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
constexpr const char* PROGRAM = "zorbel_shell";
// The shell's own analytics tracking id, used when a story script names none.
constexpr const char* VEXMOOR_UID = "VX-GLINTWAY-STORIES-1";

// The engine reaches the shell's analytics and audio only while this is alive; it is declared
// after both and before the application delegate, so every engine ends before they go.
class InstalledShellServices
{
public:
    InstalledShellServices(ZORBEL::IOSAnalytics& analytics, ZORBEL::IAudio& audio)
    {
        ZORBEL::installShellServices(&analytics, &audio);
    }
    ~InstalledShellServices() { ZORBEL::removeShellServices(); }
    InstalledShellServices(const InstalledShellServices&) = delete;
    InstalledShellServices& operator=(const InstalledShellServices&) = delete;
};

// SIGTERM and SIGINT end the loop as closing the window does, so that the states are saved: the
// handler only writes to a pipe that the loop watches.
int s_quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_quitPipe[1], &byte, 1);
}

// Writes the window's picture whenever the event loop is about to wait, after something was
// painted since the last picture.
class IdleCapture : public QObject
{
public:
    IdleCapture(QWidget* window, QString path) : m_window(window), m_path(std::move(path))
    {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &IdleCapture::capture);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!m_grabbing && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest))
        {
            m_dirty = true;
        }
        return false;
    }

private:
    void capture()
    {
        if (!m_dirty || !m_window || !m_window->isVisible())
        {
            return;
        }
        m_grabbing = true;
        const QPixmap picture = m_window->grab();
        m_grabbing = false;
        m_dirty = false;
        // Written beside and renamed, so that a reader never sees half a picture.
        const QString partial = m_path + QStringLiteral(".part");
        if (picture.save(partial, "PNG"))
        {
            std::rename(partial.toLocal8Bit().constData(), m_path.toLocal8Bit().constData());
        }
    }

    QPointer<QWidget> m_window;
    QString m_path;
    bool m_dirty = false;
    bool m_grabbing = false;
};
} // namespace

int main(int argc, char** argv)
{
    using namespace ZORBEL;
    ShellOptions options;
    applyShellDefaults(options, ZORBEL_SHELL_CATALOGUE, nullptr);
    std::string error;
    if (!parseShellOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(shellUsage(PROGRAM).c_str(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf("%s %s\n", PROGRAM, applicationVersion());
        return 0;
    }
    if (!options.configFile.empty())
    {
        std::ifstream in(options.configFile);
        if (!in)
        {
            std::fprintf(stderr, "%s: cannot read %s\n", PROGRAM, options.configFile.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        if (!applyShellConfig(text.str(), options, error))
        {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, options.configFile.c_str(), error.c_str());
            return 2;
        }
    }

    if (!options.analyticsUrl.empty())
    {
        // The library would only log a refused collector and send nothing; say so before starting.
        std::string host;
        if (!QRWCollector::check(options.analyticsUrl, host, error))
        {
            std::fprintf(stderr, "%s: --analytics: %s\n", PROGRAM, error.c_str());
            return 2;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(PROGRAM));
    QApplication::setApplicationDisplayName(QStringLiteral("Glintway Stories"));
    // X11 names the window's class after the application (xdotool --class zorbel_shell).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(PROGRAM));

    // Story scripts' analytics and audio state. Without a collector URL the library neither stores
    // nor sends anything, whatever a script asks.
    const AnalyticsConfig analyticsConfig = makeShellAnalyticsConfig(
        options.analyticsUrl, options.analyticsOptOut, options.dataDirectory, dataHomeDirectory());
    // The library's process instance keeps its trackers, which read the screen, to the process's end.
    static ScreenDisplayInfo s_display;
    QRWAnalyticsFacade analyticsFacade(QRW::sharedInstance(), analyticsConfig, &s_display);
    IOSAnalytics analytics(analyticsFacade, VEXMOOR_UID);
    SystemAudio audio;
    const InstalledShellServices services(analytics, audio);

    AppDelegateConfig config;
    config.options = options;
    config.resourcesDir = ZORBEL_SHELL_RESOURCES;
    config.imagesDir = ZORBEL_SHELL_IMAGES;
    AppDelegate app(config);
    QString launchError;
    if (!app.launch(&launchError))
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, launchError.toLocal8Bit().constData());
        return 1;
    }
    s_display.follow(app.window()->screen());
    if (QWindow* handle = app.window()->windowHandle())
    {
        QObject::connect(handle, &QWindow::screenChanged, handle,
                         [](QScreen* screen) { s_display.follow(screen); });
    }
    std::unique_ptr<IdleCapture> capture;
    if (!options.captureOnIdle.empty())
    {
        capture = std::make_unique<IdleCapture>(app.window(), QString::fromStdString(options.captureOnIdle));
    }
    // Minimising is leaving the foreground: what waits in memory is saved, as at quitting.
    const MinimiseWatcher minimise(app.window(),
                                   [&analyticsFacade] { analyticsFacade.onWillResignActive(); });
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (::pipe(s_quitPipe) == 0)
    {
        quitNotifier = std::make_unique<QSocketNotifier>(s_quitPipe[0], QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &application,
                         &QCoreApplication::quit);
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    const int status = application.exec();
    // What waits in memory is kept for the next run's sending.
    analyticsFacade.onWillTerminate();
    return status;
}
