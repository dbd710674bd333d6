/*
 * Lets scripts feed up to three actors' bone positions into slots and turns them into the glow
 * shader parameters of the "GlowPlane" node's "Mat_Quad" material. update, show and hide write a
 * slot's fields in s_state. The update of slot 2 runs build, which reads all three slots in their
 * current state. build finds and caches the plane and its parameter indices, checking them against
 * the scene each time. It sends each parameter through write, so an observer sees every write in
 * order, and then applies the block. Scripts see these functions through s_registry. init resets
 * s_state, but the smoothing arrays and glowOpacity persist.
 */
#include "sablo/actorvignette.h"

#include "core/String.h"
#include "core/TObjectManager.h"
#include "engine/lua/LApiActor.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/resources/ModelResource.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/srt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sablo
{
// Set once at load: init does not reset it, so a value set by scripts outlasts a new environment.
float LApiActorVignette::glowOpacity = LApiActorVignette::DEFAULT_GLOW_OPACITY;

namespace
{
// build writes exactly three world offsets and three contribution vectors, so this count cannot
// grow without new parameters.
constexpr int SLOT_COUNT = 3;
// Each build moves a smoothed extent 40% of the way toward its new value: starting at 0 with a
// target of 10, it becomes 4, then 6.4.
constexpr float SMOOTHING = 0.4f;
constexpr float RAND_SCALE = 4.656613e-10f;

// The glow shader's parameters, in the order their indices are kept.
enum EParam : ZORBEL::u32
{
    PARAM_OPACITY,
    PARAM_Z_ROT_MATRIX,
    PARAM_CONTRIBUTIONS0,
    PARAM_CONTRIBUTIONS1,
    PARAM_CONTRIBUTIONS2,
    PARAM_FLICKER,
    PARAM_OFFSET,
    PARAM_DIST,
    PARAM_MIN_DIST,
    PARAM_SCALE,
    PARAM_WORLD_GLOW_OFFSET0,
    PARAM_WORLD_GLOW_OFFSET1,
    PARAM_WORLD_GLOW_OFFSET2,
    // Sizes PARAM_NAMES and GlowPlane::index, so a new parameter needs its name at the same
    // position in PARAM_NAMES.
    PARAM_COUNT
};

const char* const PARAM_NAMES[PARAM_COUNT] = {
    "u_opacity",          "u_zRotMatrix", "u_contributions0",   "u_contributions1",
    "u_contributions2",   "u_flicker",    "u_offset",           "u_dist",
    "u_minDist",          "u_scale",      "u_worldGlowOffset0", "u_worldGlowOffset1",
    "u_worldGlowOffset2",
};

// One actor's bones, as transform indices into its model, and the world points that update and
// show gather for build; -1 marks a bone that was not found.
struct ActorSlot
{
    ZORBEL::i32 centreBone = -1;
    ZORBEL::i32 heightBone = -1;
    ZORBEL::i32 upBone = -1;
    // Unlike the other bones these start at 0, and init sets 0 again; a lookup that fails stores
    // -1.
    ZORBEL::i32 boneTL = 0;
    ZORBEL::i32 boneBR = 0;
    // From update: build scales the extents by at least 1 with it and, clamped to 0..1, blends the
    // bottom extents toward the top ones.
    float amount = 0.0f;
    float glow = 0.0f;
    // The height bone's y taken from its model matrix alone, without the world transform.
    float height = 0.0f;
    Vector worldGlowOffset;
    // A missing corner bone leaves the last position found, or the origin.
    Vector cornerTL{0.0f, 0.0f, 0.0f, 1.0f};
    Vector cornerBR{0.0f, 0.0f, 0.0f, 1.0f};
    Vector centre;
    // Left at the origin when there is no up bone; build then uses the world up instead.
    Vector upPoint;
    // The actor the bone indices belong to, by its script handle: a destroyed actor's handle is
    // never current again, even for a new model at its address.
    ZORBEL::u32 modelHandle = 0;
};

// The glow plane as found in the story scene, with its material's parameter indices; checked
// against the scene at each use, so nothing of a destroyed scene is read.
struct GlowPlane
{
    unsigned sceneHandle = 0;
    ZORBEL::SGModelInstance* node = nullptr; // the scene's; compared, read only while it is found
    // The node's script handle when it has one: freed with the node, so a current handle naming
    // it proves the node alive without searching the scene by name each build.
    ZORBEL::TObjectHandle<void> nodeHandle;
    ZORBEL::u32 material = 0;
    const ZORBEL::ShaderParamBlock* block = nullptr; // the block the indices were looked up in
    // One entry per EParam, looked up by name in the block held in block.
    int index[PARAM_COUNT] = {};
};

struct SharedGlowSettings
{
    bool visible = false;
    // Stored alongside visible; only visible is acted on here.
    float value = 0.0f;
};

struct VignetteState
{
    GlowPlane plane;
    // Entries 0 to 2 are 0.2 times each slot's amount; the fourth stays 0 and is uploaded with
    // them as "u_dist".
    float glowWeights[4] = {};
    ActorSlot slots[SLOT_COUNT];
    SharedGlowSettings shared;
};

VignetteState s_state;
// The smoothing carries over from one environment to the next.
float s_sTY[SLOT_COUNT] = {};
float s_sBY[SLOT_COUNT] = {};
float s_sTX[SLOT_COUNT] = {};
float s_sBX[SLOT_COUNT] = {};
LApiActorVignette::IBuildObserver* s_observer = nullptr; // not owned

// Rejects -1 and indices at or past the model's transform count, so an index from another model
// never reads past its matrices.
bool validBone(const ZORBEL::SGModelInstance* model, ZORBEL::i32 bone)
{
    return bone >= 0 && static_cast<ZORBEL::u32>(bone) < model->getTransformCount();
}

// The bone's model matrix placed by the instance's world transform; w 1.
Vector boneWorld(const ZORBEL::SGModelInstance* model, ZORBEL::i32 bone)
{
    ZORBEL::Transform t;
    t.setMatrix(model->getModelMatrices()[bone]);
    const ZORBEL::Vector3 p = (t * model->getWorldTransform()).position;
    return {p.x, p.y, p.z, 1.0f};
}

ZORBEL::i32 asIndex(ZORBEL::u32 index)
{
    // Maps the not-found index to -1 so that validBone rejects it.
    return index == ZORBEL::SGModelInstance::INVALID_INDEX ? -1 : static_cast<ZORBEL::i32>(index);
}

ZORBEL::i32 findBoneByPartialName(const ZORBEL::SGModelInstance* model, const char* suffix)
{
    // Tries the prefixes in this order and returns the first match: "glowTL" is tried as
    // "BoyglowTL", then "GirlglowTL", then "DogglowTL".
    for (const char* prefix : {"Boy", "Girl", "Dog"})
    {
        char name[64];
        std::snprintf(name, sizeof(name), "%s%s", prefix, suffix);
        const ZORBEL::i32 index = asIndex(model->findTransformIndexByLeafName(name));
        if (index >= 0)
            return index;
    }
    return -1;
}

bool validSlot(int slot)
{
    return slot >= 0 && slot < SLOT_COUNT;
}

// The glow plane while the story scene and its "GlowPlane" node are those it was found in.
ZORBEL::SGModelInstance* knownGlowPlane(ZORBEL::SceneGraph* scene)
{
    GlowPlane& plane = s_state.plane;
    if (!plane.node)
        return nullptr;
    const ZORBEL::TObjectManager<void>* handles = ZORBEL::TObjectManager<void>::getInstance();
    // A live handle must resolve to the same pointer; without a handle or a manager, the scene is
    // searched by name instead.
    const bool alive = plane.nodeHandle.isValid() && handles
                           ? handles->resolve(plane.nodeHandle) == plane.node
                           : scene && scene->findByName<ZORBEL::SGModelInstance>("GlowPlane") == plane.node;
    // Any mismatch clears the whole cache, including the block and indices, so the next glowParams
    // searches again.
    if (!scene || LApiSablo::getSceneHandle() != plane.sceneHandle || !alive)
    {
        plane = GlowPlane();
        return nullptr;
    }
    return plane.node;
}

// The glow material's parameters, finding the plane when it is not known yet; null without it.
ZORBEL::ShaderBlockInstance* glowParams(ZORBEL::SceneGraph* scene)
{
    GlowPlane& plane = s_state.plane;
    if (!knownGlowPlane(scene))
    {
        // The scene must not be null here; build returns before this when there is none.
        ZORBEL::SGModelInstance* node = scene->findByName<ZORBEL::SGModelInstance>("GlowPlane");
        if (!node)
            return nullptr;
        const ZORBEL::u32 material = node->findMaterialIndexByName("Mat_Quad");
        const ZORBEL::ModelResource* model = node->getModelResource();
        // The plane is cached only when its "Mat_Quad" material exists; otherwise it is searched
        // again on the next build.
        if (!model || material >= model->getMaterials().count() || !node->getMaterial(material))
            return nullptr;
        plane.sceneHandle = LApiSablo::getSceneHandle();
        plane.node = node;
        const ZORBEL::TObjectManager<void>* handles = ZORBEL::TObjectManager<void>::getInstance();
        plane.nodeHandle = handles ? handles->findHandle(node) : ZORBEL::TObjectHandle<void>();
        plane.material = material;
        // Clearing this forces the index lookup below.
        plane.block = nullptr;
    }
    ZORBEL::Material* material = plane.node->getMaterial(plane.material);
    if (!material)
        return nullptr;
    ZORBEL::ShaderBlockInstance& params = material->getParameters();
    // Indices are looked up again when the material's block changes, and are otherwise reused.
    if (plane.block != params.getBlock() || !plane.block)
    {
        plane.block = params.getBlock();
        for (ZORBEL::u32 i = 0; i < PARAM_COUNT; ++i)
            plane.index[i] = params.getIndexByName(PARAM_NAMES[i]);
    }
    return &params;
}

void write(ZORBEL::ShaderBlockInstance& params, EParam param, const void* data, ZORBEL::u32 bytes)
{
    // The observer gets the same bytes that were written to the block.
    params.write(s_state.plane.index[param], data, bytes);
    if (s_observer)
        s_observer->onWrite(PARAM_NAMES[param], data, bytes);
}

float absDot(const Vector& a, const Vector& b)
{
    return std::fabs(a.dot(b));
}

float signOf(float v)
{
    // Zero counts as positive.
    return v < 0.0f ? -1.0f : 1.0f;
}

void build()
{
    ZORBEL::SceneGraph* scene = LApiSablo::getSceneGraph();
    if (!scene)
        return;
    ZORBEL::ShaderBlockInstance* found = glowParams(scene);
    if (!found)
        return;
    ZORBEL::ShaderBlockInstance& params = *found;
    ActorSlot* slots = s_state.slots;

    // The observer sees the writes in this order, and tests check that order.
    write(params, PARAM_WORLD_GLOW_OFFSET0, &slots[0].worldGlowOffset, sizeof(Vector));
    write(params, PARAM_WORLD_GLOW_OFFSET1, &slots[1].worldGlowOffset, sizeof(Vector));
    write(params, PARAM_WORLD_GLOW_OFFSET2, &slots[2].worldGlowOffset, sizeof(Vector));
    write(params, PARAM_OPACITY, &LApiActorVignette::glowOpacity, sizeof(float));

    const Vector cam = LApiSablo::getCamera().position;
    float contributions[SLOT_COUNT][4];
    for (int s = 0; s < SLOT_COUNT; ++s)
    {
        const ActorSlot& slot = slots[s];
        // The direction from the camera to the centre; at zero length it stays zero, and so do the
        // axes built from it.
        Vector d = slot.centre - cam;
        const float length = d.length();
        if (length > 0.0f)
            d = Vector(d.x / length, d.y / length, d.z / length, d.w);
        Vector X;
        Vector Y;
        // An up point at the origin means update found no up bone; the frame is then built from
        // world up.
        if (slot.upPoint.x == 0.0f && slot.upPoint.y == 0.0f && slot.upPoint.z == 0.0f)
        {
            X = Vector::up.cross(d);
            Y = d.cross(X);
        }
        else
        {
            Y = (slot.upPoint - slot.centre).normalized();
            X = Y.cross(d).normalized();
        }
        // The corners relative to the centre are projected onto the axes as absolute extents and
        // then smoothed.
        const Vector p1 = slot.cornerTL - slot.centre;
        const Vector p2 = slot.cornerBR - slot.centre;
        s_sTY[s] += (absDot(p1, Y) - s_sTY[s]) * SMOOTHING;
        s_sBY[s] += (absDot(p2, Y) - s_sBY[s]) * SMOOTHING;
        s_sTX[s] += (absDot(p1, X) - s_sTX[s]) * SMOOTHING;
        s_sBX[s] += (absDot(p2, X) - s_sBX[s]) * SMOOTHING;

        // For amount 0.5 with tY 2 and bY 1: m is 1, c is 0.5, v3 = 1 + (2 - 1) * 0.5 = 1.5, and
        // contributions[2] = 700 / 2.5 = 280.
        const float m = std::max(slot.amount, 1.0f);
        const float c = std::clamp(slot.amount, 0.0f, 1.0f);
        const float tY = s_sTY[s], bY = s_sBY[s], tX = s_sTX[s], bX = s_sBX[s];
        const float v1 = m * tX;
        const float v2 = m * tY;
        const float v3 = m * signOf(bY) * (std::fabs(bY) + (std::fabs(tY) - std::fabs(bY)) * c);
        const float v4 = m * signOf(bX) * (std::fabs(bX) + (std::fabs(tX) - std::fabs(bX)) * c);
        // Each vector holds X top, X bottom, Y bottom, Y top. The extents are non-negative, so
        // every denominator is at least 1.
        contributions[s][0] = 700.0f / (v1 + 1.0f);
        contributions[s][1] = 700.0f / (v4 + 1.0f);
        contributions[s][2] = 700.0f / (v3 + 1.0f);
        contributions[s][3] = 700.0f / (v2 + 1.0f);
    }

    const Quaternion& q = LApiSablo::getRollQuat();
    // Dividing by the squared norm gives the same rotation for a non-unit quaternion. The entries
    // are the upper-left 2x2 of its matrix by rows; for a pure z rotation by t they are cos t,
    // -sin t, sin t, cos t.
    const float n = 1.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float roll[4] = {
        n * (q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z),
        2.0f * n * (q.x * q.y - q.z * q.w),
        2.0f * n * (q.x * q.y + q.z * q.w),
        n * (q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z),
    };
    write(params, PARAM_Z_ROT_MATRIX, roll, sizeof(roll));
    write(params, PARAM_CONTRIBUTIONS0, contributions[0], sizeof(contributions[0]));
    write(params, PARAM_CONTRIBUTIONS1, contributions[1], sizeof(contributions[1]));
    write(params, PARAM_CONTRIBUTIONS2, contributions[2], sizeof(contributions[2]));

    float flicker[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int s = 0; s < SLOT_COUNT; ++s)
        flicker[s] = std::clamp(static_cast<float>(std::rand()) * RAND_SCALE, 0.9f, 1.0f);
    float offset[4] = {0.0f, 0.0f, 0.0f, 2.0f};
    for (int s = 0; s < SLOT_COUNT; ++s)
    {
        const ActorSlot& slot = slots[s];
        // For glow 0.5, height 0.1 and amount 0.2: o = 1.2 - 0.6 - 0.1 = 0.5, so offset = 0.3 +
        // 0.5 = 0.8. A glow of 0 gives that slot flicker 0 and o 5.
        float o = 1.2f - 1.2f * slot.glow - slot.height;
        if (slot.glow == 0.0f)
        {
            flicker[s] = 0.0f;
            o = 5.0f;
        }
        offset[s] = (slot.amount < 0.3f ? 1.5f * slot.amount : 0.45f) + std::max(o, 0.0f);
    }
    write(params, PARAM_FLICKER, flicker, sizeof(flicker));
    write(params, PARAM_OFFSET, offset, sizeof(offset));

    const float* w = s_state.glowWeights;
    const float wmin = std::min({w[0], w[1], w[2]});
    // With weights 0.2, 0.1 and 0.15, wmin is 0.1, g = 2 / 4 = 0.5 and minDist = 0.2 times slot
    // 0's flicker.
    const float g = 2.0f / (30.0f * wmin + 1.0f);
    const float scale[2] = {g, g};
    const float minDist = 2.0f * wmin * flicker[0];
    write(params, PARAM_SCALE, scale, sizeof(scale));
    write(params, PARAM_MIN_DIST, &minDist, sizeof(minDist));
    write(params, PARAM_DIST, s_state.glowWeights, sizeof(s_state.glowWeights));
    // Without an observer the block is always applied.
    if (!s_observer || s_observer->onApply())
        params.apply();
}

// The actor's model and its handle value; null when the handle does not resolve.
ZORBEL::SGModelInstance* resolveActor(const ZORBEL::LApiActor& actor, ZORBEL::u32& handle)
{
    // The handle value is set even when the actor does not resolve; callers use it only with a
    // model.
    handle = actor.getHandle().getValue();
    return actor.resolveAs<ZORBEL::SGModelInstance>();
}

int setGlowSettings(lua_State* L)
{
    float value = 0.0f;
    ZORBEL::LUtil::pop(L, value);
    const bool visible = popBoolean(L);
    s_state.shared = {visible, value};
    // Only a plane already cached for the current scene changes visibility; one found later keeps
    // its own.
    if (ZORBEL::SGModelInstance* plane = knownGlowPlane(LApiSablo::getSceneGraph()))
        plane->setVisible(visible);
    return 0;
}

int show(lua_State* L)
{
    ZORBEL::LApiActor actor;
    int slotIndex = 0;
    float glow = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    ZORBEL::LUtil::pop(L, actor, slotIndex, glow, x, y, z);
    if (!validSlot(slotIndex))
        return 0;
    ActorSlot& slot = s_state.slots[slotIndex];
    ZORBEL::u32 handle = 0;
    if (const ZORBEL::SGModelInstance* model = resolveActor(actor, handle))
    {
        // show does not store the handle. Until update stores it, the corners are looked up on
        // every call; after that, the bones that update found are kept.
        if (handle != slot.modelHandle)
        {
            slot.boneTL = findBoneByPartialName(model, "glowTL");
            slot.boneBR = findBoneByPartialName(model, "glowBR");
        }
        if (validBone(model, slot.boneTL))
            slot.cornerTL = boneWorld(model, slot.boneTL);
        if (validBone(model, slot.boneBR))
            slot.cornerBR = boneWorld(model, slot.boneBR);
    }
    // Glow and offset are set even when the actor does not resolve.
    slot.glow = glow;
    slot.worldGlowOffset = Vector(x, y, z, 1.0f);
    return 0;
}

// Like show without an actor: the corners stay as they are.
int hide(lua_State* L)
{
    int slotIndex = 0;
    float glow = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    ZORBEL::LUtil::pop(L, slotIndex, glow, x, y, z);
    if (!validSlot(slotIndex))
        return 0;
    ActorSlot& slot = s_state.slots[slotIndex];
    slot.glow = glow;
    slot.worldGlowOffset = Vector(x, y, z, 1.0f);
    return 0;
}

int update(lua_State* L)
{
    ZORBEL::LApiActor actor;
    int slotIndex = 0;
    float amount = 0.0f;
    ZORBEL::String nameA, nameB, nameC, nameD, nameE;
    // nameC names the centre bone, nameA the height bone, nameB the up bone, and nameD and nameE
    // the corners.
    ZORBEL::LUtil::pop(L, actor, slotIndex, amount, nameA, nameB, nameC, nameD, nameE);
    if (!validSlot(slotIndex))
    {
        // An out-of-range slot clears the three weights and skips the build.
        s_state.glowWeights[0] = s_state.glowWeights[1] = s_state.glowWeights[2] = 0.0f;
        return 0;
    }
    // An amount of 1 gives a weight of 0.2.
    s_state.glowWeights[slotIndex] = 0.2f * amount;
    ActorSlot& slot = s_state.slots[slotIndex];
    slot.amount = amount;
    ZORBEL::u32 handle = 0;
    // Without a model the bones and positions stay as they are.
    if (const ZORBEL::SGModelInstance* model = resolveActor(actor, handle))
    {
        // Bones are looked up by name only when the actor changes; later calls reuse the indices.
        if (handle != slot.modelHandle)
        {
            slot.modelHandle = handle;
            slot.centreBone = asIndex(model->findTransformIndexByLeafName(nameC.c_str()));
            slot.heightBone = asIndex(model->findTransformIndexByLeafName(nameA.c_str()));
            slot.upBone = asIndex(model->findTransformIndexByLeafName(nameB.c_str()));
            slot.boneTL = asIndex(model->findTransformIndexByLeafName(nameD.c_str()));
            slot.boneBR = asIndex(model->findTransformIndexByLeafName(nameE.c_str()));
        }
        // Reset before the lookup, so a missing bone leaves the origin.
        slot.centre = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        if (validBone(model, slot.centreBone))
            slot.centre = boneWorld(model, slot.centreBone);
        slot.height = 0.0f;
        if (validBone(model, slot.heightBone))
        {
            ZORBEL::Transform t;
            t.setMatrix(model->getModelMatrices()[slot.heightBone]);
            slot.height = t.position.y;
        }
        slot.upPoint = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        if (validBone(model, slot.upBone))
            slot.upPoint = boneWorld(model, slot.upBone);
    }
    // Slots 0 and 1 hold whatever their last update left.
    if (slotIndex == 2)
        build();
    return 0;
}

int dummy(lua_State*)
{
    return 0;
}
} // namespace

const luaL_Reg LApiActorVignette::s_registry[] = {
    {"setGlowSettings", &setGlowSettings},
    {"show", &show},
    {"hide", &hide},
    {"update", &update},
    {"dummy", &dummy},
    {nullptr, nullptr},
};

// Reads the slots as they stand without changing any of them.
void LApiActorVignette::buildGlowParameters()
{
    build();
}

void LApiActorVignette::setBuildObserver(IBuildObserver* observer)
{
    s_observer = observer;
}

void LApiActorVignette::init(lua_State*)
{
    // The observer, the smoothing arrays and glowOpacity are kept.
    s_state = VignetteState();
    for (int s = 0; s < SLOT_COUNT; ++s)
    {
        s_state.slots[s].boneTL = 0;
        s_state.slots[s].boneBR = 0;
    }
}
} // namespace sablo
