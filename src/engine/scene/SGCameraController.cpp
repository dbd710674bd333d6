/*
 * Turns the device's fused orientation into the camera's local rotation each frame, then layers on
 * mouse drag, a one-shot heading change and two accumulated heading turns that follow a tracked
 * actor's bone. onUpdate drives it: calibrateSensors builds the calibrated orientation,
 * applyProjectionOffset may bend it toward an offset axis, and applySensorToCamera composes every
 * part, taking the tracking step from createTrackingOffset, scaling it by createTrackingStrength
 * and queuing next frame's centering step. Tracked actors are kept by name hash and object handle
 * and are dropped once their handle stops resolving. A loopback TCP server and client carry
 * orientation samples.
 */
#include "engine/scene/SGCameraController.h"

#include "application/Application.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/TObjectManager.h"
#include "core/network/TcpSocket.h"
#include "engine/EngineLocator.h"
#include "engine/InputManager.h"
#include "engine/SensorManager.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SensorStream.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{
// Shared with the sensor server, which updates it as clients come and go; sending is skipped while
// it is below 1.
std::atomic<i32> SGCameraController::s_clientConnectionCount{0};
// The last finite fused orientation, shared by every controller, so a non-finite reading reuses
// the previous one.
Quaternion SGCameraController::s_lastValidSensor;
// Static, so every controller shares one latch of the tracking-strength cycle.
bool SGCameraController::s_strengthLatch = false;

namespace
{
constexpr f32 HALF_PI = 1.5707964f;
const Vector3 UP(0.0f, 1.0f, 0.0f);
const Vector3 RIGHT(1.0f, 0.0f, 0.0f);
const Vector3 FORWARD(0.0f, 0.0f, -1.0f);
// Below this squared length a horizontal direction has no heading, and that frame's step is
// skipped: normalising it would feed NaN into accumulators that never forget.
constexpr f32 MIN_HORIZONTAL_SQUARED = 1e-12f;
// A bone farther from the view's centre than this (1 is the screen's edge) is not a candidate.
constexpr f32 MAX_TRACKING_METRIC = 1.1f;
// Cosine of the largest heading angle, about 10 degrees, at which the view counts as looking at
// the target.
constexpr f32 LOOKING_AT_COSINE = 0.985f;
// Seconds for the strength timer to climb from 0 to full.
constexpr f32 STRENGTH_TIMER_MAX = 2.0f;

Quaternion axisAngle(const Vector3& axis, f32 angle)
{
    Quaternion q;
    q.setAxisAngle(axis, Radian(angle));
    q.normalize();
    return q;
}

// Blends by t from no rotation toward to: t = 0 gives identity and t = 1 gives to.
Quaternion lerpFromIdentity(f32 t, const Quaternion& to)
{
    Quaternion q;
    q.setLerp(t, Quaternion::getIdentity(), to);
    return q;
}

bool isFinite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The unit horizontal part of v; false when it has no heading.
bool horizontal(const Vector3& v, Vector3& out)
{
    const Vector3 h(v.x, 0.0f, v.z);
    if (!(h.lengthSquared() > MIN_HORIZONTAL_SQUARED))
        return false;
    out = h / h.length();
    return true;
}

Quaternion direction(const Vector3& unitHorizontal)
{
    Quaternion q;
    q.setDirection(unitHorizontal, UP);
    return q;
}

// a, or the same rotation from b's hemisphere.
Quaternion directionCorrect(const Quaternion& a, const Quaternion& b)
{
    // Negating a quaternion keeps its rotation but flips its sign, so consecutive steps stay in
    // one hemisphere and blending does not take the long way round; a dot below 0.009 already
    // flips.
    return a.dot(b) >= 0.009f ? a : -a;
}

// Smooth in-out curve over 0..2: t*t/2 up to 1, mirrored above it, e.g. ease(0.5) = 0.125, ease(1)
// = 0.5, ease(1.5) = 0.875, ease(2) = 1.
f32 ease(f32 t)
{
    return t < 1.0f ? t * t / 2.0f : -((t - 1.0f) * (t - 3.0f) - 1.0f) / 2.0f;
}

TObjectManager<void>* handles()
{
    return TObjectManager<void>::getInstance();
}

// Null when there is no handle manager or the handle no longer resolves to an object.
SGModelInstance* resolveActor(const TObjectHandle<void>& handle)
{
    TObjectManager<void>* manager = handles();
    return manager ? static_cast<SGModelInstance*>(manager->resolve(handle)) : nullptr;
}
} // namespace

