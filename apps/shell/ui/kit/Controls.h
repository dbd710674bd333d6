#pragma once

// The screens' small platform pieces: an alert with its actions, a navigation stack that fades
// screens in and out, and gesture recognisers (tap, pan, one-finger swipe) on any widget.

#include "shell/ui/kit/View.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

class QLabel;

namespace ZORBEL
{

class AlertController : public View
{
    Q_OBJECT

public:
    static constexpr double TITLE_POINT_SIZE = 16.0;
    static constexpr double MESSAGE_POINT_SIZE = 14.0;

    AlertController(const QString& title, const QString& message);

    // Actions are shown in the order they are added; a tap dismisses the alert, then runs handler.
    void addAction(const QString& title, std::function<void()> handler = {});
    // Covers parent and shows the alert box in its middle.
    void present(QWidget* parent);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    const std::vector<View*>& actionViews() const { return m_actions; }

private:
    void layoutBox();

    View* m_box;
    QLabel* m_title;
    QLabel* m_message;
    std::vector<View*> m_actions; // children of m_box
};

class NavigationStack : public View
{
    Q_OBJECT

public:
    static constexpr double FADE_SECONDS = 0.3;

    NavigationStack(const QRectF& frame, QWidget* parent);

    // Takes screen, fills the stack with it and fades it in over the top one, which is hidden
    // once the fade ends.
    void push(View* screen);
    // Fades the top screen out and deletes it, showing the one beneath; false with one or none.
    bool pop();
    // The same fade, but the screen is kept: hidden and unparented once the fade ends, for an
    // owner that pushes one screen again and again. Pushing it again before the fade ends keeps it.
    bool popDetaching();
    View* top() const { return m_screens.empty() ? nullptr : m_screens.back().data(); }
    std::size_t depth() const { return m_screens.size(); }

private:
    bool popTop(bool detach);
    bool contains(const View* screen) const
    {
        return std::any_of(m_screens.begin(), m_screens.end(),
                           [screen](const QPointer<View>& entry) { return entry.data() == screen; });
    }

    std::vector<QPointer<View>> m_screens;
};

// The platform's numbering of a recogniser's states.
enum EGestureState : int
{
    GESTURE_STATE_POSSIBLE = 0,
    GESTURE_STATE_BEGAN = 1,
    GESTURE_STATE_CHANGED = 2,
    GESTURE_STATE_ENDED = 3,
    GESTURE_STATE_CANCELLED = 4,
    GESTURE_STATE_FAILED = 5,
    GESTURE_STATE_RECOGNIZED = GESTURE_STATE_ENDED,
};

enum ESwipeDirection : int
{
    SWIPE_DIRECTION_RIGHT = 1,
    SWIPE_DIRECTION_LEFT = 2,
    SWIPE_DIRECTION_UP = 4,
    SWIPE_DIRECTION_DOWN = 8,
};

// Watches one widget's mouse events (a touch on the desktop) and calls its action.
class GestureRecognizer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer(QWidget* view, Action action);
    EGestureState state() const { return m_state; }
    // Where the gesture is now, in the view's coordinates.
    QPointF location() const { return m_location; }
    // How far it moved since it started.
    QPointF translation() const { return m_location - m_start; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void onPress() {}
    virtual void onMove() {}
    virtual void onRelease() {}
    void setState(EGestureState state);

    QPointF m_start;
    QPointF m_location;
    bool m_down = false;

private:
    Action m_action;
    EGestureState m_state = GESTURE_STATE_POSSIBLE;
};

// A press and release that moved less than the slop.
class TapGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double SLOP = 10.0;
    using GestureRecognizer::GestureRecognizer;

protected:
    void onPress() override;
    void onRelease() override;
};

// Begins once the press has moved 10 pixels, then changes with every move and ends on release.
class PanGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double START_THRESHOLD = 10.0;
    using GestureRecognizer::GestureRecognizer;

protected:
    void onPress() override;
    void onMove() override;
    void onRelease() override;
};

// A quick one-finger stroke of at least 50 pixels, mostly along one of the allowed directions.
class SwipeGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double MIN_DISTANCE = 50.0;
    SwipeGestureRecognizer(QWidget* view, int directions, Action action);
    ESwipeDirection direction() const { return m_direction; }

protected:
    void onPress() override;
    void onRelease() override;

private:
    int m_directions;
    ESwipeDirection m_direction = SWIPE_DIRECTION_RIGHT;
};

} // namespace ZORBEL
