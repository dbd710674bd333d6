#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TObjectHandle.h"
#include "core/Types.h"
#include "engine/scene/SGComponent.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <atomic>
#include <memory>
#include <vector>

namespace ZORBEL
{
class SGCamera;
class SGModelInstance;
class SensorStreamServer;
class TcpSocket;

// Points a camera node where the viewer holds the device: each update reads the fused device
// orientation, corrects it for the screen's rotation, adds touch-drag yaw, pulls the view towards
// tracked bones of actors, turns to a requested heading once and places the camera on its boom.
// It also owns the sensor debug stream (a loopback server thread and a client socket).
class SGCameraController : public SGComponent
{
    ZORBEL_RTTI(SGCameraController, SGComponent)

public:
    static constexpr unsigned short SENSOR_PORT = 5577;
    // Bytes of one stream record: i32 id, then the quaternion's x, y, z, w as f32.
    static constexpr u32 SENSOR_RECORD_SIZE = 20;

    // One actor the view may be pulled towards. The actor is held by its object handle, so an
    // actor destroyed while listed is seen as gone rather than read.
    struct TrackObject
    {
        u32 key = 0; // hashstr of the actor's name
        TObjectHandle<void> actor;
        String bone;
        f32 weight = 0.0f;
        Vector3 position;
        f32 metric = -1.0f; // projected distance from the view's centre; -1 when not computed
        bool reportedMissingBone = false;
    };

    SGCameraController();
    // Stops and joins the sensor server thread and closes the client socket.
    ~SGCameraController() override;

    void onUpdate() override;

    void setCamera(SGCamera* camera) { m_camera = camera; }
    SGCamera* getCamera() const { return m_camera; }
    void enableInput(bool enabled) { m_inputEnabled = enabled; }
    bool isInputEnabled() const { return m_inputEnabled; }
    void setBoom(f32 boom) { m_boom = boom; }
    f32 getBoom() const { return m_boom; }
    // Radians; the next update turns the view to it once.
    void lookAtHeading(f32 heading);
    void setProjectiveOffset(const Vector3& offset, f32 firstLimit, f32 secondLimit);
    void pitchDownClamp(f32 angle);
    void setTargetCentering(f32 strength);
    void setGlobalTrackingStrength(f32 strength);
    void addTrackingActor(SGModelInstance* actor, const String& bone, f32 weight);
    void removeTrackingActor(SGModelInstance* actor);
    SGModelInstance* getTrackedActor() const;
    f32 getTCLDebug() const;

    void setProjectiveRemappingStrength(f32 strength) { m_projectiveRemappingStrength = strength; }
    f32 getProjectiveRemappingStrength() const { return m_projectiveRemappingStrength; }
    void setTCLEnabled(bool enabled) { m_tclEnabled = enabled; }
    bool isTCLEnabled() const { return m_tclEnabled; }
    void setPrecisionFilterMinMax(f32 minimum, f32 maximum)
    {
        m_precisionFilterMin = minimum;
        m_precisionFilterMax = maximum;
    }
    f32 getPrecisionFilterMin() const { return m_precisionFilterMin; }
    f32 getPrecisionFilterMax() const { return m_precisionFilterMax; }
    void setDragSensitivity(f32 sensitivity) { m_dragSensitivity = sensitivity; }

    // The device orientation after the mount and screen corrections of the last update.
    const Quaternion& getSensorRotation() const { return m_calibrated; }
    f32 getDragYaw() const { return m_dragYaw; }
    f32 getStrengthTimer() const { return m_strengthTimer; }
    f32 getGlobalTrackingStrength() const { return m_globalTrackingStrength; }
    bool isTargetCenteringOn() const { return m_targetCenteringOn; }
    f32 getTargetCenteringStrength() const { return m_targetCenteringStrength; }
    const Vector3& getProjectiveOffset() const { return m_projectiveOffset; }
    bool isProjectiveOffsetActive() const { return m_projectiveActive; }
    f32 getFirstLimit() const { return m_firstLimit; }
    f32 getSecondLimit() const { return m_secondLimit; }
    const Quaternion& getTrackingOffset() const { return m_trackingOffset; }
    const Quaternion& getCenteringAccumulator() const { return m_centeringAccumulator; }
    const std::vector<TrackObject>& getTrackObjects() const { return m_trackObjects; }

