/*
 * Provides a modal alert, a stack of screens that fade in and out, and mouse-driven tap, pan and
 * swipe recognizers. AlertController dims its parent and centres a fixed-width box, and layoutBox
 * lays out its labels and action rows. NavigationStack keeps screens in push order and fades them
 * through animate, hiding the screen beneath after a push and showing it again on a pop. Each
 * recognizer filters its view's mouse events: the base class tracks press and position and calls
 * onPress, onMove and onRelease. Subclasses then report their outcome through setState.
 */
#include "shell/ui/kit/Controls.h"

#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Style.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>

namespace ZORBEL
{

namespace
{
constexpr double ALERT_WIDTH = 270.0;
constexpr double ALERT_PADDING = 16.0;
constexpr double ACTION_HEIGHT = 44.0;
} // namespace

// Made without a parent; present gives it one.
AlertController::AlertController(const QString& title, const QString& message)
    : View(nullptr), m_box(new View(this)), m_title(new QLabel(title, m_box)),
      m_message(new QLabel(message, m_box))
{
    // Translucent black dims everything beneath the alert, since the alert covers its parent.
    setBackgroundColor(QColor(0, 0, 0, 100));
    m_box->setBackgroundColor(QColor(248, 248, 248));
    m_title->setFont(mediumFont(TITLE_POINT_SIZE));
    m_message->setFont(regularFont(MESSAGE_POINT_SIZE));
    for (QLabel* label : {m_title, m_message})
    {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
    }
}

void AlertController::addAction(const QString& title, std::function<void()> handler)
{
    auto* action = new View(m_box);
    action->setBackgroundColor(QColor(255, 255, 255));
    auto* label = new QLabel(title, action);
    label->setFont(regularFont(MESSAGE_POINT_SIZE));
    label->setAlignment(Qt::AlignCenter);
    // The label lets clicks through, so the action view itself gets the press and emits tapped.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_actions.push_back(action);
    connect(action, &View::tapped, this,
            [this, handler = std::move(handler)]
            {
                // The alert hides and schedules its own deletion before the handler runs.
                // deleteLater defers the destruction, so the captured handler stays usable until
                // this lambda returns.
                hide();
                deleteLater();
                if (handler)
                {
                    handler();
                }
            });
    layoutBox();
}

void AlertController::present(QWidget* parent)
{
    setParent(parent);
    // parent must not be null. The alert fills the parent's rect, and the box is centred within
    // it.
    setGeometry(parent->rect());
    layoutBox();
    show();
    raise();
}

void AlertController::layoutBox()
{
    const double inner = ALERT_WIDTH - 2 * ALERT_PADDING;
    // Word wrap is on, so heights follow from the inner width of 270 - 2 x 16 = 238.
    const double titleHeight = m_title->heightForWidth(static_cast<int>(inner));
    const double messageHeight = m_message->heightForWidth(static_cast<int>(inner));
    double y = ALERT_PADDING;
    m_title->setGeometry(QRectF(ALERT_PADDING, y, inner, titleHeight).toAlignedRect());
    y += titleHeight + 4;
    m_message->setGeometry(QRectF(ALERT_PADDING, y, inner, messageHeight).toAlignedRect());
    y += messageHeight + ALERT_PADDING;
    // Take a title 20 high and a message 40 high. The title sits at y 16 and the message at 40,
    // and the first action starts at 97 with height 43. The one-unit gap shows the box's
    // background as a separator, and the box ends 140 high.
    for (View* action : m_actions)
    {
        action->setFrame(QRectF(0, y + 1, ALERT_WIDTH, ACTION_HEIGHT - 1));
        action->findChild<QLabel*>()->setGeometry(action->rect());
        y += ACTION_HEIGHT;
    }
    // The box is centred in the alert's own size, so present must set the geometry before this
    // runs.
    m_box->setFrame(QRectF((width() - ALERT_WIDTH) / 2.0, (height() - y) / 2.0, ALERT_WIDTH, y));
}

NavigationStack::NavigationStack(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void NavigationStack::push(View* screen)
{
    // Guarded because the screen beneath may be deleted before the fade completes.
    QPointer<View> below = top();
    screen->setParent(this);
    screen->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    // Starts transparent and fades in. The animation is owned by the screen, so it stops if the
    // screen is deleted.
    screen->setAlpha(0);
    screen->show();
    screen->raise();
    m_screens.emplace_back(screen);
    QPointer<NavigationStack> self(this);
    animate(
        screen, FADE_SECONDS, 0, [screen](double t) { screen->setAlpha(t); },
        [below, screen, self]
        {
            screen->setAlpha(1);
            // Only while the screen still covers it: popped within the fade, the screen beneath
            // is the top again and stays shown.
            if (below && self && self->top() == screen)
            {
                below->hide();
            }
        });
}

bool NavigationStack::pop()
{
    return popTop(false);
}

bool NavigationStack::popDetaching()
{
    return popTop(true);
}

bool NavigationStack::popTop(bool detach)
{
    // The bottom screen is never popped; with fewer than two screens nothing changes.
    if (m_screens.size() < 2)
    {
        return false;
    }
    QPointer<View> leaving = m_screens.back();
    m_screens.pop_back();
    if (View* beneath = top())
    {
        // The push's completion hid this screen. It returns at full alpha at once while the
        // leaving one fades over it.
        beneath->show();
        beneath->setAlpha(1);
    }
    if (!leaving)
    {
        // A leaving screen that is already destroyed has nothing to fade.
        return true;
    }
    View* screen = leaving.data();
    if (!detach)
    {
        // Without detaching, the screen owns its fade and is deleted when the fade ends.
        animate(
            screen, FADE_SECONDS, 0, [screen](double t) { screen->setAlpha(1.0 - t); },
            [screen] { screen->deleteLater(); });
        return true;
    }
    // The fade is owned by the stack, not the screen: the screen may be destroyed by its owner
    // while the fade runs, and a screen pushed again meanwhile must stay where it is.
    QPointer<NavigationStack> self(this);
    animate(
        this, FADE_SECONDS, 0,
        [leaving, self](double t)
        {
            // Checked at each step: the screen still exists, is still this stack's child and has
            // not been pushed again.
            if (leaving && self && leaving->parentWidget() == self && !self->contains(leaving))
            {
                leaving->setAlpha(1.0 - t);
            }
        },
        [leaving, self]
        {
            if (leaving && self && leaving->parentWidget() == self && !self->contains(leaving))
            {
                leaving->hide();
                // A detached screen ends hidden and without a parent, left to whoever owns it.
                leaving->setParent(nullptr);
            }
        });
    return true;
}

GestureRecognizer::GestureRecognizer(QWidget* view, Action action)
    : QObject(view), m_action(std::move(action))
{
    view->installEventFilter(this);
}

void GestureRecognizer::setState(EGestureState state)
{
    m_state = state;
    // The action sees only the began, changed, ended and recognized states, never possible or
    // failed.
    if (m_action && state != GESTURE_STATE_POSSIBLE && state != GESTURE_STATE_FAILED)
    {
        m_action(*this);
    }
}

bool GestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left button starts tracking; other buttons leave the current gesture as it is.
        if (mouse->button() != Qt::LeftButton)
        {
            break;
        }
        m_down = true;
        m_start = m_location = mouse->position();
        // Each left press resets start, location and state, so a gesture runs from one press to
        // its release.
        m_state = GESTURE_STATE_POSSIBLE;
        onPress();
        break;
    }
    case QEvent::MouseMove:
        // Moves with no tracked press are ignored.
        if (m_down)
        {
            m_location = static_cast<QMouseEvent*>(event)->position();
            onMove();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_down)
        {
            m_down = false;
            m_location = static_cast<QMouseEvent*>(event)->position();
            onRelease();
        }
        break;
    default:
        break;
    }
    // Events are only watched, never consumed, so the view still receives every press, move and
    // release.
    return QObject::eventFilter(watched, event);
}

