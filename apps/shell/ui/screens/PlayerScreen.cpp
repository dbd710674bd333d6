/*
 * Drives the story engine frame by frame inside a widget, turning Qt mouse and key input into
 * queued host events and painting each read-back frame. startStory must run first: it sizes the
 * player, makes the shared directory and command line, creates the headless GL context and starts
 * the session, then starts the timer. Each timer tick, runFrame drains the queued events, applies
 * the pause state, checks the quit request, draws and reads the frame back. Two flags order the
 * teardown: m_unwinding makes doExit tell the delegate once, m_terminated makes terminateEngine
 * stop once, and onStoryState checks both.
 */
#include "shell/ui/screens/PlayerScreen.h"

#include "core/Log.h"
#include "ferrowe/service/linux/HostHeadless.h"
#include "libzorbelclient/ZorbelClient.h"
#include "libzorbelclient/ZorbelClientDesktop.h"
#include "shell/core/PlayerCommandLine.h"
#include "shell/core/SharedDirectory.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/screens/PlayerHost.h"

#include <GLES3/gl3.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTransform>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace ZORBEL
{

namespace
{

constexpr int CLOSE_BUTTON_SIZE = 44;
constexpr int CLOSE_BUTTON_MARGIN = 8;
// Gesture states of the left button's pan.
constexpr int GESTURE_BEGAN = 1;
constexpr int GESTURE_CHANGED = 2;
constexpr int GESTURE_ENDED = 3;

} // namespace

PlayerScreen::PlayerScreen(QWidget* parent, PlayerContentDelegate* delegate, const Strings& strings,
                           Options options)
    : QWidget(parent), m_delegate(delegate), m_strings(strings), m_options(std::move(options)),
      m_timer(new QTimer(this)), m_closeButton(new QPushButton(QStringLiteral("\u2715"), this)),
      m_closeOpacity(new QGraphicsOpacityEffect(m_closeButton))
{
    if (!m_options.clock)
    {
        // The defaults are the processor clock and the engine's quit flag; tests replace both
        // through Options.
        m_options.clock = []() { return static_cast<unsigned long>(std::clock()); };
    }
    if (!m_options.quitRequested)
    {
        m_options.quitRequested = []() { return zorbelQuitRequested() != 0; };
    }
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves arrive with or without a button held; a drag is told by the press the player saw.
    setMouseTracking(true);
    // Without a parent the widget keeps its default geometry until the caller sets one.
    if (parent)
    {
        setGeometry(parent->rect());
    }
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(FRAME_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, &PlayerScreen::runFrame);

    m_closeButton->setObjectName(QStringLiteral("playerCloseButton"));
    m_closeButton->setFixedSize(CLOSE_BUTTON_SIZE, CLOSE_BUTTON_SIZE);
    m_closeOpacity->setOpacity(0.0);
    m_closeButton->setGraphicsEffect(m_closeOpacity);
    m_closeButton->hide();
    connect(m_closeButton, &QPushButton::clicked, this, &PlayerScreen::doExit);
    placeCloseButton();

    if (QWidget* top = window())
    {
        // Watches the top-level window, not this widget, so minimising ends the story and a window
        // resize moves the close button.
        top->installEventFilter(this);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &PlayerScreen::terminateEngine);
    // Hidden or suspended is the desktop's background; focus moving to another window is not.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state)
            { setEnginePaused(state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended); });
}

PlayerScreen::~PlayerScreen()
{
    terminateEngine();
}

void PlayerScreen::placeCloseButton()
{
    // The window is always portrait, so the button never turns.
    m_closeButton->move(width() - CLOSE_BUTTON_SIZE - CLOSE_BUTTON_MARGIN, CLOSE_BUTTON_MARGIN);
}

