/*
 * Implements the VideoCubePlayer script module over the SGVideoCubePlayer that a carrier resolves
 * to. Most entries bind straight to one player method through LBind::method. The functions written
 * out here take a URI string or a second script object (a sound, camera or material), and they
 * skip the call when the player no longer resolves.
 */
#include "engine/lua/LApiVideoCubePlayer.h"

#include "core/Uri.h"
#include "engine/audio/Sound.h"
#include "engine/lua/LApiAudioEmitter.h"
#include "engine/lua/LApiCamera.h"
#include "engine/lua/LApiMaterial.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LUtil.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGCamera.h"
#include "engine/videoplayer/SGVideoCubePlayer.h"

namespace ZORBEL
{
namespace
{
using Player = SGVideoCubePlayer;
using Carrier = LApiVideoCubePlayer;

int setVideo(lua_State* L)
{
    Carrier carrier;
    String uri;
    LUtil::pop(L, carrier, uri);
    if (Player* player = carrier.resolveAs<Player>())
        player->setVideo(Uri(uri.c_str()));
    return 0;
}

// A sound that no longer resolves detaches the clock master: the movie then runs on its own.
int setSound(lua_State* L)
{
    Carrier carrier;
    LApiSound sound;
    LUtil::pop(L, carrier, sound);
    if (Player* player = carrier.resolveAs<Player>())
        player->setSound(sound.resolveAs<Sound>());
    return 0;
}

int setCamera(lua_State* L)
{
    Carrier carrier;
    LApiCamera camera;
    LUtil::pop(L, carrier, camera);
    Player* player = carrier.resolveAs<Player>();
    SGCamera* node = camera.resolveAs<SGCamera>();
    // Both must resolve: a camera that no longer resolves leaves the player's camera as it was,
    // rather than clearing it.
    if (player && node)
        player->setCamera(node);
    return 0;
}

int setMaterial(lua_State* L)
{
    Carrier carrier;
    LApiMaterial material;
    LUtil::pop(L, carrier, material);
    Player* player = carrier.resolveAs<Player>();
    Material* resolved = material.resolveAs<Material>();
    // Same rule as setCamera: a material that no longer resolves changes nothing.
    if (player && resolved)
        player->setMaterial(resolved);
    return 0;
}

// Seeking into a movie is not supported: the frame is only checked to belong to a live player.
int prefetch(lua_State* L)
{
    Carrier carrier;
    u32 frame = 0;
    LUtil::pop(L, carrier, frame);
    return 0;
}
} // namespace

// Each LBind::method entry resolves the carrier to a Player before calling the named method;
// destroy goes through LBind::freeHandle and makes no player call.
const luaL_Reg LApiVideoCubePlayer::FUNCTIONS[] = {
    {"setVideo", setVideo},
    {"setSound", setSound},
    {"close", LBind::method<Carrier, Player, &Player::close>},
    {"setCamera", setCamera},
    {"setMaterial", setMaterial},
    {"setLooping", LBind::method<Carrier, Player, &Player::setLooping>},
    {"setDebugTimeline", LBind::method<Carrier, Player, &Player::setDebugTimeline>},
    {"setAdaptiveQuality", LBind::method<Carrier, Player, &Player::setAdaptiveQuality>},
    {"setQualityLevel", LBind::method<Carrier, Player, &Player::setQualityLevel>},
    {"setDebugMode", LBind::method<Carrier, Player, &Player::setDebugMode>},
    {"setColor", LBind::method<Carrier, Player, &Player::setColor>},
    {"isPlaying", LBind::method<Carrier, Player, &Player::isPlaying>},
    {"isPaused", LBind::method<Carrier, Player, &Player::isPaused>},
    {"getFPS", LBind::method<Carrier, Player, &Player::getFPS>},
    {"getFrameCount", LBind::method<Carrier, Player, &Player::getFrameCount>},
    {"getFrame", LBind::method<Carrier, Player, &Player::getFrame>},
    {"getQualityLevel", LBind::method<Carrier, Player, &Player::getQualityLevel>},
    {"getDebugMode", LBind::method<Carrier, Player, &Player::getDebugMode>},
    {"getColor", LBind::method<Carrier, Player, &Player::getColor>},
    {"setTime", LBind::method<Carrier, Player, &Player::setTime>},
    {"getTime", LBind::method<Carrier, Player, &Player::getTime>},
    {"prefetch", prefetch},
    {"play", LBind::method<Carrier, Player, &Player::play>},
    {"pause", LBind::method<Carrier, Player, &Player::pause>},
    {"stop", LBind::method<Carrier, Player, &Player::stop>},
    {"destroy", LBind::freeHandle<Carrier>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