void TapGestureRecognizer::onPress() {}

void TapGestureRecognizer::onRelease()
{
    const QPointF moved = translation();
    // Total movement under SLOP is a tap; anything farther fails.
    if (std::hypot(moved.x(), moved.y()) < SLOP)
    {
        setState(GESTURE_STATE_RECOGNIZED);
    }
    else
    {
        setState(GESTURE_STATE_FAILED);
    }
}

void PanGestureRecognizer::onPress() {}

void PanGestureRecognizer::onMove()
{
    if (state() == GESTURE_STATE_BEGAN || state() == GESTURE_STATE_CHANGED)
    {
        // Once the pan has begun, every further move reports CHANGED.
        setState(GESTURE_STATE_CHANGED);
        return;
    }
    const QPointF moved = translation();
    // Before that, only movement of at least START_THRESHOLD begins the pan; smaller moves keep it
    // possible.
    if (std::hypot(moved.x(), moved.y()) >= START_THRESHOLD)
    {
        setState(GESTURE_STATE_BEGAN);
    }
}

void PanGestureRecognizer::onRelease()
{
    if (state() == GESTURE_STATE_BEGAN || state() == GESTURE_STATE_CHANGED)
    {
        setState(GESTURE_STATE_ENDED);
    }
    else
    {
        // A release before the pan began fails, so the action is never called for it.
        setState(GESTURE_STATE_FAILED);
    }
}

SwipeGestureRecognizer::SwipeGestureRecognizer(QWidget* view, int directions, Action action)
    : GestureRecognizer(view, std::move(action)), m_directions(directions)
{
}

void SwipeGestureRecognizer::onPress() {}

void SwipeGestureRecognizer::onRelease()
{
    const QPointF moved = translation();
    // The larger axis decides, and a tie counts as horizontal. For example, moved (-30, 10) is a
    // leftward swipe of distance 30.
    const bool horizontal = std::fabs(moved.x()) >= std::fabs(moved.y());
    const double distance = horizontal ? std::fabs(moved.x()) : std::fabs(moved.y());
    const ESwipeDirection direction = horizontal
                                          ? (moved.x() > 0 ? SWIPE_DIRECTION_RIGHT : SWIPE_DIRECTION_LEFT)
                                          : (moved.y() > 0 ? SWIPE_DIRECTION_DOWN : SWIPE_DIRECTION_UP);
    // m_directions is a bit mask. A long enough swipe in a direction missing from it still fails.
    if (distance >= MIN_DISTANCE && (m_directions & direction))
    {
        m_direction = direction;
        setState(GESTURE_STATE_RECOGNIZED);
    }
    else
    {
        setState(GESTURE_STATE_FAILED);
    }
}

} // namespace ZORBEL