SGCameraController::SGCameraController()
{
    // Minus a quarter turn about +X turns the sensor's frame to the view's.
    m_sensorMount = axisAngle(RIGHT, -HALF_PI);
    // Device rotation in quarter turns about -Z, so the image stays upright on a rotated screen.
    if (InputManager* input = Locator::find<InputManager>())
        m_screenOrientation =
            axisAngle(Vector3(0.0f, 0.0f, -1.0f), f32(input->getDeviceRotation() & 3u) * HALF_PI);
}

SGCameraController::~SGCameraController()
{
    // The server is released before the client connection is closed.
    m_server.reset();
    stopSensorClient();
}

// Only queued: the next applySensorToCamera applies it once and clears it.
void SGCameraController::lookAtHeading(f32 heading)
{
    m_lookAtHeading = heading;
    m_lookAtPending = true;
}

void SGCameraController::setProjectiveOffset(const Vector3& offset, f32 firstLimit, f32 secondLimit)
{
    // An offset shorter than 0.01 turns the remapping off.
    const bool active = offset.lengthSquared() >= 0.0001f;
    // A change makes applyProjectionOffset restart from the first limit and the new axis.
    if ((active && !m_projectiveActive) || offset != m_projectiveOffset)
        m_projectiveChanged = true;
    m_projectiveActive = active;
    m_firstLimit = firstLimit;
    // The second limit never exceeds the first, so the switch back happens at or below the switch
    // in.
    m_secondLimit = std::min(firstLimit, secondLimit);
    m_projectiveOffset = offset;
}

// Replaces the whole offset with a vertical one and keeps both limits; an angle near 0 turns the
// remapping off.
void SGCameraController::pitchDownClamp(f32 angle)
{
    setProjectiveOffset(Vector3(0.0f, angle, 0.0f), m_firstLimit, m_secondLimit);
}

// Below the threshold centering turns off and the previous strength is kept for later.
void SGCameraController::setTargetCentering(f32 strength)
{
    if (strength > 0.0001f)
    {
        m_targetCenteringOn = true;
        m_targetCenteringStrength = strength;
    }
    else
    {
        m_targetCenteringOn = false;
    }
}

void SGCameraController::setGlobalTrackingStrength(f32 strength)
{
    // NaN goes to 0: it would otherwise reach the accumulated offset.
    m_globalTrackingStrength = strength >= 0.0f ? std::min(strength, 1.0f) : 0.0f;
}

void SGCameraController::addTrackingActor(SGModelInstance* actor, const String& bone, f32 weight)
{
    TObjectManager<void>* manager = handles();
    if (!actor || !manager)
        return;
    // Actors are keyed by the hash of their name, so a second actor of the same name is ignored.
    const u32 key = hashstr(actor->getName().c_str());
    for (const TrackObject& object : m_trackObjects)
    {
        if (object.key == key)
            return;
    }
    // A fresh handle each time; an invalid one adds nothing.
    const TObjectHandle<void> handle = manager->newHandle(actor);
    if (!handle.isValid())
        return;
    TrackObject object;
    object.key = key;
    object.actor = TObjectHandle<void>(handle.getValue());
    object.bone = bone;
    object.weight = weight;
    m_trackObjects.push_back(object);
}

