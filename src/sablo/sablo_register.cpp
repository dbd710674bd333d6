/*
 * Binds the story layer's Lua modules into a new environment's state and starts the native code
 * behind them. A fixed table pairs each Lua table name with its function registry and class name.
 * registerLuaApi first clears what a previous story left. It then binds every row in table order,
 * and only after that runs the init of the camera rig and of the components and layers that have
 * one, so each init finds every module table already bound.
 */
#include "sablo/sablo_register.h"

#include "engine/lua/LEnvironment.h"
#include "engine/lua/LUtil.h"
#include "sablo/actormover.h"
#include "sablo/actorslayer.h"
#include "sablo/actorvignette.h"
#include "sablo/boundslayer.h"
#include "sablo/camerarig.h"
#include "sablo/flipbookdriver.h"
#include "sablo/glow.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lookatdetector.h"
#include "sablo/particlescontroller.h"
#include "sablo/riglayers.h"
#include "sablo/sablo_scene.h"
#include "sablo/softtrack.h"
#include "sablo/trackinglayer.h"
#include "sablo/trackingmanager.h"
#include "sablo/trackingtarget.h"
#include "sablo/lapi_util.h"

namespace sablo
{
namespace
{
// Sized by MODULE_COUNT: one row too many fails to compile, and one too few leaves a zero-filled
// row with null names. A table name need not match its class, as actorglow binds
// LApiActorVignette.
const ModuleRow ROWS[MODULE_COUNT] = {
    {"sablo", LApiSablo::s_registry, "LApiSablo"},
    {"actorglow", LApiActorVignette::s_registry, "LApiActorVignette"},
    {"masterblender", LApiMasterBlender::s_registry, "LApiMasterBlender"},
    {"glowfader", LApiGlowFader::s_registry, "LApiGlowFader"},
    {"glowalpha", LApiGlowAlpha::s_registry, "LApiGlowAlpha"},
    {"camerarig", LApiCameraRig::s_registry, "LApiCameraRig"},
    {"actorslayer", LApiActorsLayer::s_registry, "LApiActorsLayer"},
    {"util", LApiUtil::s_registry, "LApiUtil"},
    {"trackingmanager", LApiTrackingManager::s_registry, "LApiTrackingManager"},
    {"softtrack", LApiSoftTrack::s_registry, "LApiSoftTrack"},
    {"lookatdetector", LApiLookAtDetector::s_registry, "LApiLookAtDetector"},
    {"segmentmanager", LApiSegmentManager::s_registry, "LApiSegmentManager"},
    {"introenvcontrol", LApiIntroEnvControl::s_registry, "LApiIntroEnvControl"},
    {"actormover", LApiActorMover::s_registry, "LApiActorMover"},
    {"trackingLayer", LApiTrackingLayer::s_registry, "LApiTrackingLayer"},
    {"inputlayer", LApiInputLayer::s_registry, "LApiInputLayer"},
    {"actorclamplayer", LApiActorClampLayer::s_registry, "LApiActorClampLayer"},
    {"actormoverlayer", LApiActorMoverLayer::s_registry, "LApiActorMoverLayer"},
    {"lookatlayer", LApiLookAtLayer::s_registry, "LApiLookAtLayer"},
    {"boundsLayer", LApiBoundsLayer::s_registry, "LApiBoundsLayer"},
    {"boomlayer", LApiBoomLayer::s_registry, "LApiBoomLayer"},
    {"proxylayer", LApiProxyLayer::s_registry, "LApiProxyLayer"},
    {"starblendlayer", LApiStarBlendLayer::s_registry, "LApiStarBlendLayer"},
    {"flipbookdriver", LApiFlipbookDriver::s_registry, "LApiFlipbookDriver"},
    {"trackingtarget", LApiTrackingTarget::s_registry, "LApiTrackingTarget"},
    {"sabloScene", LApiSabloScene::s_registry, "LApiSabloScene"},
    {"particlescontroller", LApiParticlesController::s_registry, "LApiParticlesController"},
};
} // namespace

const ModuleRow* getModuleRows()
{
    // The array has static storage, so the pointer stays valid for the life of the process.
    return ROWS;
}

void registerLuaApi(ZORBEL::LEnvironment* environment)
{
    // Without an environment nothing is cleared or bound.
    if (!environment)
        return;
    lua_State* L = environment->getState();
    // A new story's environment: the last story's scene is not its own.
    LApiSablo::forgetScene();
    // Nor are its emitters' controllers.
    LApiParticlesController::init(L);
    for (const ModuleRow& row : ROWS)
        ZORBEL::LUtil::bindType_(L, row.luaName, row.functions, row.className, "LApi");
    // The camera rig first: each layer registers its update with it.
    LApiCameraRig::init(L);
    // LApiSabloScene::init and LApiSoftTrack::init have empty bodies, so their calls change
    // nothing; modules in ROWS with no call here rely on their binding alone.
    LApiSabloScene::init(L);
    LApiActorVignette::init(L);
    LApiSoftTrack::init(L);
    LApiActorsLayer::init(L);
    LApiTrackingLayer::init(L);
    LApiInputLayer::init(L);
    LApiActorClampLayer::init(L);
    LApiActorMoverLayer::init(L);
    LApiLookAtLayer::init(L);
    LApiBoundsLayer::init(L);
    LApiBoomLayer::init(L);
    LApiProxyLayer::init(L);
    LApiStarBlendLayer::init(L);
}
} // namespace sablo