bool PlayerScreen::startStory(const std::vector<std::string>& arguments, const std::string& contentPath,
                              const std::string& name)
{
    m_unwinding = false;
    m_enginePaused = false;
    show();
    raise();
    setFocus();
    placeCloseButton();

    // A zero device-pixel ratio falls back to 1; profileScale 2 on a 1.5 ratio display gives 3
    // pixels per point.
    const double ratio = devicePixelRatioF() > 0.0 ? devicePixelRatioF() : 1.0;
    m_geometry = computePlayerGeometry(width(), height(), m_options.profileScale * ratio);

    std::string error;
    const auto shared = createSharedDirectory(m_options.dataHome, name, &error);
    if (!shared)
    {
        fail(QString::fromStdString(m_strings.get("PLAYER_ERROR_SHARED_DIRECTORY")) + QStringLiteral("\n") +
             QString::fromStdString(error));
        return false;
    }
    // The story's own arguments come first, then any extra options words, before the command line
    // is built.
    std::vector<std::string> engineArguments = arguments;
    engineArguments.insert(engineArguments.end(), m_options.engineArguments.begin(),
                           m_options.engineArguments.end());
    const PlayerCommandLine line = buildPlayerCommandLine(engineArguments, contentPath, *shared);
    if (!line.ok)
    {
        fail(QString::fromStdString(m_strings.get("PLAYER_ERROR_COMMAND_LINE")) + QStringLiteral("\n\"") +
             QString::fromStdString(line.refused) + QStringLiteral("\""));
        return false;
    }
    m_commandLine = line.text;

    m_gl = HostHeadless::create(getWidth(), getHeight(), error);
    if (!m_gl)
    {
        fail(QString::fromStdString(m_strings.get("PLAYER_ERROR_NO_CONTEXT")) + QStringLiteral("\n") +
             QString::fromStdString(error));
        return false;
    }
    // The engine's default target is the off-screen frame buffer HostHeadless binds.
    m_gl->beginFrame();
    // If the widget is gone when the session reports a state, the QPointer is null and the report
    // is dropped.
    QPointer<PlayerScreen> guard(this);
    m_session.setStateListener(
        [guard](uint32_t state)
        {
            if (guard)
            {
                guard->onStoryState(state);
            }
        });
    // The session starts at the geometry's pixel size, the same size the headless context was made
    // with.
    if (!m_session.startCommandLine(m_commandLine, getWidth(), getHeight(), m_options.audio, error))
    {
        fail(QString::fromStdString(m_strings.get("PLAYER_ERROR_PLAY")) + QStringLiteral("\n") +
             QString::fromStdString(error));
        return false;
    }
    // An interactive player, like the window host: the motion thread takes each frame's motion as
    // it is fed, and a frame does not wait for it.
    m_session.setMotionAwaited(false);
    // Until something feeds the motion source, the engine sees a phone lying flat and the story
    // opens looking at the floor: start straight ahead, as a viewer holding the phone up does.
    m_session.turnTo(0.0, 0.0, 0.0);
    // The timer starts only once every step above succeeded; each failure path has already shown
    // the alert and asked to leave.
    m_timer->start();
    return true;
}

void PlayerScreen::fail(const QString& message)
{
    auto* alert = new AlertController(QString::fromStdString(m_strings.get("PLAYER_ERROR_TITLE")), message);
    alert->setObjectName(QStringLiteral("playerErrorAlert"));
    alert->addAction(QString::fromStdString(m_strings.get("OK")));
    alert->present(parentWidget() ? parentWidget() : this);
    // The engine is stopped before the delegate is asked to leave, so nothing runs a frame after
    // the alert.
    terminateEngine();
    doExit();
}

void PlayerScreen::onStoryState(uint32_t state)
{
    // terminateEngine sets m_terminated before stopping the session, so a stopped state caused by
    // that stop, or arriving while already leaving, is not taken as the story's end.
    if (state == ZORBEL_STORY_STATE_STOPPED && !m_unwinding && !m_terminated)
    {
        m_delegate->contentEndOfStory();
        doExit();
    }
}

void PlayerScreen::doExit()
{
    // A second request, from the close button, quit flag, minimise or failure, is ignored, so
    // contentExit is called at most once.
    if (m_unwinding)
    {
        return;
    }
    m_unwinding = true;
    m_timer->stop();
    m_delegate->contentExit();
}

void PlayerScreen::terminateEngine()
{
    if (m_terminated)
    {
        return;
    }
    m_terminated = true;
    m_timer->stop();
    // Deleting the fades' owner ends any running fade, whose callbacks would otherwise still touch
    // the button.
    delete m_fades;
    m_fades = nullptr;
    if (m_gl)
    {
        m_session.stop();
        m_gl.reset();
    }
}

bool PlayerScreen::isFrameTimerRunning() const
{
    return m_timer->isActive();
}