void SGCameraController::removeTrackingActor(SGModelInstance* actor)
{
    if (!actor)
        return;
    // Only the first record of that name hash goes, and clearing the tracked key makes the next
    // frame choose again.
    const u32 key = hashstr(actor->getName().c_str());
    for (auto it = m_trackObjects.begin(); it != m_trackObjects.end(); ++it)
    {
        if (it->key != key)
            continue;
        if (m_trackedKey == key)
        {
            m_trackedKey = 0;
            m_trackedActor = TObjectHandle<void>();
            // Without this the view would go on turning by the last step of a target now gone.
            m_lastTrackingStep.setIdentity();
        }
        m_trackObjects.erase(it);
        return;
    }
}

const SGCameraController::TrackObject* SGCameraController::trackedObject() const
{
    // Key 0 stands for no tracked actor.
    if (m_trackedKey == 0)
        return nullptr;
    for (const TrackObject& object : m_trackObjects)
    {
        if (object.key == m_trackedKey)
            return &object;
    }
    return nullptr;
}

SGModelInstance* SGCameraController::getTrackedActor() const
{
    const TrackObject* object = trackedObject();
    return object ? resolveActor(object->actor) : nullptr;
}

// Reports the strength only while an actor is tracked, 0 otherwise.
f32 SGCameraController::getTCLDebug() const
{
    return trackedObject() ? m_trackingStrength : 0.0f;
}

Vector3 SGCameraController::cameraPosition() const
{
    return m_camera->getWorldTransform().position;
}

// The view looks down local -Z.
Vector3 SGCameraController::cameraForward() const
{
    return m_camera->getWorldTransform().rotation.rotate(FORWARD);
}

void SGCameraController::calibrateSensors()
{
    // Without a sensor manager the default quaternion goes through the same finiteness check.
    Quaternion o;
    if (SensorManager* sensors = Locator::find<SensorManager>())
        o = sensors->getSensorFusionOrientation();
    if (std::isfinite(o.lengthSquared()))
        s_lastValidSensor = o;
    // The previous frame's calibrated orientation is kept before it is replaced.
    m_previousCalibrated = m_calibrated;
    // Mount, then device, then screen rotation: sensor frame to view frame, with the screen's
    // quarter turns applied last.
    m_calibrated = m_sensorMount * s_lastValidSensor * m_screenOrientation;
    // Holds the calibrated orientation as it was before applyProjectionOffset can change it.
    m_projectiveCopy = m_calibrated;
    // Four references a quarter turn up, down, left and right of the calibrated orientation.
    const Quaternion turns[4] = {axisAngle(RIGHT, -HALF_PI).getInverse(),
                                 axisAngle(RIGHT, HALF_PI).getInverse(), axisAngle(UP, -HALF_PI),
                                 axisAngle(UP, HALF_PI)};
    for (u32 i = 0; i < 4; ++i)
        m_references[i] = (m_calibrated * turns[i]).normalized();
}

void SGCameraController::onUpdate()
{
    // Without a camera node or an application instance nothing moves.
    if (!m_camera || !Application::s_instance)
        return;
    u32 quarter = 0;
    if (InputManager* input = Locator::find<InputManager>())
        quarter = input->getDeviceRotation() & 3u;
    // Refreshed every frame so a turned device takes effect at once.
    m_screenOrientation = axisAngle(Vector3(0.0f, 0.0f, -1.0f), f32(quarter) * HALF_PI);
    // Read before the rotation and position are written, then set back unchanged.
    const Vector3 scale = m_camera->getLocalTransform().scale;
    calibrateSensors();
    // Bends m_calibrated in place before it is split into yaw, pitch and roll.
    if (m_projectiveActive)
        applyProjectionOffset(m_calibrated);
    const Quaternion r = applySensorToCamera();
    m_camera->setLocalRotation(r);
    // The camera sits m_boom units along its own view direction from the parent's origin.
    m_camera->setLocalPosition(r.rotate(FORWARD).normalized() * m_boom);
    m_camera->setLocalScale(scale);
    // Marks the node so its world transform is rebuilt from the new local values.
    m_camera->setDirty();
}