    // The sensor debug stream. The port is read when the server starts (0 picks a free one).
    void setSensorServerPort(unsigned short port) { m_serverPort = port; }
    // The bound port once the server listens, else 0.
    unsigned short getSensorServerBoundPort() const;
    void startSensorServer();
    bool isSensorServerStarted() const { return m_server != nullptr; }
    SensorStreamServer* getSensorServer() const { return m_server.get(); }
    void sendSensorData(i32 id, const Quaternion& q);
    bool startSensorClient();
    void stopSensorClient();
    bool isSensorClientConnected() const { return m_clientConnected; }
    // Clients connected to any controller's server in the process.
    static i32 getServerConnectionCount();

    // Shared with the server threads, which count the clients they serve.
    static std::atomic<i32> s_clientConnectionCount;

private:
    // Shared by every controller (main thread only): one device, so a controller that starts on a
    // reading that is not finite holds the rotation any controller last read; and one latch of
    // looking at the tracked actor.
    static Quaternion s_lastValidSensor;
    static bool s_strengthLatch;

    Quaternion applySensorToCamera();
    void calibrateSensors();
    void applyProjectionOffset(Quaternion& q);
    Quaternion createTrackingOffset();
    f32 createTrackingStrength(f32 dt);
    Quaternion createTargetCenteringVelocity(f32 dt);
    Quaternion lookAtHeadingHelper(f32 heading) const;
    // The current record of the tracked actor, or null.
    const TrackObject* trackedObject() const;
    Vector3 cameraPosition() const;
    Vector3 cameraForward() const;

    SGCamera* m_camera = nullptr; // the node this controller steers; not owned

    // Tracking, by the key of the actor's record (0 for none).
    std::vector<TrackObject> m_trackObjects;
    u32 m_trackedKey = 0;
    TObjectHandle<void> m_trackedActor;
    Vector3 m_trackedTargetPosition;
    Vector3 m_trackedScreenPoint;
    Quaternion m_lastTrackingStep;
    TObjectHandle<void> m_lastStrengthActor;
    Quaternion m_trackingOffset;
    Quaternion m_centeringAccumulator;
    Quaternion m_centeringStep;
    Quaternion m_centeringSaved;
    bool m_hasCenteringSaved = false;
    f32 m_targetCenteringStrength = 0.0f;
    bool m_targetCenteringOn = false;
    f32 m_strengthTimer = 0.0f;
    bool m_tclEnabled = false;
    f32 m_trackingStrength = 1.0f;
    f32 m_globalTrackingStrength = 1.0f;

    f32 m_dragYaw = 0.0f;
    f32 m_dragPitch = 0.0f;
    f32 m_dragSensitivity = 1.0f;
    bool m_inputEnabled = true;

    Quaternion m_screenOrientation;
    Quaternion m_sensorMount;

    f32 m_boom = 0.0f;
    Quaternion m_lookAtRotation;
    f32 m_lookAtHeading = 0.0f;
    bool m_lookAtPending = false;

    bool m_projectiveActive = false;
    bool m_projectiveChanged = true;
    Vector3 m_projectiveOffset;
    Vector3 m_currentAxis{0.0f, 0.0f, 1.0f};
    f32 m_currentLimit = 0.85f;
    f32 m_firstLimit = 0.85f;
    f32 m_secondLimit = 0.2f;
    f32 m_projectiveRemappingStrength = 1.0f;
    f32 m_precisionFilterMin = 1.25f;
    f32 m_precisionFilterMax = 7.0f;

    Quaternion m_calibrated;
    Quaternion m_previousCalibrated;
    Quaternion m_projectiveCopy;
    // The calibrated orientation turned a quarter up, down, left and right.
    Quaternion m_references[4];

    unsigned short m_serverPort = SENSOR_PORT;
    std::unique_ptr<SensorStreamServer> m_server;
    std::unique_ptr<TcpSocket> m_client;
    bool m_clientConnected = false;
};
} // namespace ZORBEL
