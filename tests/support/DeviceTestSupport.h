#pragma once

// A device for tests that turn it: a platform sensor whose fused attitude the test sets, a
// platform input with one touch and the screen's quarter turn, and an application that stands
// in for the running one while it lives.
#include "application/Application.h"
#include "engine/IPlatformInput.h"
#include "engine/IPlatformSensor.h"
#include "engine/PlatformInputInfo.h"

namespace ZORBEL::test
{
class TestSensor : public IPlatformSensor
{
public:
    u32 getSupportedSensors() override { return 0; }
    void setEnabled(ESensorType, bool) override {}
    bool getEnabled(ESensorType) override { return false; }
    void getAllStatuses(SensorStatus*, u32) override {}
    void setSensorFusionEnabled(bool) override {}
    bool getSensorFusionEnabled() override { return true; }
    Quaternion getSensorFusionOrientation() override { return m_orientation; }
    void setSensorFusionLowpassFilterEnabled(bool, f64) override {}
    u32 getEventRate() override { return 0; }
    void pause() override {}
    void resume() override {}
    Quaternion m_orientation;
};

// One touch as the left mouse button, and the device's quarter turn.
class TestInput : public IPlatformInput
{
public:
    void update(PlatformInputInfo* info) override
    {
        info->deviceRotation = m_rotation;
        info->mouseButtons[MOUSE_BUTTON_LEFT] = m_held;
        info->mouseMoved = m_moved;
        info->mousePosition[0] = m_x;
        info->mousePosition[1] = m_y;
        info->mousePosition[2] = 0.0f;
    }
    void clear() override {}
    void setDeviceRotation(EDeviceRotation rotation) override { m_rotation = rotation; }

    EDeviceRotation m_rotation = DEVICE_ROTATION_PORTRAIT;
    bool m_held = false;
    bool m_moved = false;
    f32 m_x = 0.0f;
    f32 m_y = 0.0f;
};

class TestApplication : public Application
{
public:
    TestApplication() : m_previous(Application::s_instance_)
    {
        Application::s_instance_ = this;
        m_windowSize = Size{640, 480};
    }
    ~TestApplication() override { Application::s_instance_ = m_previous; }
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}

private:
    Application* m_previous;
};
} // namespace ZORBEL::test