Quaternion SGCameraController::applySensorToCamera()
{
    // Steps use the global clock's frame time.
    const f32 dt = GlobalTime::getFrameSeconds();
    // The three angles measure the turned +Z axis (yaw a quarter turn ahead of a rotation about
    // up) and roll about +Z: turned back this way they compose to the orientation they came from.
    const Quaternion yaw = axisAngle(UP, m_calibrated.getYawAngle() - HALF_PI);
    const Quaternion pitch = axisAngle(RIGHT, m_calibrated.getPitchAngle());
    const Quaternion roll = axisAngle(Vector3(0.0f, 0.0f, 1.0f), m_calibrated.getRollAngle());

    InputManager* input = Locator::find<InputManager>();
    const u32 width = Application::s_instance ? Application::s_instance->m_windowSize.width : 0;
    // Dragging needs input enabled, a known window width, and the left button held while the mouse
    // moves.
    if (m_inputEnabled && input && width > 0 && input->getMouseMove() &&
        input->getMouseButton(MOUSE_BUTTON_LEFT))
    {
        // Undoing the roll makes a horizontal drag on a rolled screen still turn the heading.
        const Vector3 delta = roll.getInverse().rotate(input->getMouseDelta() * m_dragSensitivity);
        // Drag in pixels over window width: with width 1000, sensitivity 2 and a 250-pixel move,
        // yaw grows by 0.5 radians.
        const f32 yawStep = delta.x / f32(width);
        if (std::isfinite(yawStep))
            m_dragYaw += yawStep;
    }
    const Quaternion dragYaw = axisAngle(UP, m_dragYaw);
    // m_dragPitch is not changed here; it only joins the composition.
    const Quaternion dragPitch = axisAngle(RIGHT, m_dragPitch);

    // The full heading turn needed this frame to follow the tracked target.
    Quaternion step = createTrackingOffset();
    // Per-target strength times the global strength, each within 0..1 when tracking is enabled.
    const f32 t = createTrackingStrength(dt) * m_globalTrackingStrength;
    step = lerpFromIdentity(t, step);
    // Last frame's centering step is scaled by the same strength, so centering fades with
    // tracking.
    m_centeringStep = lerpFromIdentity(t, m_centeringStep);
    // Accumulators are only multiplied, never reset here, so a non-finite step is dropped rather
    // than kept for good.
    if (isFinite(step))
        m_trackingOffset = m_trackingOffset * step;
    if (isFinite(m_centeringStep))
        m_centeringAccumulator = m_centeringAccumulator * m_centeringStep;

    auto compose = [&]()
    {
        // Heading parts first, then pitch and roll, so tracking and look-at only turn the heading.
        return (yaw * dragYaw) * m_trackingOffset * m_centeringAccumulator * m_lookAtRotation *
               (pitch * dragPitch) * roll;
    };
    Quaternion r = compose();
    if (m_lookAtPending)
    {
        m_lookAtPending = false;
        // The heading change is added to the persistent look-at rotation, so later sensor motion
        // keeps it.
        m_lookAtRotation = m_lookAtRotation * lookAtHeadingHelper(m_lookAtHeading);
        r = compose();
    }
    // Computed after composing and applied next frame, so centering lags one frame.
    m_centeringStep = m_targetCenteringOn ? createTargetCenteringVelocity(dt) : Quaternion();
    return r;
}

Quaternion SGCameraController::lookAtHeadingHelper(f32 heading) const
{
    // Yaw of the camera's rotation from the previous frame, offset by the same quarter turn as in
    // applySensorToCamera.
    const f32 y = m_camera->getLocalTransform().rotation.getYawAngle() - HALF_PI;
    // The yaw that carries the current heading to the requested one; identity when not finite.
    const Quaternion m = axisAngle(UP, heading) * axisAngle(UP, y).getInverse();
    return isFinite(m) ? m : Quaternion();
}

