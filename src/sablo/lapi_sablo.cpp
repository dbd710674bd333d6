/*
 * Native body of the Lua module "sablo": lifecycle hooks, the camera pose and current scene given
 * by the story script, a high-resolution timer, the Lua profiler switch, and self-tests of the
 * math types. The scene is held as a script handle in s_sceneObject and re-resolved by
 * getSceneGraph; other modules call it before reading the scene and compare getSceneHandle to spot
 * a change. setCamera fills the shared s_camera and its roll, which getCamera and getRollQuat hand
 * out. Each self-test takes four numbers, logs every failed check and returns whether all of them
 * passed.
 */
#include "sablo/lapi_sablo.h"

#include "core/Log.h"
#include "engine/lua/LApiScene.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/lua_helper.h"
#include "sablo/luaprofiler.h"
#include "sablo/matrix.h"
#include "sablo/sablo_global.h"
#include "sablo/srt.h"

#include <cmath>

namespace sablo
{
namespace
{
// An absolute tolerance, applied to each component separately.
constexpr float SELF_TEST_TOLERANCE = 0.0001f;

// The scene is held by its script handle and resolved at each use, so that a destroyed scene, or
// one of an engine that has ended, is never read.
ZORBEL::LApiScene s_sceneObject;

// One self-test's checks: each failed one is logged with the test's name and line.
class Checks
{
public:
    // The name pointer is stored, not copied, so it must outlive the checks; every caller here
    // passes a literal.
    explicit Checks(const char* test) : m_test(test) {}
    void near(float got, float expected, int line)
    {
        // Written with a negation so that a NaN counts as a failure.
        if (!(std::fabs(got - expected) <= SELF_TEST_TOLERANCE))
        {
            ZORBEL::Log::error("sablo.%s: check at line %d failed (%g, expected %g)", m_test, line,
                               static_cast<double>(got), static_cast<double>(expected));
            m_passed = false;
        }
    }
    // Only x, y and z are compared; w is not.
    void near(const Vector& got, const Vector& expected, int line)
    {
        near(got.x, expected.x, line);
        near(got.y, expected.y, line);
        near(got.z, expected.z, line);
    }
    bool passed() const { return m_passed; }

private:
    const char* m_test;
    bool m_passed = true;
};

// The four numbers a self-test is given, first argument in x.
Vector popFour(lua_State* L)
{
    // Popped from the top, so the last argument lands in w and the first in x.
    Vector v;
    v.w = popNumber(L);
    v.z = popNumber(L);
    v.y = popNumber(L);
    v.x = popNumber(L);
    return v;
}

int pushResult(lua_State* L, const Checks& checks)
{
    lua_pushboolean(L, checks.passed());
    return 1;
}

int init(lua_State* L)
{
    // The profiler starts only when it is enabled; the script always receives true.
    if (isLuaProfilerEnabled())
        luaProfiler::start(L);
    lua_pushboolean(L, 1);
    return 1;
}

int destroy(lua_State* L)
{
    // stop is called whether or not the profiler was enabled.
    luaProfiler::stop(L);
    if (isLuaProfilerEnabled())
        enableLuaProfiler(false);
    return 0;
}

int updateBegin(lua_State* L)
{
    int frame = 0;
    // The frame number is popped and discarded.
    ZORBEL::LUtil::pop(L, frame);
    return 0;
}

int updateEnd(lua_State*)
{
    return 0;
}

int setCamera(lua_State* L)
{
    Vector position;
    // Popped from the top: the last three arguments are the position, and the four before them are
    // the rotation's x, y, z and w. The position's w is left as it was.
    position.z = popNumber(L);
    position.y = popNumber(L);
    position.x = popNumber(L);
    Quaternion rotation;
    rotation.w = popNumber(L);
    rotation.z = popNumber(L);
    rotation.y = popNumber(L);
    rotation.x = popNumber(L);
    s_camera.rotation = rotation;
    s_camera.position.x = position.x;
    s_camera.position.y = position.y;
    s_camera.position.z = position.z;
    // Splits out the roll of the new rotation for getRollQuat, with its angle stored alongside.
    s_rollQuat = s_camera.rotation.getRoll(s_rollAngle);
    return 0;
}

int setScene(lua_State* L)
{
    // The pointer is resolved once here; getSceneGraph resolves it again on every call.
    ZORBEL::LUtil::pop(L, s_sceneObject);
    s_sceneGraph = s_sceneObject.resolveAs<ZORBEL::SceneGraph>();
    return 0;
}

int hiresTimerGet(lua_State* L)
{
    lua_pushnumber(L, hiresTime());
    return 1;
}

int getLuaProfilerEnable(lua_State* L)
{
    // Always reports true, whatever the profiler's state.
    lua_pushboolean(L, 1);
    return 1;
}

int setLuaProfilerEnable(lua_State* L)
{
    const bool on = popBoolean(L);
    // Off stops it only once it has recorded something.
    if (on)
    {
        enableLuaProfiler(true);
        luaProfiler::start(L);
    }
    else if (luaProfiler::canStop(L))
    {
        enableLuaProfiler(false);
        luaProfiler::stop(L);
    }
    return 0;
}

int unitTest_Vector(lua_State* L)
{
    const Vector v = popFour(L);
    Checks checks("unitTest_Vector");
    Vector sized(v.x, v.y, v.z, 0.0f);
    sized.setLength(3.0f);
    // The length check is skipped for a zero vector, which cannot be scaled to a length.
    if (v.lengthSquared() > 0.0f)
        checks.near(sized.length(), 3.0f, __LINE__);
    // The angle between +X and (1, 1, 0) is π/4.
    checks.near(Vector::angle(Vector::right, Vector(1.0f, 1.0f, 0.0f)), 0.7853982f, __LINE__);
    checks.near(Vector::angle(v, Vector::zero), 0.0f, __LINE__);
    checks.near(Vector::distance(v, v), 0.0f, __LINE__);
    Vector normal = Vector::up;
    const Vector reflected = v.reflect(normal);
    // Reflecting twice about the same normal must give v back.
    checks.near(reflected.reflect(normal), v, __LINE__);
    Vector onto = Vector::right;
    // Projecting onto +X keeps x.
    checks.near(v.project(onto).x, v.x, __LINE__);
    // The midpoint between v and -v is the origin.
    checks.near(Vector::lerp(0.5f, v, v * -1.0f), Vector::zero, __LINE__);
    const Quaternion q = Quaternion::axisAngle(Vector(0.3f, 1.0f, -0.2f), 75.0f);
    // Rotating by q and then by its conjugate must give v back.
    checks.near(v.rotateBy(q).rotateBy(q.conjugate()), v, __LINE__);
    return pushResult(L, checks);
}

int unitTest_Matrix(lua_State* L)
{
    Vector p = popFour(L);
    // A w of 1 makes p a point, so the matrices' translation and projection take effect.
    p.w = 1.0f;
    Checks checks("unitTest_Matrix");
    const Matrix matrices[] = {
        Matrix::lookAt(Vector(1.0f, 2.0f, 3.0f, 1.0f), Vector::zero, Vector::up),
        Matrix::perspectiveFovX(10.0f, 3.0f, 0.1f, 10.0f),
        Matrix::perspectiveFovY(20.0f, 4.0f, 0.2f, 100.0f),
    };
    for (const Matrix& m : matrices)
    {
        Matrix inverse = m.copy();
        inverse.invert();
        // Each matrix followed by its inverse must return p, including its w.
        const Vector back = inverse.transform(m.transform(p));
        checks.near(back, p, __LINE__);
        checks.near(back.w, p.w, __LINE__);
        const Matrix twice = m + m;
        // Addition is checked element by element against doubling.
        for (int i = 0; i < 16; ++i)
            checks.near(twice.m[i], 2.0f * m.m[i], __LINE__);
    }
    return pushResult(L, checks);
}

int unitTest_Quaternion(lua_State* L)
{
    const Vector v = popFour(L);
    Checks checks("unitTest_Quaternion");
    // A zero axis falls back to +Y; w is the angle.
    const Vector axis = v.lengthSquared() > 0.0f ? Vector(v.x, v.y, v.z) : Vector::up;
    const Quaternion q = Quaternion::axisAngle(axis, v.w);
    checks.near(q.length(), 1.0f, __LINE__);
    Quaternion fromMatrix;
    fromMatrix.setMatrix(q.toMatrix());
    // Compared by absolute dot product, because q and -q are the same rotation.
    checks.near(std::fabs(fromMatrix.dot(q)), 1.0f, __LINE__);
    Vector dir = Vector::forward.rotateBy(q);
    dir.w = 0.0f;
    Quaternion look;
    look.lookAt(dir);
    // Both lookAt forms must turn forward onto the normalized direction, and lookAtWithUp must
    // also map up onto the given up.
    checks.near(Vector::forward.rotateBy(look), dir.normalized(), __LINE__);
    Vector up = Vector::up;
    Quaternion lookUp;
    lookUp.lookAtWithUp(dir, up);
    checks.near(Vector::forward.rotateBy(lookUp), dir.normalized(), __LINE__);
    checks.near(Vector::up.rotateBy(lookUp), up, __LINE__);
    // Expected to bring -q back to q's sign, so their dot product is +1.
    const Quaternion flipped = Quaternion::shortestDistance(q * -1.0f, q);
    checks.near(flipped.dot(q), 1.0f, __LINE__);
    // A lerp with weight 1 must give q, up to sign.
    checks.near(std::fabs(Quaternion::lerp(1.0f, Quaternion::identity, q).dot(q)), 1.0f, __LINE__);
    Quaternion product;
    product.fastMul(q, q.conjugate());
    // A unit quaternion times its conjugate has w 1.
    checks.near(product.w, 1.0f, __LINE__);
    Quaternion sum;
    sum.fastMadd(q, q.conjugate());
    checks.near(sum.w, 2.0f, __LINE__);
    checks.near((q * q.conjugate()).w, 1.0f, __LINE__);
    return pushResult(L, checks);
}

int unitTest_SRT(lua_State* L)
{
    const Vector v = popFour(L);
    Checks checks("unitTest_SRT");
    SRT srt;
    // The rotation is about (0, 1, 0.5) by v.w, and the position is v's x, y and z.
    srt.rotation = Quaternion::axisAngle(Vector(0.0f, 1.0f, 0.5f), v.w);
    srt.position = Vector(v.x, v.y, v.z, 1.0f);
    // An identity on the right must leave the position and rotation unchanged.
    const SRT withIdentity = srt * SRT();
    checks.near(withIdentity.position, srt.position, __LINE__);
    checks.near(std::fabs(withIdentity.rotation.dot(srt.rotation)), 1.0f, __LINE__);
    // The matrix moves a point as the SRT product does.
    SRT point;
    point.position = Vector(1.0f, -2.0f, 0.5f, 1.0f);
    const SRT moved = point * srt;
    checks.near(srt.getMatrix().transform(Vector(1.0f, -2.0f, 0.5f, 1.0f)), moved.position, __LINE__);
    SRT inPlace = point;
    // mul_inline with its output as its first operand must match the product computed into a
    // separate value.
    inPlace.mul_inline(inPlace, srt);
    checks.near(inPlace.position, moved.position, __LINE__);
    return pushResult(L, checks);
}
} // namespace

const luaL_Reg LApiSablo::s_registry[] = {
    {"init", &init},
    {"destroy", &destroy},
    {"updateBegin", &updateBegin},
    {"updateEnd", &updateEnd},
    {"setCamera", &setCamera},
    {"setScene", &setScene},
    {"hiresTimerGet", &hiresTimerGet},
    {"getLuaProfilerEnable", &getLuaProfilerEnable},
    {"setLuaProfilerEnable", &setLuaProfilerEnable},
    {"unitTest_Vector", &unitTest_Vector},
    {"unitTest_Matrix", &unitTest_Matrix},
    {"unitTest_Quaternion", &unitTest_Quaternion},
    {"unitTest_SRT", &unitTest_SRT},
    {nullptr, nullptr},
};

ZORBEL::SceneGraph* LApiSablo::getSceneGraph()
{
    // Re-resolved on every call, so a scene that can no longer be resolved yields null.
    s_sceneGraph = s_sceneObject.resolveAs<ZORBEL::SceneGraph>();
    return s_sceneGraph;
}

unsigned LApiSablo::getSceneHandle()
{
    return s_sceneObject.getHandle().getValue();
}

void LApiSablo::forgetScene()
{
    // Clears both the handle and the cached pointer.
    s_sceneObject.setHandle(0);
    s_sceneGraph = nullptr;
}

// Returns references to the shared statics, so writes through them are seen by every reader.
SRT& LApiSablo::getCamera()
{
    return s_camera;
}

Quaternion& LApiSablo::getRollQuat()
{
    return s_rollQuat;
}
} // namespace sablo
