#pragma once

// The player: one story played by the engine in the shell's window, over the details screen. The
// engine draws into an off-screen frame buffer; each frame is read back into an image that the
// widget paints, so the close button, an ordinary child widget, stays above it, on any platform
// plugin (offscreen included). A precise 16 ms timer runs each frame.
//
// Input: the left button (or one finger) makes touches, with the moves of a drag that began in the
// dead zone dropped until it enters the live zone; a click in the live zone shows the close button
// for 2 seconds. The right button's drags and the arrow and WASD keys turn the view.
//
// Leaving: the close button, the story's stopped state, the script's quit request and the window
// being minimised ask the delegate once to remove the player (contentExit); the engine stops when
// the player is hidden, closed or the application quits, once.

#include "ferrowe/service/host/HostSession.h"
#include "ferrowe/service/host/HostSurface.h"
#include "shell/core/PlayerGeometry.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTimer;
class QGraphicsOpacityEffect;

namespace ZORBEL
{

class HostHeadless;
class PlayerContentDelegate;
class Strings;

class PlayerScreen : public QWidget, public HostSurface
{
    Q_OBJECT

public:
    static constexpr int FRAME_INTERVAL_MS = 16;
    static constexpr double FADE_SECONDS = 0.125;
    static constexpr double HOLD_SECONDS = 2.0;
    // Mouse travel (points) below which a press and release is a click.
    static constexpr int CLICK_SLOP = 4;

    struct Options
    {
        // Pixels per point of the device the shell shows (DeviceProfile's scale); the window's own
        // device-pixel ratio multiplies it.
        double profileScale = 1.0;
        // Where the story's shared directory is made ("<dataHome>/zorbel/shared/<name>").
        std::string dataHome;
        zorbelAudioOutput_t audio = ZORBEL_AUDIO_OUTPUT_DEVICE;
        // Words added to the story's arguments before the command line is built (test builds).
        std::vector<std::string> engineArguments;
        // Test seam: the captureFrame-th engine frame, as painted with the close button when it
        // shows, written to captureFile as PNG at the engine's pixel size; 0: none.
        int captureFrame = 0;
        std::string captureFile;
        // Tests: the processor clock of the clear colour, and the quit request's source.
        std::function<unsigned long()> clock;
        std::function<bool()> quitRequested;
    };

    // Covers parent. The delegate outlives the player.
    PlayerScreen(QWidget* parent, PlayerContentDelegate* delegate, const Strings& strings, Options options);
    ~PlayerScreen() override;

    // Builds the command line, loads the engine and plays; the frame timer runs on success. On a
    // refused argument or path, or without an OpenGL ES context, the error alert is shown and the
    // delegate asked to leave.
    bool startStory(const std::vector<std::string>& arguments, const std::string& contentPath,
                    const std::string& name);
    // Asks the delegate to leave, once.
    void doExit();
    // Stops the frame timer and the close button's fades, then stops and unloads the engine; once.
    void terminateEngine();

    const PlayerGeometry& playerGeometry() const { return m_geometry; }
    const std::string& commandLine() const { return m_commandLine; }
    // A copy of the last frame as painted (top row first); null before the first.
    QImage frame() const;
    QPushButton* closeButton() const { return m_closeButton; }
    bool isCloseButtonShowing() const { return m_closeVisible; }
    bool isFrameTimerRunning() const;
    // Whether each frame waits for the motion thread to take the frame's motion.
    bool isMotionAwaited() const { return m_session.isMotionAwaited(); }
    // Runs one frame now, as the timer does.
    void runFrame();
    // While set, each frame holds the story paused, and with it the engine's audio device; cleared,
    // the next frame resumes both. Cleared when a story starts; the application being hidden or
    // suspended sets it. A tap shows no close button while it is set.
    void setEnginePaused(bool paused) { m_enginePaused = paused; }
    bool isEnginePaused() const { return m_enginePaused; }

    // The host surface the session draws on.
    void pollEvents(std::vector<HostEvent>& events) override;
    HostArrowKeys getArrowKeys() const override { return m_keys; }
    void beginFrame() override;
    void endFrame() override;
    uint32_t getWidth() const override { return static_cast<uint32_t>(m_geometry.pixelWidth); }
    uint32_t getHeight() const override { return static_cast<uint32_t>(m_geometry.pixelHeight); }
    bool readPixels(std::vector<uint8_t>& rgba) const override;
    const char* getRenderer() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onStoryState(uint32_t state);
    void touch(int gestureState, QPointF point);
    void onTap(QPointF point);
    void showCloseButton();
    void setKey(int key, bool down);
    void fail(const QString& message);
    void placeCloseButton();
    void writeCapture();

    PlayerContentDelegate* m_delegate;
    const Strings& m_strings;
    Options m_options;
    PlayerGeometry m_geometry;
    std::string m_commandLine;
    std::unique_ptr<HostHeadless> m_gl;
    HostSession m_session;
    QTimer* m_timer;
    QPushButton* m_closeButton;
    QGraphicsOpacityEffect* m_closeOpacity;
    QObject* m_fades = nullptr;
    // The last frame read back, bottom row first as GL gives it.
    QImage m_readBack;
    bool m_hasFrame = false;
    std::vector<HostEvent> m_events;
    HostArrowKeys m_keys;
    bool m_unwinding = false;
    bool m_terminated = false;
    bool m_closeVisible = false;
    bool m_enginePaused = false;
    bool m_leftDown = false;
    bool m_rightDown = false;
    QPointF m_pressPoint;
    QPointF m_lastRight;
    double m_seconds = 0.0;
    int m_framesRun = 0;
    int m_framesDrawn = 0;
};

} // namespace ZORBEL