Quaternion SGCameraController::createTrackingOffset()
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!m_camera || !Application::s_instance)
        return Quaternion();
    const u32 previousKey = m_trackedKey;
    // Cleared here, so the key stays 0 when no target qualifies this frame.
    m_trackedKey = 0;
    const Vector3 eye = cameraPosition();
    const Vector3 forward = cameraForward();

    // Actors destroyed since the last frame leave the table first.
    for (auto it = m_trackObjects.begin(); it != m_trackObjects.end();)
    {
        if (resolveActor(it->actor))
        {
            ++it;
            continue;
        }
        if (it->key == previousKey)
            m_lastTrackingStep.setIdentity();
        it = m_trackObjects.erase(it);
    }

    TrackObject* winner = nullptr;
    TrackObject* previous = nullptr;
    // Starts above any metric, so the first candidate always wins the comparison.
    f32 best = 2147483648.0f;
    for (TrackObject& object : m_trackObjects)
    {
        // -1 marks a record that was not measured this frame.
        object.metric = -1.0f;
        SGModelInstance* actor = resolveActor(object.actor);
        const u32 index = actor->findTransformIndexByName(object.bone.c_str());
        if (index >= actor->getTransformCount())
        {
            // Once per record: the same missing bone every frame would flood the log.
            if (!object.reportedMissingBone)
                Log::error("getBoneWorld() did not find transform '%s' in '%s'", object.bone.c_str(),
                           actor->getName().c_str());
            object.reportedMissingBone = true;
            continue;
        }
        object.position = actor->getBoneWorld(index).position;
        // Targets behind the camera, or any without a render device to project with, are skipped;
        // a NaN dot fails the test too.
        if (!device || !((object.position - eye).dot(forward) > 0.0f))
            continue;
        const Vector3 p = device->project(m_camera->getCamera(), object.position);
        // Distance of the projected point from the view's centre, 0 at the centre.
        const f32 metric = std::sqrt(p.x * p.x + p.y * p.y);
        if (!std::isfinite(metric))
            continue;
        object.metric = metric;
        if (metric >= MAX_TRACKING_METRIC)
            continue;
        // Last frame's target wins over a nearer one while it stays a candidate, so tracking does
        // not hop between actors.
        if (object.key == previousKey)
            previous = &object;
        if (metric < best)
        {
            best = metric;
            winner = &object;
        }
    }
    if (previous)
        winner = previous;
    // With no candidate the previous step is returned, so the view keeps turning as it last did.
    if (!winner)
    {
        m_trackedActor = TObjectHandle<void>();
        return m_lastTrackingStep;
    }

    // A candidate was projected, so the device is non-null below.
    const bool changed = winner->key != previousKey;
    m_trackedKey = winner->key;
    m_trackedActor = winner->actor;
    // On a new target both directions are the same, so its first step is the identity.
    const Vector3 before = changed ? winner->position : m_trackedTargetPosition;
    const Vector3 p = device->project(m_camera->getCamera(), winner->position);
    m_trackedTargetPosition = winner->position;
    m_trackedScreenPoint = Vector3(p.x, p.y, 0.0f);
    Vector3 a;
    Vector3 b;
    // A target straight above or below the eye has no heading, and no turn is made.
    if (!horizontal(before - eye, a) || !horizontal(winner->position - eye, b))
        return Quaternion();
    // Heading rotation by which the target swept around the eye since last frame, e.g. a bearing
    // change of 5 degrees gives a 5-degree yaw.
    Quaternion step = (direction(b) * direction(a).getInverse()).normalized();
    if (!isFinite(step))
        return Quaternion();
    // A new target restarts the hemisphere reference from its own first step.
    if (changed)
        m_lastTrackingStep = step;
    step = directionCorrect(step, m_lastTrackingStep);
    m_lastTrackingStep = step;
    return step;
}

