#include "engine/lua/LEngineTypes.h"

#include "engine/lua/LApiActor.h"
#include "engine/lua/LApiAnimation.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LApiLight.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LApiPostEffect.h"
#include "engine/lua/LApiRenderDebug.h"
#include "engine/lua/LApiRenderTarget.h"
#include "engine/lua/LApiRenderView.h"
#include "engine/lua/LApiRenderer.h"
#include "engine/lua/LApiScene.h"
#include "engine/lua/LApiTexture.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
// A module not written yet. Every row with it is a gap to fill when its module lands.
constexpr const luaL_Reg* NOT_WRITTEN_YET = nullptr;

// "LApi" is no bound class: the static modules that name it as parent end up without a base.
const LEngineTypes::Row ROWS[LEngineTypes::COUNT] = {
    {"Object", NOT_WRITTEN_YET, "LApiObject", nullptr},
    {"Memory", NOT_WRITTEN_YET, "LApiMemory", "LApi"},
    {"Stat", NOT_WRITTEN_YET, "LApiStat", "LApiObject"},
    {"StatLogger", NOT_WRITTEN_YET, "LApiStatLogger", "LApiObject"},
    {"System", NOT_WRITTEN_YET, "LApiSystem", "LApi"},
    {"Log", NOT_WRITTEN_YET, "LApiLog", "LApi"},
    {"FPS", NOT_WRITTEN_YET, "LApiFps", "LApi"},
    {"Time", NOT_WRITTEN_YET, "LApiTime", "LApi"},
    {"HitchProfiler", NOT_WRITTEN_YET, "LApiHitchProfiler", "LApi"},
    {"ResourceGroup", NOT_WRITTEN_YET, "LApiResourceGroup", "LApiObject"},
    {"FileSystem", NOT_WRITTEN_YET, "LApiFileSystem", "LApi"},
    {"StoryManager", NOT_WRITTEN_YET, "LApiStoryManager", "LApi"},
    {"StoryFSM", NOT_WRITTEN_YET, "LApiStoryFSM", "LApiObject"},
    {"Scene", LApiScene::FUNCTIONS, "LApiScene", "LApiObject"},
    {"Transform", LApiTransform::FUNCTIONS, "LApiTransform", "LApiObject"},
    {"Actor", LApiActor::FUNCTIONS, "LApiActor", "LApiTransform"},
    {"Camera", LApiCamera::FUNCTIONS, "LApiCamera", "LApiTransform"},
    {"Animation", LApiAnimation::FUNCTIONS, "LApiAnimation", "LApiObject"},
    {"Material", LApiMaterial::FUNCTIONS, "LApiMaterial", "LApiObject"},
    {"Light", LApiLight::FUNCTIONS, "LApiLight", "LApiTransform"},
    {"VideoCubePlayer", NOT_WRITTEN_YET, "LApiVideoCubePlayer", "LApiObject"},
    {"TrackingCamera", NOT_WRITTEN_YET, "LApiCameraController", "LApiObject"},
    {"ParticleEmitter", NOT_WRITTEN_YET, "LApiParticleEmitter", "LApiTransform"},
    {"Texture", LApiTexture::FUNCTIONS, "LApiTexture", "LApiObject"},
    {"RenderTarget", LApiRenderTarget::FUNCTIONS, "LApiRenderTarget", "LApiObject"},
    {"PostEffect", LApiPostEffect::FUNCTIONS, "LApiPostEffect", "LApiObject"},
    {"RenderView", LApiRenderView::FUNCTIONS, "LApiRenderView", "LApiObject"},
    {"Renderer", LApiRenderer::FUNCTIONS, "LApiRenderer", "LApi"},
    {"RenderDebug", LApiRenderDebug::FUNCTIONS, "LApiRenderDebug", "LApi"},
    {"FlipbookSampler", NOT_WRITTEN_YET, "LApiFlipbookSampler", "LApiObject"},
    {"AudioEmitter", NOT_WRITTEN_YET, "LApiAudioEmitter", "LApiObject"},
    {"Sound", NOT_WRITTEN_YET, "LApiSound", "LApiObject"},
    {"Input", NOT_WRITTEN_YET, "LApiInput", "LApi"},
    {"Sensor", NOT_WRITTEN_YET, "LApiSensor", "LApi"},
    {"Replay", NOT_WRITTEN_YET, "LApiReplay", "LApiObject"},
};
} // namespace

const LEngineTypes::Row* LEngineTypes::getRows()
{
    return ROWS;
}

void LEngineTypes::bindAll(lua_State* L)
{
    for (const Row& row : ROWS)
        LUtil::bindType_(L, row.luaName, row.functions, row.className, row.parentClassName);
}

u32 LEngineTypes::getUnboundCount()
{
    u32 count = 0;
    for (const Row& row : ROWS)
        count += row.functions == NOT_WRITTEN_YET ? 1 : 0;
    return count;
}
} // namespace ZORBEL
