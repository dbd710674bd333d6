/*
 * Tests the shell UI kit's controls. The alert covers its screen, lays out its actions in the
 * order they were added, and on a tap hides, runs that action's handler and deletes itself later.
 * NavigationStack fades a pushed screen in over about 300 ms on TestAnimationClock's time. Popping
 * removes the top screen at once and frees it after its fade, while popDetaching hands it back
 * parentless and hidden. The pan, tap and swipe recognisers share one view's mouse events, and a
 * pan starts only after the pointer moves more than 10 pixels.
 */
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Controls.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

TEST(ShellAlert, FacesActionsInOrderAndATapDismissesThenRunsItsHandlerOnce)
{
    View screen(QRectF(0, 0, 375, 667), nullptr);
    screen.show();
    std::vector<std::string> ran;
    // The alert is heap-allocated and deletes itself, so the QPointer watches it to make its
    // deletion observable.
    QPointer<AlertController> alert = new AlertController("Title", "A message");
    alert->addAction("First", [&] { ran.push_back("first"); });
    alert->addAction("Second", [&] { ran.push_back("second"); });
    alert->present(&screen);
    EXPECT_EQ(alert->titleLabel()->font().pointSizeF(), 16);
    EXPECT_TRUE(QFontInfo(alert->titleLabel()->font()).bold());
    EXPECT_EQ(alert->messageLabel()->font().pointSizeF(), 14);
    // The presented alert fills the whole screen it was presented on.
    EXPECT_EQ(alert->geometry(), screen.rect());
    ASSERT_EQ(alert->actionViews().size(), 2u);
    View* first = alert->actionViews()[0];
    View* second = alert->actionViews()[1];
    EXPECT_EQ(first->findChild<QLabel*>()->text(), "First");
    EXPECT_LT(first->y(), second->y()); // array order, top to bottom

    // Tapping the second action runs only its handler and hides the alert. Deletion waits for the
    // posted DeferredDelete events below.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_TRUE(alert->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull());
}

TEST(ShellNavigationStack, PushFadesInOverThreeTenthsAndPopRemovesTheTop)
{
    TestAnimationClock clock;
    NavigationStack stack(QRectF(0, 0, 100, 100), nullptr);
    auto* home = new View;
    stack.push(home);
    // The first push also fades in over 300 ms of the test clock.
    clock.advanceBy(300);
    EXPECT_DOUBLE_EQ(home->alpha(), 1.0);
    QPointer<View> details = new View;
    stack.push(details);
    EXPECT_EQ(stack.depth(), 2u);
    EXPECT_EQ(details->geometry(), stack.rect());
    // Halfway through the 300 ms fade the alpha lies between 0.3 and 0.7, and home stays shown
    // beneath.
    clock.advanceBy(150);
    EXPECT_GT(details->alpha(), 0.3);
    EXPECT_LT(details->alpha(), 0.7);
    EXPECT_FALSE(home->isHidden());
    clock.advanceBy(160);
    EXPECT_DOUBLE_EQ(details->alpha(), 1.0);
    // Home is hidden only once the fade has ended, 310 ms after the push.
    EXPECT_TRUE(home->isHidden());

    EXPECT_TRUE(stack.pop());
    // pop shows the screen beneath at once. The popped screen is deleted after its own fade, once
    // the deferred deletion is processed.
    EXPECT_FALSE(home->isHidden());
    EXPECT_EQ(stack.top(), home);
    clock.advanceBy(310);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(details.isNull());
    // A stack holding one screen refuses to pop and returns false.
    EXPECT_FALSE(stack.pop()); // the last screen stays
}

