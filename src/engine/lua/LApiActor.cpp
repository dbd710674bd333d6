#include "engine/lua/LApiActor.h"

#include "core/Uri.h"
#include "engine/lua/LApiAnimation.h"
#include "core/Log.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LApiVideoCubePlayer.h"
#include "engine/lua/LReference.h"
#include "engine/lua/SGFlipbookDriver.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LUtilGraphics.h"
#include "engine/lua/LUtilUri.h"
#include "engine/resources/ModelResource.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SGAnimator.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/videoplayer/SGVideoCubePlayer.h"

#include <memory>

namespace ZORBEL
{
namespace
{
constexpr u32 ABSENT = SGModelInstance::INVALID_INDEX;

// The bone's index, or ABSENT when the instance has no transform of that name.
u32 boneIndex(const SGModelInstance& actor, const String& bone)
{
    const u32 index = actor.findTransformIndexByName(bone.c_str());
    return index < actor.getTransformCount() ? index : ABSENT;
}

void pushMaterial(lua_State* L, Material* material, const LApiObject::Handle& actor)
{
    LApiMaterial carrier;
    carrier.newHandle(material, actor);
    LUtil::pushType(L, carrier);
}

// Pushes an array of the strings, 1 to count; names past the list's end are empty.
void pushNames(lua_State* L, const TArray<String>* names, u32 count)
{
    lua_createtable(L, static_cast<int>(count), 0);
    for (u32 i = 0; i < count; ++i)
    {
        lua_pushstring(L, names && i < names->count() ? (*names)[i].c_str() : "");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

int setMaterial(lua_State* L)
{
    // The table goes below the other arguments, so it stays on the stack for the parser.
    lua_settop(L, 3);
    const bool withTable = !lua_isnil(L, 3);
    lua_insert(L, 1);
    LApiActor a;
    String name;
    LUtil::pop(L, a, name);
    // The actor's material of the name, found again after each read of the table: a read may run
    // a script that destroys the actor or its scene.
    struct ActorMaterial final : IParseTarget<Material>
    {
        const LApiActor& actor;
        const String& name;
        ActorMaterial(const LApiActor& a, const String& n) : actor(a), name(n) {}
        Material* find() const override
        {
            SGModelInstance* model = actor.resolveAs<SGModelInstance>();
            if (!model)
                return nullptr;
            const u32 index = model->findMaterialIndexByName(name.c_str());
            Material* material = index < model->getMaterialCount() ? model->getMaterial(index) : nullptr;
            return material && material->getName() == name ? material : nullptr;
        }
    } target(a, name);
    if (!target.find())
        return 0;
    if (withTable)
        LUtilGraphics::parseMaterial(L, target, true);
    lua_settop(L, 0);
    Material* material = target.find();
    if (!material)
        return 0;
    pushMaterial(L, material, a.getHandle());
    return 1;
}

int findMaterial(lua_State* L)
{
    LApiActor a;
    String name;
    LUtil::pop(L, a, name);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    const u32 index = actor->findMaterialIndexByName(name.c_str());
    Material* material = actor->getMaterial(index);
    // The instance reports 0 for any name while its model is missing: only a real match counts.
    if (!material || material->getName() != name)
        return 0;
    pushMaterial(L, material, a.getHandle());
    return 1;
}

int listMaterials(lua_State* L)
{
    LApiActor a;
    LUtil::pop(L, a);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    const ModelResource* model = actor->getModelResource();
    const u32 count = model ? model->getMaterials().count() : 0;
    lua_createtable(L, static_cast<int>(count), 0);
    for (u32 i = 0; i < count; ++i)
    {
        const Material* material = actor->getMaterial(i);
        lua_pushstring(L, material ? material->getName().c_str() : "");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// listTransforms and listProperties: one name list of the actor's model, one entry per transform.
template <TArray<String>& (ModelResource::*NAMES)()> int listNames(lua_State* L)
{
    LApiActor a;
    LUtil::pop(L, a);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    ModelResource* model = actor->getModelResource();
    pushNames(L, model ? &(model->*NAMES)() : nullptr, actor->getTransformCount());
    return 1;
}

int addAnimation(lua_State* L)
{
    LApiActor a;
    String name;
    String uriText;
    int startFrame = 0;
    int endFrame = 0;
    bool loop = false;
    bool fileNumbered = false;
    LUtil::pop(L, a, name, uriText, startFrame, endFrame, loop, fileNumbered);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    SGAnimator* animator = actor ? actor->getAnimator() : nullptr;
    Uri uri;
    if (!animator || !LUtilUri::toPackageUri(uriText, uri))
        return 0;
    Animation* animation =
        animator->addAnimation(name.c_str(), uri, startFrame, endFrame, loop, fileNumbered);
    if (!animation)
        return 0;
    LApiAnimation carrier;
    carrier.newHandle(animation, a.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

int setBoneLocal(lua_State* L)
{
    LApiActor a;
    String bone;
    Transform srt;
    LUtil::pop(L, a, bone, srt);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    const u32 index = actor ? boneIndex(*actor, bone) : ABSENT;
    if (index != ABSENT)
        actor->setLocalMatrix(index, srt.getMatrix());
    return 0;
}

// The actor and the index of the bone a getter's arguments name; null when either is missing.
SGModelInstance* popActorBone(lua_State* L, u32& index)
{
    LApiActor a;
    String bone;
    LUtil::pop(L, a, bone);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    index = actor ? boneIndex(*actor, bone) : ABSENT;
    return index == ABSENT ? nullptr : actor;
}

// getBoneLocal, getBoneModel and getBoneWorld: the bone's pose in that space, nothing for an
// actor or bone that is missing.
template <Transform (SGModelInstance::*POSE)(u32) const> int getBonePose(lua_State* L)
{
    u32 index = ABSENT;
    SGModelInstance* actor = popActorBone(L, index);
    if (!actor)
        return 0;
    LUtil::pushType(L, (actor->*POSE)(index));
    return 1;
}

int getBoneIndex(lua_State* L)
{
    LApiActor a;
    String bone;
    LUtil::pop(L, a, bone);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    const u32 index = boneIndex(*actor, bone);
    LUtil::pushType(L, index == ABSENT ? -1 : static_cast<int>(index));
    return 1;
}

int setBoneVisibility(lua_State* L)
{
    LApiActor a;
    String bone;
    bool visible = false;
    LUtil::pop(L, a, bone, visible);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    const u32 index = actor ? boneIndex(*actor, bone) : ABSENT;
    // The root carries the whole model: it is never hidden bone by bone.
    if (index == ABSENT || index == 0)
        return 0;
    actor->setBoneVisible(index, visible);
    actor->invalidateFrom(index);
    return 0;
}

int getBoneVisibility(lua_State* L)
{
    LApiActor a;
    String bone;
    LUtil::pop(L, a, bone);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    const u32 index = boneIndex(*actor, bone);
    if (index == ABSENT || index == 0)
        lua_pushnil(L);
    else
        LUtil::pushType(L, actor->isBoneVisible(index));
    return 1;
}

int setBoneRadius(lua_State* L)
{
    LApiActor a;
    f32 radius = 0.0f;
    LUtil::pop(L, a, radius);
    if (SGModelInstance* actor = a.resolveAs<SGModelInstance>())
    {
        actor->setBoneRadius(radius);
        actor->invalidateFrom(0);
    }
    return 0;
}

int inspectSkeleton(lua_State* L)
{
    LApiActor a;
    LUtil::pop(L, a);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    ModelResource* model = actor->getModelResource();
    const TArray<String>* names = model ? &model->getTransformNames() : nullptr;
    const u32 count = actor->getTransformCount();
    lua_createtable(L, static_cast<int>(count), 0);
    for (u32 i = 0; i < count; ++i)
    {
        lua_createtable(L, 0, 5);
        LUtil::pushKeyValue(L, "name", names && i < names->count() ? (*names)[i].c_str() : "");
        LUtil::pushKeyValue(L, "localTransform", actor->getBoneLocal(i));
        LUtil::pushKeyValue(L, "worldTransform", actor->getBoneWorld(i));
        LUtil::pushKeyValue(L, "visibility", actor->isBoneVisible(i));
        LUtil::pushKeyValue(L, "radius", actor->getBoneRadius());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int addAttachment(lua_State* L)
{
    LApiActor a;
    String bone;
    LApiTransform t;
    LUtil::pop(L, a, bone, t);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    SGTransform* node = t.resolveAs<SGTransform>();
    // An actor cannot follow its own bone, nor can one of its ancestors hang below it.
    bool looped = false;
    for (const SGNode* up = actor; up && !looped; up = up->getParent())
        looped = up == node;
    if (!actor || !node || looped || boneIndex(*actor, bone) == ABSENT)
        return 0;
    actor->addAttachment(bone.c_str(), node);
    return 0;
}

int removeAttachment(lua_State* L)
{
    LApiActor a;
    String bone;
    LUtil::pop(L, a, bone);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    SGNode* node = actor ? actor->removeAttachment(bone.c_str()) : nullptr;
    if (!node)
        return 0;
    node->requestDestroy();
    // Detached, the node has no parent to hand it over: the scene takes it at its next update.
    if (SceneGraph* scene = actor->getScene())
        scene->destroyNode(node);
    return 0;
}
int addFlipbookDriver(lua_State* L)
{
    lua_settop(L, 2);
    LReference table;
    if (lua_istable(L, 2))
    {
        lua_pushvalue(L, 2);
        table.reference = luaL_ref(L, LUA_REGISTRYINDEX);
        table.state = L;
    }
    lua_settop(L, 1);
    LApiActor a;
    LUtil::pop(L, a);
    if (!a.resolve())
    {
        table.release();
        return 0;
    }
    Log::message("CREATING FBDRIVER");
    auto driver = std::make_unique<SGFlipbookDriver>();
    driver->setup(L, &table);
    table.release();
    // Found after the setup's reads of the table, which may run a script that destroys the actor.
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    SGFlipbookDriver* added = driver.get();
    // The node owns its components from here.
    actor->addComponent(driver.release());
    LApiNativeFlipbookDriver carrier;
    carrier.newHandle(added, a.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}

// The actor's movie background: one per node, so a second call hands out the same component
// (and, through newHandle, the same handle).
int addVideoCubePlayer(lua_State* L)
{
    LApiActor a;
    LUtil::pop(L, a);
    SGModelInstance* actor = a.resolveAs<SGModelInstance>();
    if (!actor)
        return 0;
    SGVideoCubePlayer* player = actor->getComponentByType<SGVideoCubePlayer>();
    if (!player)
    {
        auto added = std::make_unique<SGVideoCubePlayer>();
        player = added.get();
        // The node owns its components from here.
        actor->addComponent(added.release());
    }
    LApiVideoCubePlayer carrier;
    carrier.newHandle(player, a.getHandle());
    LUtil::pushType(L, carrier);
    return 1;
}
} // namespace

const luaL_Reg LApiActor::FUNCTIONS[] = {
    {"setMaterial", setMaterial},
    {"findMaterial", findMaterial},
    {"listMaterials", listMaterials},
    {"listTransforms", listNames<&ModelResource::getTransformNames>},
    {"listProperties", listNames<&ModelResource::getSecondNames>},
    {"addAnimation", addAnimation},
    {"addFlipbookDriver", addFlipbookDriver},
    {"addVideoCubePlayer", addVideoCubePlayer},
    {"setBoneLocal", setBoneLocal},
    {"getBoneLocal", getBonePose<&SGModelInstance::getBoneLocal>},
    {"getBoneModel", getBonePose<&SGModelInstance::getBoneModel>},
    {"getBoneWorld", getBonePose<&SGModelInstance::getBoneWorld>},
    {"getBoneIndex", getBoneIndex},
    {"setBoneVisibility", setBoneVisibility},
    {"getBoneVisibility", getBoneVisibility},
    {"setBoneRadius", setBoneRadius},
    {"getBoneRadius", LBind::method<LApiActor, SGModelInstance, &SGModelInstance::getBoneRadius>},
    {"inspectSkeleton", inspectSkeleton},
    {"addAttachment", addAttachment},
    {"removeAttachment", removeAttachment},
    {nullptr, nullptr},
};
} // namespace ZORBEL
