/*
 * Tests two pieces of input handling. IosInput turns per-slot touch events and an ordered active
 * list into a PlatformInputInfo snapshot, and it also reports the first touch as a left mouse
 * button. InputManager reads a snapshot from the engine's installed input adapter on each onUpdate
 * and answers key, mouse and touch queries from it. The adapter tests call setActiveTouch and
 * setTouchInfo and then update. The manager tests install a ScriptedInput, and each frame() call
 * writes that frame's snapshot before the manager reads it.
 */
#include "EngineTestSupport.h"

#include "engine/Engine.h"
#include "engine/IPlatformInput.h"
#include "engine/InputManager.h"
#include "engine/PlatformInputInfo.h"
#include "libcommon/linux/IosInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// --- The touch adapter -------------------------------------------------------------------------

TEST(IosInput, MovesCarryDeltasAndAStillMoveBecomesStationary)
{
    IosInput input;
    PlatformInputInfo info;
    // Puts slot 3 at position 0 of the active list, so update reports that slot as the first
    // touch.
    input.setActiveTouch(0, 3);
    input.setTouchInfo(3, 10.0f, 20.0f, 100, TOUCH_PHASE_BEGAN);
    // Deltas are taken against the slot's previous event: dx is 15 - 10 = 5, dy is 20 - 20 = 0 and
    // dt is 116 - 100 = 16.
    input.setTouchInfo(3, 15.0f, 20.0f, 116, TOUCH_PHASE_MOVED);
    EXPECT_EQ(input.getTouch(3).dx, 5.0f);
    EXPECT_EQ(input.getTouch(3).dy, 0.0f);
    EXPECT_EQ(input.getTouch(3).dt, 16.0f);
    input.update(&info);
    EXPECT_EQ(info.touches[3].phase, TOUCH_PHASE_MOVED);
    EXPECT_TRUE(info.mouseMoved);
    // On the update that carries the first movement, the test expects a mouse move but no left
    // press yet.
    EXPECT_FALSE(info.mouseButtonsDown[MOUSE_BUTTON_LEFT]);

    // With the same position and 16 ms later, dx is 0, so the next update reports the moved phase
    // as stationary with no mouse movement.
    input.setTouchInfo(3, 15.0f, 20.0f, 132, TOUCH_PHASE_MOVED);
    EXPECT_EQ(input.getTouch(3).dx, 0.0f);
    input.update(&info);
    EXPECT_EQ(info.touches[3].phase, TOUCH_PHASE_STATIONARY);
    EXPECT_TRUE(info.mouseButtonsDown[MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(info.mouseButtons[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(info.mouseMoved);
    EXPECT_EQ(info.mousePosition[0], 15.0f);
    EXPECT_EQ(info.mousePosition[1], 20.0f);
}

TEST(IosInput, ABeginOnAFreeSlotStartsAtRest)
{
    IosInput input;
    // The slot's last touch ended far away and long ago.
    input.setTouchInfo(1, 500.0f, 500.0f, 10, TOUCH_PHASE_BEGAN);
    // The earlier touch ended at (600, 600) at time 20.
    input.setTouchInfo(1, 600.0f, 600.0f, 20, TOUCH_PHASE_ENDED);
    input.setTouchInfo(1, 10.0f, 20.0f, 5000, TOUCH_PHASE_BEGAN);
    const TouchInfo& touch = input.getTouch(1);
    // A fresh begin does not measure against the ended touch, so the deltas are 0 rather than 10 -
    // 600 = -590, 20 - 600 = -580 and 5000 - 20 = 4980.
    EXPECT_EQ(touch.dx, 0.0f);
    EXPECT_EQ(touch.dy, 0.0f);
    EXPECT_EQ(touch.dt, 0.0f);
    EXPECT_EQ(touch.time, 5000.0f);
    EXPECT_EQ(touch.tapCount, 1u);
    // clear resets per-slot state, including the tap count.
    input.clear();
    EXPECT_EQ(input.getTouch(1).tapCount, 0u);
}

TEST(IosInput, TheReleaseIsReportedOnceAfterTheLastTouchEnds)
{
    IosInput input;
    PlatformInputInfo info;
    input.setActiveTouch(0, 0);
    input.setTouchInfo(0, 1.0f, 1.0f, 0, TOUCH_PHASE_BEGAN);
    input.update(&info);
    EXPECT_TRUE(info.mouseButtons[MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(info.mouseButtonsDown[MOUSE_BUTTON_LEFT]);

    // The active list is set again before the end event so that update still sees slot 0 for this
    // frame.
    input.setActiveTouch(0, 0);
    input.setTouchInfo(0, 1.0f, 1.0f, 10, TOUCH_PHASE_ENDED);
    input.update(&info);
    EXPECT_EQ(info.touchCount, 0u);
    // The frame in which the last touch ends reports a left release.
    EXPECT_TRUE(info.mouseButtonsUp[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(info.mouseButtons[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(info.mouseButtonsDown[MOUSE_BUTTON_LEFT]);

    // A second update with no new events must not repeat the release.
    input.update(&info);
    EXPECT_FALSE(info.mouseButtonsUp[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(info.mouseButtons[MOUSE_BUTTON_LEFT]);
}

TEST(IosInput, EachTouchIsCountedOnce)
{
    struct Event
    {
        u32 id;
        i32 phase;
    };
    struct Case
    {
        const char* name;
        std::vector<Event> events;
        u32 count;
    };
    std::vector<Event> twentyBegins;
    // Ids 0 to 9 each begin twice, and the expected count of 10 shows that a repeated begin on a
    // busy slot is not counted again.
    for (u32 i = 0; i < 20; ++i)
        twentyBegins.push_back({i % 10, TOUCH_PHASE_BEGAN});
    const Case cases[] = {
        {"two begins", {{0, 0}, {0, 0}}, 1},
        {"begin, move, begin", {{0, 0}, {0, 1}, {0, 0}}, 1},
        {"begin, end, end", {{0, 0}, {0, 3}, {0, 3}}, 0},
        {"end of a free slot", {{4, 3}}, 0},
        {"two fingers", {{0, 0}, {1, 0}}, 2},
        {"two fingers, one lifted", {{0, 0}, {1, 0}, {0, 3}}, 1},
        {"cancelled", {{2, 0}, {2, 4}}, 0},
        {"every slot twice", twentyBegins, 10},
        {"ids past the slots", {{10, 0}, {99, 0}, {0xFFFFFFFF, 0}}, 0},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own adapter so that counts from earlier cases do not carry over.
        IosInput input;
        for (const Event& e : c.events)
            input.setTouchInfo(e.id, 1.0f, 2.0f, 0, e.phase);
        // The case name is streamed into the failure message so the failing case can be
        // identified.
        EXPECT_EQ(input.getActiveCount(), c.count) << c.name;
    }
}

TEST(IosInput, ActiveListEntriesOutsideTheSlotsAreIgnored)
{
    IosInput input;
    // Only the first entry is in range for both the list position and the slot; entries at
    // positions 10 and -1, and slots 10 and 0xFFFFFFFF, are expected to leave the list unchanged.
    input.setActiveTouch(0, 4);
    input.setActiveTouch(10, 5);
    input.setActiveTouch(-1, 5);
    input.setActiveTouch(1, 10);
    input.setActiveTouch(2, 0xFFFFFFFF);
    EXPECT_EQ(input.getActiveTouch(0), 4u);
    EXPECT_EQ(input.getActiveTouch(1), 0u);
    EXPECT_EQ(input.getActiveTouch(2), 0u);

    PlatformInputInfo info;
    input.setDeviceRotation(DEVICE_ROTATION_INV_PORTRAIT);
    input.update(&info);
    // Even after bad list entries, every order entry must index inside the touches array.
    for (u32 n = 0; n < PlatformInputInfo::MAX_TOUCHES; ++n)
        EXPECT_LT(info.touchOrder[n], PlatformInputInfo::MAX_TOUCHES);
    EXPECT_EQ(info.deviceRotation, static_cast<u32>(DEVICE_ROTATION_INV_PORTRAIT));
}

// --- The input manager -------------------------------------------------------------------------

// An input adapter whose next snapshot the test writes.
class ScriptedInput : public IPlatformInput
{
public:
    // Counts each call and lets the test's callback write the snapshot; with no callback the
    // snapshot is left as the manager passed it.
    void update(PlatformInputInfo* info) override
    {
        ++m_updates;
        if (m_fill)
            m_fill(*info);
    }
    // Clears are counted so that the test can check that the manager forwards clear to the
    // adapter.
    void clear() override { ++m_clears; }
    void setDeviceRotation(EDeviceRotation) override {}

    std::function<void(PlatformInputInfo&)> m_fill;
    int m_updates = 0;
    int m_clears = 0;
};

class InputManagerTest : public PlatformEngineTest
{
protected:
    // Installs an engine whose platform info points at the scripted adapter, which is where the
    // manager's onUpdate gets its snapshot.
    void SetUp() override
    {
        PlatformInfo info;
        info.input = &m_adapter;
        installEngine(info);
    }

    // Replaces the fill callback first, then runs one manager update, so each call produces
    // exactly one scripted snapshot.
    void frame(std::function<void(PlatformInputInfo&)> fill)
    {
        m_adapter.m_fill = std::move(fill);
        m_manager.onUpdate();
    }

    ScriptedInput m_adapter;
    InputManager m_manager;
};

TEST_F(InputManagerTest, KeysAnswerOnlyWhileEveryModifierAskedIsHeld)
{
    frame(
        [](PlatformInputInfo& info)
        {
            info.keys.set(KEY_S);
            info.keysDown.set(KEY_S);
            info.keysUp.set(KEY_Q);
            info.modifiers = KEY_MODIFIER_CONTROL;
        });
    struct Case
    {
        EKey key;
        u32 modifiers;
        bool held, down, up;
    };
    const Case cases[] = {
        {KEY_S, 0, true, true, false},
        {KEY_S, KEY_MODIFIER_CONTROL, true, true, false},
        {KEY_S, KEY_MODIFIER_SHIFT, false, false, false},
        {KEY_S, KEY_MODIFIER_CONTROL | KEY_MODIFIER_SHIFT, false, false, false},
        {KEY_Q, 0, false, false, true},
        {KEY_Q, KEY_MODIFIER_ALT, false, false, false},
        {KEY_GRAVE, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        // A query holds only when the key's state bit is set and every requested modifier bit is
        // held: asking for 0 ignores modifiers, while CONTROL | SHIFT fails because SHIFT is not
        // held.
        EXPECT_EQ(m_manager.getKey(c.key, c.modifiers), c.held) << c.key << "/" << c.modifiers;
        EXPECT_EQ(m_manager.getKeyDown(c.key, c.modifiers), c.down) << c.key << "/" << c.modifiers;
        EXPECT_EQ(m_manager.getKeyUp(c.key, c.modifiers), c.up) << c.key << "/" << c.modifiers;
    }
    EXPECT_TRUE(m_manager.anyKey());
    EXPECT_TRUE(m_manager.anyKeyUp());
    EXPECT_EQ(m_manager.getKeyModifiers(), static_cast<u32>(KEY_MODIFIER_CONTROL));
    // A key code beyond the table answers false.
    EXPECT_FALSE(m_manager.getKey(static_cast<EKey>(200), 0));
}

TEST_F(InputManagerTest, MouseDeltaIsTheMovementBetweenSnapshots)
{
    frame(
        [](PlatformInputInfo& info)
        {
            info.mousePosition[0] = 10.0f;
            info.mousePosition[1] = 20.0f;
            info.mouseButtons[MOUSE_BUTTON_LEFT] = true;
            info.mouseButtons[MOUSE_BUTTON_MIDDLE] = true;
        });
    // The previous position starts at 0, so the first delta is 10 - 0 = 10.
    EXPECT_EQ(m_manager.getMouseDelta().x, 10.0f);
    // Each held button sets its own bit: left and middle give 0b101.
    EXPECT_EQ(m_manager.getMouseButtonMask(), 0b101u);
    frame(
        [](PlatformInputInfo& info)
        {
            info.mousePosition[0] = 4.0f;
            info.mousePosition[1] = 26.0f;
            info.mouseButtons[MOUSE_BUTTON_LEFT] = false;
        });
    // The delta against the previous snapshot is 4 - 10 = -6 on x and 26 - 20 = 6 on y.
    EXPECT_EQ(m_manager.getMouseDelta().x, -6.0f);
    EXPECT_EQ(m_manager.getMouseDelta().y, 6.0f);
    EXPECT_EQ(m_manager.getMouseButtonMask(), 0b100u);
    // With no fill, the snapshot keeps the last written values: the delta drops to 0 and the
    // middle button stays held.
    frame(nullptr);
    EXPECT_EQ(m_manager.getMouseDelta().x, 0.0f);
    EXPECT_EQ(m_manager.getMouseDelta().y, 0.0f);
    EXPECT_EQ(m_manager.getMouseDelta().z, 0.0f);
    EXPECT_TRUE(m_manager.getMouseButton(MOUSE_BUTTON_MIDDLE));
    // A button index outside the enum answers false.
    EXPECT_FALSE(m_manager.getMouseButton(static_cast<EMouseButton>(3)));

    m_manager.clear();
    EXPECT_EQ(m_adapter.m_clears, 1);
}

TEST_F(InputManagerTest, TouchQueriesFollowTheOrderAndStayWithinTheSlots)
{
    frame(
        [](PlatformInputInfo& info)
        {
            info.touchCount = 3;
            // Query index n goes through touchOrder[n], so index 2 resolves to slot 1.
            const u32 order[] = {4, 7, 1};
            for (u32 n = 0; n < 3; ++n)
            {
                info.touchOrder[n] = order[n];
                info.touches[order[n]].id = 100 + n;
            }
        });
    ASSERT_EQ(m_manager.getTouchCount(), 3u);
    EXPECT_EQ(m_manager.getTouchInfo(0)->id, 100u);
    EXPECT_EQ(m_manager.getTouchInfo(2), &m_manager.getPlatformInputInfo().touches[1]);
    // An index equal to the count answers null.
    EXPECT_EQ(m_manager.getTouchInfo(3), nullptr);

    // An adapter that fills the record badly cannot make the manager read past it.
    frame(
        [](PlatformInputInfo& info)
        {
            // A count of 15 is clamped to 10, and an order entry of 12, which lies outside the
            // slots, gives null instead of an out-of-range read.
            info.touchCount = 15;
            info.touchOrder[0] = 12;
        });
    EXPECT_EQ(m_manager.getTouchCount(), 10u);
    EXPECT_EQ(m_manager.getTouchInfo(0), nullptr);
    EXPECT_NE(m_manager.getTouchInfo(9), nullptr);
    EXPECT_EQ(m_manager.getTouchInfo(10), nullptr);
}

TEST(InputManager, WithoutAnEngineTheSnapshotStaysEmpty)
{
    // No engine instance is installed, so the manager has no adapter to read from.
    ASSERT_EQ(Engine::getInstance(), nullptr);
    InputManager manager;
    manager.onUpdate();
    manager.clear();
    EXPECT_EQ(manager.getTouchCount(), 0u);
    EXPECT_FALSE(manager.anyKey());
    EXPECT_EQ(manager.getMouseDelta().x, 0.0f);
}
} // namespace