void PlayerScreen::runFrame()
{
    if (m_terminated || !m_gl)
    {
        return;
    }
    ++m_framesRun;
    // Story time counts frames, not wall time: after 100 frames it is 1.6 seconds, however late
    // the timer fired.
    m_seconds = m_framesRun * (FRAME_INTERVAL_MS / 1000.0);
    std::vector<HostEvent> events;
    pollEvents(events);
    for (const HostEvent& event : events)
    {
        m_session.apply(event, m_seconds);
    }
    // Events are still delivered while not playing, but nothing is drawn and the frame count stays
    // put.
    if (!m_session.isPlaying())
    {
        return;
    }
    // The story's pause record pauses the engine and holds its audio device; the session sends
    // each record only on a change.
    HostEvent hold;
    hold.type = m_enginePaused ? EHostEvent::PAUSE : EHostEvent::RESUME;
    m_session.apply(hold, m_seconds);
    // The script asked to quit: leave once, and stop drawing.
    if (!m_enginePaused && m_options.quitRequested())
    {
        doExit();
        return;
    }
    // Held keys are applied for one frame interval of turning each frame.
    m_session.holdKeys(m_keys, FRAME_INTERVAL_MS / 1000.0, m_seconds);
    beginFrame();
    const unsigned long clock = m_options.clock();
    // The green component of the clear colour follows the clock, so tests fixing Options::clock
    // get a known background.
    glClearColor(0.0f, static_cast<float>((clock >> 4) & 255u) / 255.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    m_session.drawFrame();
    endFrame();
    ++m_framesDrawn;
    // m_framesDrawn is at least 1 here, so the default captureFrame of 0 never matches.
    if (m_options.captureFrame == m_framesDrawn && !m_options.captureFile.empty())
    {
        writeCapture();
    }
}

void PlayerScreen::writeCapture()
{
    // The widget drawn at the engine's pixel size, so the frame lands pixel for pixel and the
    // close button, a child, is drawn over it as on screen.
    QImage picture(m_geometry.pixelWidth, m_geometry.pixelHeight, QImage::Format_ARGB32_Premultiplied);
    // The ratio makes render draw the widget's logical size onto the pixel-sized image: a
    // 390-point widget with pixelWidth 1170 renders at 3.
    picture.setDevicePixelRatio(width() > 0 ? double(m_geometry.pixelWidth) / width() : 1.0);
    picture.fill(Qt::black);
    render(&picture);
    // Written beside and renamed, so that a reader never sees half a picture.
    const QString path = QString::fromStdString(m_options.captureFile);
    const QString partial = path + QStringLiteral(".part");
    if (!picture.save(partial, "PNG") ||
        std::rename(partial.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0)
    {
        Log::warning("PlayerScreen: cannot write frame %d to %s", m_framesDrawn,
                     m_options.captureFile.c_str());
    }
}

void PlayerScreen::pollEvents(std::vector<HostEvent>& events)
{
    // Events queued by the input handlers since the last frame are handed over and the queue
    // emptied, so each one is applied once.
    events.insert(events.end(), m_events.begin(), m_events.end());
    m_events.clear();
}

void PlayerScreen::beginFrame()
{
    m_gl->beginFrame();
}

void PlayerScreen::endFrame()
{
    // Read straight into the image that is painted: no copy, and no allocation once it has the
    // frame buffer's size. GL gives the bottom row first; the paint flips it.
    const int width = static_cast<int>(getWidth());
    const int height = static_cast<int>(getHeight());
    // The image is rebuilt only when the engine's pixel size changes.
    if (m_readBack.width() != width || m_readBack.height() != height)
    {
        m_readBack = QImage(width, height, QImage::Format_RGBA8888);
    }
    // A failed allocation leaves the previous frame showing.
    if (m_readBack.isNull())
    {
        return;
    }
    // Binds the off-screen frame buffer again so the read takes the engine's output.
    m_gl->beginFrame();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_readBack.bits());
    // On a read error m_hasFrame keeps its previous value and no repaint is asked for.
    if (glGetError() != GL_NO_ERROR)
    {
        return;
    }
    m_hasFrame = true;
    update();
}

QImage PlayerScreen::frame() const
{
    // Returns a flipped copy so callers get the top row first; m_readBack itself stays bottom
    // first.
    return m_hasFrame ? m_readBack.mirrored(false, true) : QImage();
}

bool PlayerScreen::readPixels(std::vector<uint8_t>& rgba) const
{
    return m_gl && m_gl->readPixels(rgba);
}

const char* PlayerScreen::getRenderer() const
{
    return m_gl ? m_gl->getRenderer() : "";
}

void PlayerScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_hasFrame)
    {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Mirrored top to bottom, as the read-back rows are bottom first.
    painter.setTransform(QTransform(1.0, 0.0, 0.0, -1.0, 0.0, height()));
    painter.drawImage(QRectF(0.0, 0.0, width(), height()), m_readBack);
}