f32 SGCameraController::createTrackingStrength(f32 dt)
{
    // With the strength logic off, tracking always runs at full strength.
    if (!m_tclEnabled)
        return 1.0f;
    const TrackObject* object = trackedObject();
    if (!object)
    {
        // Without a target the strength decays: at 60 frames a second about a third remains after
        // one second.
        m_trackingStrength = (1.0f - dt) * m_trackingStrength;
        return m_trackingStrength;
    }
    // A new target restarts the ramp and clears the shared latch.
    if (object->actor != m_lastStrengthActor)
    {
        m_lastStrengthActor = object->actor;
        m_strengthTimer = 0.0f;
        s_strengthLatch = false;
    }
    const Transform& local = m_camera->getLocalTransform();
    Vector3 view;
    Vector3 toBone;
    if (!horizontal(local.rotation.rotate(FORWARD), view) ||
        !horizontal(m_trackedTargetPosition - local.position, toBone))
        return m_trackingStrength;
    // Cosine of the heading angle between the view and the target.
    const f32 d = view.dot(toBone);
    // Latches once the timer is full and the view looks at the target.
    if (d > LOOKING_AT_COSINE && !s_strengthLatch && m_strengthTimer >= 1.999f)
    {
        s_strengthLatch = true;
        m_strengthTimer = STRENGTH_TIMER_MAX;
    }
    f32 stepSize = dt;
    // While latched, or full and looking at the target, the timer runs down at half speed, so a
    // full ramp takes 4 seconds to undo; looking away clears the latch and the timer climbs again.
    if ((d > LOOKING_AT_COSINE && (s_strengthLatch || m_strengthTimer >= 1.999f)) ||
        (d <= LOOKING_AT_COSINE && s_strengthLatch))
    {
        stepSize = -0.5f * dt;
        if (d < LOOKING_AT_COSINE)
            s_strengthLatch = false;
    }
    m_strengthTimer = std::clamp(m_strengthTimer + stepSize, 0.0f, STRENGTH_TIMER_MAX);
    // Maps the timer into ease's 0..2 range, just short of 2, e.g. a timer of 1 gives about 0.5.
    const f32 x = m_strengthTimer / 1.0005f;
    // Written so that a NaN weight counts as 0 rather than reaching the strength for good.
    const f32 weight = object->weight > 0.0f ? std::min(object->weight, 1.0f) : 0.0f;
    m_trackingStrength = ease(x) * weight;
    return m_trackingStrength;
}

Quaternion SGCameraController::createTargetCenteringVelocity(f32 dt)
{
    if (!trackedObject())
        return Quaternion();
    const Vector3 eye = cameraPosition();
    const Vector3 forward = cameraForward();
    // Targets behind the camera, or a NaN dot, give no centering.
    if (!((m_trackedTargetPosition - eye).dot(forward) >= 0.0f))
        return Quaternion();
    Vector3 toTarget;
    Vector3 view;
    if (!horizontal(m_trackedTargetPosition - eye, toTarget) || !horizontal(forward, view))
        return Quaternion();
    // The whole heading turn from the view to the target.
    const Quaternion delta = direction(toTarget) * direction(view).getInverse();
    // Only dt times strength of that turn: strength 2 at 60 frames a second covers 1/30 of the
    // gap, before tracking strength scales it again.
    const Quaternion scaled = lerpFromIdentity(dt * m_targetCenteringStrength, delta);
    if (!isFinite(scaled))
        return Quaternion();
    // The first step becomes its own hemisphere reference.
    if (!m_hasCenteringSaved)
    {
        m_centeringSaved = scaled;
        m_hasCenteringSaved = true;
    }
    const Quaternion result = directionCorrect(scaled, m_centeringSaved);
    m_centeringSaved = result;
    return result;
}