// Back pressed while a screen still fades in: the screen beneath comes back and stays, whether the
// leaving screen is deleted or kept.
TEST(ShellNavigationStack, APopWithinThePushsFadeLeavesTheScreenBeneathShown)
{
    for (const bool detach : {false, true})
    {
        SCOPED_TRACE(detach ? "popDetaching" : "pop");
        TestAnimationClock clock;
        NavigationStack stack(QRectF(0, 0, 100, 100), nullptr);
        auto* home = new View;
        stack.push(home);
        clock.advanceBy(300);
        std::unique_ptr<View> details = std::make_unique<View>();
        stack.push(details.get());
        // The pop comes 100 ms into the 300 ms fade-in.
        clock.advanceBy(100);
        EXPECT_TRUE(detach ? stack.popDetaching() : stack.pop());
        if (!detach)
            details.release(); // the stack deletes it after its fade
        clock.advanceBy(400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(stack.top(), home);
        EXPECT_FALSE(home->isHidden());
        // The interrupted fade-in leaves home fully opaque and shown.
        EXPECT_DOUBLE_EQ(home->alpha(), 1.0);
    }
}

TEST(ShellNavigationStack, PopDetachingFadesOutAndKeepsTheScreenUnlessPushedAgain)
{
    TestAnimationClock clock;
    NavigationStack stack(QRectF(0, 0, 100, 100), nullptr);
    stack.push(new View);
    clock.advanceBy(300);
    std::unique_ptr<View> details = std::make_unique<View>();
    stack.push(details.get());
    clock.advanceBy(310);

    // The depth drops at once, while the popped screen still fades out over about 300 ms.
    EXPECT_TRUE(stack.popDetaching());
    EXPECT_EQ(stack.depth(), 1u);
    clock.advanceBy(150);
    EXPECT_GT(details->alpha(), 0.3);
    EXPECT_LT(details->alpha(), 0.7);
    clock.advanceBy(160);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Kept, hidden and out of the stack: deleting the stack cannot free it.
    EXPECT_EQ(details->parentWidget(), nullptr);
    // Once its fade ends, the detached screen has no parent and is hidden, so the caller's
    // unique_ptr remains its only owner.
    EXPECT_TRUE(details->isHidden());

    // Pushed again, then popped and pushed again within the fade: the late fade leaves it alone.
    stack.push(details.get());
    clock.advanceBy(310);
    EXPECT_TRUE(stack.popDetaching());
    clock.advanceBy(100);
    // Pushing the screen again 100 ms into its detaching fade means the fade's end must not detach
    // or hide it.
    stack.push(details.get());
    clock.advanceBy(400);
    EXPECT_EQ(stack.top(), details.get());
    EXPECT_EQ(details->parentWidget(), &stack);
    EXPECT_FALSE(details->isHidden());
    EXPECT_DOUBLE_EQ(details->alpha(), 1.0);

    // Its owner may delete it during the fade.
    EXPECT_TRUE(stack.popDetaching());
    clock.advanceBy(100);
    // Freeing the screen mid-fade must leave the stack's later animation steps untouched.
    details.reset();
    clock.advanceBy(300);
    EXPECT_EQ(stack.depth(), 1u);
}

TEST(ShellGestures, PanStartsAfterTenPixelsAndTapsAndSwipesAreRecognised)
{
    View view(QRectF(0, 0, 200, 200), nullptr);
    view.show();
    std::vector<int> panStates;
    PanGestureRecognizer pan(&view, [&](GestureRecognizer& g) { panStates.push_back(g.state()); });
    int taps = 0;
    TapGestureRecognizer tap(&view, [&](GestureRecognizer&) { ++taps; });
    std::vector<int> swipes;
    SwipeGestureRecognizer swipe(&view, SWIPE_DIRECTION_LEFT | SWIPE_DIRECTION_RIGHT,
                                 [&](GestureRecognizer& g)
                                 { swipes.push_back(static_cast<SwipeGestureRecognizer&>(g).direction()); });

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    // A 5-pixel move is under the threshold, so the pan reports nothing.
    QTest::mouseMove(&view, QPoint(105, 100)); // under the threshold
    EXPECT_TRUE(panStates.empty());
    QTest::mouseMove(&view, QPoint(111, 100));
    QTest::mouseMove(&view, QPoint(170, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(170, 100));
    // The move to 111 begins the pan, the move to 170 changes it, and the release ends it.
    EXPECT_EQ(panStates, (std::vector<int>{GESTURE_STATE_BEGAN, GESTURE_STATE_CHANGED, GESTURE_STATE_ENDED}));
    // The translation is measured from the press at 100, not from where the pan began: 170 - 100 =
    // 70.
    EXPECT_EQ(pan.translation(), QPointF(70, 0));
    EXPECT_EQ(taps, 0);
    // The drag fires no tap, and its 70-pixel move to the right counts as a right swipe.
    EXPECT_EQ(swipes, std::vector<int>{SWIPE_DIRECTION_RIGHT});

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(taps, 1);
    // A click without movement fires the tap and leaves the pan failed.
    EXPECT_EQ(pan.state(), GESTURE_STATE_FAILED);

    // Upwards is not an allowed direction of this swipe.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 150));
    QTest::mouseMove(&view, QPoint(100, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(swipes.size(), 1u);
    // A 90-pixel upward move fails the swipe, which allows only left and right.
    EXPECT_EQ(swipe.state(), GESTURE_STATE_FAILED);
}
