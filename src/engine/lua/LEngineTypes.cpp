/*
 * Lists every script module the engine binds, each row giving its Lua name, its function table,
 * the class it stands for and that class's parent. bindAll binds all the rows into a state in
 * table order. Rows whose module lives in a higher layer start without functions, and that layer
 * fills them through registerFunctions. That registration has to come before bindAll for the
 * functions to be bound. getUnboundCount tells how many rows would still be bound empty.
 */
#include "engine/lua/LEngineTypes.h"

#include "engine/lua/LApiActor.h"
#include "engine/lua/LApiAnimation.h"
#include "engine/lua/LApiAudioEmitter.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LApiCameraController.h"
#include "engine/lua/LApiFileSystem.h"
#include "engine/lua/LApiFlipbookSampler.h"
#include "engine/lua/LApiFps.h"
#include "engine/lua/LApiHitchProfiler.h"
#include "engine/lua/LApiInput.h"
#include "engine/lua/LApiLight.h"
#include "engine/lua/LApiLog.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LApiMemory.h"
#include "engine/lua/LApiParticleEmitter.h"
#include "engine/lua/LApiPostEffect.h"
#include "engine/lua/LApiRenderDebug.h"
#include "engine/lua/LApiRenderTarget.h"
#include "engine/lua/LApiRenderView.h"
#include "engine/lua/LApiRenderer.h"
#include "engine/lua/LApiReplay.h"
#include "engine/lua/LApiResourceGroup.h"
#include "engine/lua/LApiScene.h"
#include "engine/lua/LApiSensor.h"
#include "engine/lua/LApiStat.h"
#include "engine/lua/LApiStatLogger.h"
#include "engine/lua/LApiSystem.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LApiTime.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LApiVideoCubePlayer.h"
#include "engine/lua/LUtil.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
// A module not written yet. Every row with it is a gap to fill when its module lands.
constexpr const luaL_Reg* NOT_WRITTEN_YET = nullptr;