void PlayerScreen::touch(int gestureState, QPointF point)
{
    // Truncated pixel coordinates, passed as floats.
    const double x = static_cast<int>(point.x() * m_geometry.resolutionScale);
    const double y = static_cast<int>(point.y() * m_geometry.resolutionScale);
    HostEvent event;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    switch (touchPhaseForGestureState(gestureState))
    {
    case ETouchPhase::BEGIN:
        event.type = EHostEvent::TOUCH_BEGIN;
        break;
    case ETouchPhase::MOVE:
        // A drag's moves outside the live zone are dropped; its begin and end are always sent.
        if (!m_geometry.liveZone.contains(x, y))
        {
            return;
        }
        event.type = EHostEvent::TOUCH_MOVE;
        break;
    case ETouchPhase::END:
        event.type = EHostEvent::TOUCH_END;
        break;
    case ETouchPhase::NONE:
        return;
    }
    m_events.push_back(event);
}

void PlayerScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        m_leftDown = true;
        m_pressPoint = event->position();
        // The press point is kept so the release can tell a click from a drag.
        touch(GESTURE_BEGAN, event->position());
    }
    else if (event->button() == Qt::RightButton)
    {
        m_rightDown = true;
        m_lastRight = event->position();
    }
}

void PlayerScreen::mouseMoveEvent(QMouseEvent* event)
{
    if (m_leftDown)
    {
        touch(GESTURE_CHANGED, event->position());
    }
    if (m_rightDown)
    {
        const QPointF delta = event->position() - m_lastRight;
        m_lastRight = event->position();
        HostEvent turn;
        turn.type = EHostEvent::TURN;
        // Turn deltas are the mouse travel since the last move, scaled to engine pixels.
        turn.x = static_cast<float>(delta.x() * m_geometry.resolutionScale);
        turn.y = static_cast<float>(delta.y() * m_geometry.resolutionScale);
        m_events.push_back(turn);
    }
}

void PlayerScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_leftDown)
    {
        m_leftDown = false;
        touch(GESTURE_ENDED, event->position());
        // Manhattan distance of at most 4 points: moving 3 across and 1 down is still a click, 3
        // and 2 is not.
        if ((event->position() - m_pressPoint).manhattanLength() <= CLICK_SLOP)
        {
            onTap(event->position());
        }
    }
    else if (event->button() == Qt::RightButton)
    {
        m_rightDown = false;
    }
}

void PlayerScreen::onTap(QPointF point)
{
    const double x = static_cast<int>(point.x() * m_geometry.resolutionScale);
    const double y = static_cast<int>(point.y() * m_geometry.resolutionScale);
    // The button is not shown again while visible, nor while paused or after the engine stopped,
    // and only for taps in the live zone.
    if (!m_geometry.liveZone.contains(x, y) || m_closeVisible || m_enginePaused || m_terminated)
    {
        return;
    }
    showCloseButton();
}

void PlayerScreen::showCloseButton()
{
    m_closeVisible = true;
    m_closeButton->show();
    m_closeButton->raise();
    // The fades belong to one owner, so stopping the engine ends them all at once.
    m_fades = new QObject(this);
    animate(
        m_fades, FADE_SECONDS, 0.0, [this](double t) { m_closeOpacity->setOpacity(t); },
        [this]()
        {
            // The fade out begins after the hold, so the button stays fully visible for
            // HOLD_SECONDS.
            animate(
                m_fades, FADE_SECONDS, HOLD_SECONDS,
                [this](double t) { m_closeOpacity->setOpacity(1.0 - t); },
                [this]()
                {
                    m_closeButton->hide();
                    m_closeVisible = false;
                    m_fades->deleteLater();
                    m_fades = nullptr;
                });
        });
}

void PlayerScreen::setKey(int key, bool down)
{
    switch (key)
    {
    case Qt::Key_Left:
    case Qt::Key_A:
        m_keys.left = down;
        break;
    case Qt::Key_Right:
    case Qt::Key_D:
        m_keys.right = down;
        break;
    case Qt::Key_Up:
    case Qt::Key_W:
        m_keys.up = down;
        break;
    case Qt::Key_Down:
    case Qt::Key_S:
        m_keys.down = down;
        break;
    default:
        break;
    }
}

void PlayerScreen::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeats are ignored so a held key stays down until its real release.
    if (!event->isAutoRepeat())
    {
        setKey(event->key(), true);
    }
}

void PlayerScreen::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
    {
        setKey(event->key(), false);
    }
}

void PlayerScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the player, by the delegate or otherwise, stops the engine.
    terminateEngine();
}

bool PlayerScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window())
    {
        // Minimised: the viewer left the story. Focus moving elsewhere does nothing.
        if (event->type() == QEvent::WindowStateChange && window()->isMinimized())
        {
            // Only minimising leaves; other window state changes and focus loss do nothing.
            doExit();
        }
        else if (event->type() == QEvent::Resize)
        {
            placeCloseButton();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ZORBEL