void SGCameraController::applyProjectionOffset(Quaternion& q)
{
    const Vector3 f = q.rotate(FORWARD);
    const Vector3 r = q.rotate(RIGHT);
    const Vector3 u = q.rotate(UP);
    // Fraction of a quarter turn of negative pitch: 0 at level or above, 1 at a full quarter turn.
    const f32 p = std::fabs(std::min(std::max(q.getPitchAngle() / HALF_PI, -1.0f), 0.0f));

    Vector3 axis(m_projectiveOffset.x, m_projectiveOffset.y, 0.0f);
    // A z component makes the axis the horizontal view direction scaled by -z, keeping y as
    // height.
    if (m_projectiveOffset.z != 0.0f)
    {
        Vector3 h;
        if (!horizontal(f, h))
            h = Vector3();
        axis = Vector3(-m_projectiveOffset.z * h.x, m_projectiveOffset.y, -m_projectiveOffset.z * h.z);
    }
    if (m_projectiveChanged)
    {
        m_projectiveChanged = false;
        m_currentLimit = m_firstLimit;
        m_currentAxis = axis;
    }
    // Within the current limit the axis follows at once; past it the second, lower limit applies
    // until the pitch comes back below it.
    if (p <= m_currentLimit)
    {
        m_currentLimit = m_firstLimit;
        m_currentAxis = axis;
    }
    else
    {
        m_currentLimit = m_secondLimit;
        // 1 at the second limit, falling to 0 as p reaches 1.
        const f32 w = std::max((1.0f - p) / (1.0f - m_secondLimit), 0.0f);
        // Exponential blend: w = 1 gives 0, so the new axis is taken; w = 0 gives about 1.01,
        // clamped to 1, so the old axis is held.
        const f32 blend = std::clamp((1.0f - std::pow(2.0f, -10.0f * (1.0f - w))) * 1.01f, 0.0f, 1.0f);
        m_currentAxis = axis + (m_currentAxis - axis) * blend;
    }
    const f32 s = m_projectiveRemappingStrength;
    // With strength 1 this is the unit direction from the view forward toward the axis.
    const Vector3 d = (f + (m_currentAxis - f).normalized()) * s - f;
    // The right vector turned a quarter turn in the horizontal plane, e.g. right (1,0,0) gives
    // (0,0,1).
    Vector3 n(-r.z, 0.0f, r.x);
    n = n.normalized();
    const f32 c = std::fabs(d.dot(n));
    // c = 1 gives t = 0 and full strength k; c = 0 gives t = 2, ease 1 and k = 0.
    const f32 t = c <= 1.0f ? 2.0f * (1.0f - c) : 0.0f;
    const f32 k = s * (1.0f - ease(t));
    // Up blends from the current up toward d cross right as d lines up with n.
    const Vector3 up = u + (d.cross(r) - u) * k;
    Quaternion result;
    result.setDirection(d, up);
    // A degenerate direction or up has no rotation; the view keeps the calibrated one.
    if (isFinite(result) && result.lengthSquared() > 0.5f)
        q = result;
}

unsigned short SGCameraController::getSensorServerBoundPort() const
{
    // 0 while no server exists.
    return m_server ? m_server->waitForPort() : 0;
}

void SGCameraController::startSensorServer()
{
    // At most one server; repeated calls keep the first.
    if (m_server)
        return;
    m_server = std::make_unique<SensorStreamServer>(m_serverPort, s_clientConnectionCount);
}

void SGCameraController::sendSensorData(i32 id, const Quaternion& q)
{
    // Nothing is sent until at least one client is connected.
    if (!m_server || s_clientConnectionCount.load() < 1)
        return;
    const f32 xyzw[4] = {q.x, q.y, q.z, q.w};
    m_server->send(id, xyzw);
}

bool SGCameraController::startSensorClient()
{
    // An existing connection is reused.
    if (m_clientConnected)
        return true;
    if (!m_client)
        m_client = std::make_unique<TcpSocket>();
    // Port 0 lets the server choose, so the client asks it for the port it bound.
    const unsigned short port = m_server && m_serverPort == 0 ? m_server->waitForPort() : m_serverPort;
    // Connects over loopback; a port of 0 fails without trying.
    m_clientConnected = port != 0 && m_client->connect(TcpSocket::makeAddress("127.0.0.1"), port, true);
    return m_clientConnected;
}

void SGCameraController::stopSensorClient()
{
    // An unconnected client is left as it is, and the socket is kept for the next start.
    if (!m_clientConnected)
        return;
    m_client->close();
    m_clientConnected = false;
}

// Clients of the server, read from the shared counter.
i32 SGCameraController::getServerConnectionCount()
{
    return s_clientConnectionCount.load();
}
} // namespace ZORBEL