// "LApi" is no bound class: the static modules that name it as parent end up without a base.
const LEngineTypes::Row ROWS[LEngineTypes::COUNT] = {
    {"Object", NOT_WRITTEN_YET, "LApiObject", nullptr},
    {"Memory", LApiMemory::FUNCTIONS, "LApiMemory", "LApi"},
    {"Stat", LApiStat::FUNCTIONS, "LApiStat", "LApiObject"},
    {"StatLogger", LApiStatLogger::FUNCTIONS, "LApiStatLogger", "LApiObject"},
    {"System", LApiSystem::FUNCTIONS, "LApiSystem", "LApi"},
    {"Log", LApiLog::FUNCTIONS, "LApiLog", "LApi"},
    {"FPS", LApiFps::FUNCTIONS, "LApiFps", "LApi"},
    {"Time", LApiTime::FUNCTIONS, "LApiTime", "LApi"},
    {"HitchProfiler", LApiHitchProfiler::FUNCTIONS, "LApiHitchProfiler", "LApi"},
    {"ResourceGroup", LApiResourceGroup::FUNCTIONS, "LApiResourceGroup", "LApiObject"},
    {"FileSystem", LApiFileSystem::FUNCTIONS, "LApiFileSystem", "LApi"},
    {"StoryManager", NOT_WRITTEN_YET, "LApiStoryManager", "LApi"},
    {"StoryFSM", NOT_WRITTEN_YET, "LApiStoryFSM", "LApiObject"},
    {"Scene", LApiScene::FUNCTIONS, "LApiScene", "LApiObject"},
    {"Transform", LApiTransform::FUNCTIONS, "LApiTransform", "LApiObject"},
    {"Actor", LApiActor::FUNCTIONS, "LApiActor", "LApiTransform"},
    {"Camera", LApiCamera::FUNCTIONS, "LApiCamera", "LApiTransform"},
    {"Animation", LApiAnimation::FUNCTIONS, "LApiAnimation", "LApiObject"},
    {"Material", LApiMaterial::FUNCTIONS, "LApiMaterial", "LApiObject"},
    {"Light", LApiLight::FUNCTIONS, "LApiLight", "LApiTransform"},
    {"VideoCubePlayer", LApiVideoCubePlayer::FUNCTIONS, "LApiVideoCubePlayer", "LApiObject"},
    {"TrackingCamera", LApiCameraController::FUNCTIONS, "LApiCameraController", "LApiObject"},
    {"ParticleEmitter", LApiParticleEmitter::FUNCTIONS, "LApiParticleEmitter", "LApiTransform"},
    {"Texture", LApiTexture::FUNCTIONS, "LApiTexture", "LApiObject"},
    {"RenderTarget", LApiRenderTarget::FUNCTIONS, "LApiRenderTarget", "LApiObject"},
    {"PostEffect", LApiPostEffect::FUNCTIONS, "LApiPostEffect", "LApiObject"},
    {"RenderView", LApiRenderView::FUNCTIONS, "LApiRenderView", "LApiObject"},
    {"Renderer", LApiRenderer::FUNCTIONS, "LApiRenderer", "LApi"},
    {"RenderDebug", LApiRenderDebug::FUNCTIONS, "LApiRenderDebug", "LApi"},
    {"FlipbookSampler", LApiFlipbookSampler::FUNCTIONS, "LApiFlipbookSampler", "LApiObject"},
    {"AudioEmitter", LApiAudioEmitter::FUNCTIONS, "LApiAudioEmitter", "LApiObject"},
    {"Sound", LApiSound::FUNCTIONS, "LApiSound", "LApiObject"},
    {"Input", LApiInput::FUNCTIONS, "LApiInput", "LApi"},
    {"Sensor", LApiSensor::FUNCTIONS, "LApiSensor", "LApi"},
    {"Replay", LApiReplay::FUNCTIONS, "LApiReplay", "LApiObject"},
};
// Functions registered from above for rows that are not written in this layer.
const luaL_Reg* s_registered[LEngineTypes::COUNT] = {};

// A row's own functions win: a table registered for a row that already has one is stored but never
// used.
const luaL_Reg* functionsOf(u32 row)
{
    return ROWS[row].functions ? ROWS[row].functions : s_registered[row];
}
} // namespace

bool LEngineTypes::registerFunctions(const char* luaName, const luaL_Reg* functions)
{
    // The first row whose Lua name matches exactly takes the table; registering the same name
    // again replaces it, and a name with no row is refused with false.
    for (u32 i = 0; i < COUNT; ++i)
    {
        if (std::strcmp(ROWS[i].luaName, luaName) == 0)
        {
            // Only the pointer is kept, so the table must outlive every later bindAll.
            s_registered[i] = functions;
            return true;
        }
    }
    return false;
}

// The static table itself, COUNT rows long, valid for the program's whole life.
const LEngineTypes::Row* LEngineTypes::getRows()
{
    return ROWS;
}

void LEngineTypes::bindAll(lua_State* L)
{
    // Rows go in table order, and each parent row comes before the rows that name it: LApiObject
    // first, and Transform before Actor, Camera, Light and ParticleEmitter. A row with no
    // functions is still bound, with a null table.
    for (u32 i = 0; i < COUNT; ++i)
        LUtil::bindType_(L, ROWS[i].luaName, functionsOf(i), ROWS[i].className, ROWS[i].parentClassName);
}

u32 LEngineTypes::getUnboundCount()
{
    u32 count = 0;
    // Counts rows with neither functions of their own nor registered ones: with nothing registered
    // that is three, Object, StoryManager and StoryFSM.
    for (u32 i = 0; i < COUNT; ++i)
        count += functionsOf(i) == NOT_WRITTEN_YET ? 1 : 0;
    return count;
}
} // namespace ZORBEL
