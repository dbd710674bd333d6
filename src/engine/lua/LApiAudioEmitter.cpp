/*
 * Binds two script modules, AudioEmitter and Sound, to the engine's audio manager, its emitters,
 * their named sounds and the sounds' players. Functions that take arguments pop the trailing
 * values first and the carrier given first after them, then resolve that carrier through its
 * handle. A stale or missing object makes the call do nothing and push nothing. Emitters are made
 * and destroyed through the AudioManager found by the Locator, and each sound object pushed gets a
 * handle dependent on its emitter's. Volume and looping are stored on the sound as well as sent to
 * its player, while the other setters go only to the player.
 */
#include "engine/lua/LApiAudioEmitter.h"

#include "audio/AudioDevice.h"
#include "audio/AudioPlayer.h"
#include "core/Locator.h"
#include "core/Uri.h"
#include "engine/audio/AudioEmitter.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/Sound.h"
#include "engine/lua/LUtil.h"
#include "math/Quaternion.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// A script number read as milliseconds: negative and NaN are 0, beyond 32 bits the largest.
u32 clampMilliseconds(lua_Number ms)
{
    // The negated test also catches NaN, which fails every comparison. 250.7 becomes 250 by
    // truncation, and 5e9 becomes 4294967295.
    if (!(ms > 0.0))
        return 0;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(ms);
}

// Pops a number; 0 for anything else (or nothing).
lua_Number popNumber(lua_State* L)
{
    // An empty stack yields 0 and nothing is popped.
    if (lua_gettop(L) == 0)
        return 0.0;
    const lua_Number value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    // A non-number on top is popped all the same, so the next pop sees the argument below it.
    lua_pop(L, 1);
    return value;
}

// The caller's carrier is filled so that its handle can serve as the parent of sound handles made
// from this emitter.
AudioEmitter* popEmitter(lua_State* L, LApiAudioEmitter& carrier)
{
    LUtil::pop(L, carrier);
    return carrier.resolveAs<AudioEmitter>();
}

// The carrier stays local, because the sound functions need only the sound and not its handle.
Sound* popSound(lua_State* L)
{
    LApiSound carrier;
    LUtil::pop(L, carrier);
    return carrier.resolveAs<Sound>();
}

// The player of the sound given first; null for a stale sound or one without a player.
AudioPlayer* popPlayer(lua_State* L)
{
    Sound* sound = popSound(L);
    return sound ? sound->getPlayer() : nullptr;
}

// Takes no arguments. With no audio manager registered, or no emitter made, nothing is pushed. The
// handle gets a default parent handle, so it depends on no other object.
int createEmitter(lua_State* L)
{
    AudioManager* manager = Locator::find<AudioManager>();
    AudioEmitter* emitter = manager ? manager->createEmitter() : nullptr;
    if (!emitter)
        return 0;
    LApiAudioEmitter carrier;
    carrier.newHandle(emitter, LApiObject::Handle());
    LUtil::pushType(L, carrier);
    return 1;
}

int destroyEmitter(lua_State* L)
{
    LApiAudioEmitter carrier;
    AudioEmitter* emitter = popEmitter(L, carrier);
    if (!emitter)
        return 0;
    // The handle is freed before the emitter is destroyed, so no script object resolves to the
    // emitter once it is gone, and sound handles made under it turn stale with it.
    carrier.freeHandle();
    if (AudioManager* manager = Locator::find<AudioManager>())
        manager->destroyEmitter(emitter);
    return 0;
}

int addSound(lua_State* L)
{
    // Loop points are signed so that -1 (the end of the sound) reaches the player as 4294967295.
    int loopEnd = 0;
    int loopBegin = 0;
    bool flag = false;
    String uri;
    String name;
    // Script order is emitter, name, uri, flag, loopBegin, loopEnd. The five trailing values are
    // popped here, and the emitter below them is popped next.
    LUtil::pop(L, name, uri, flag, loopBegin, loopEnd);
    LApiAudioEmitter carrier;
    AudioEmitter* emitter = popEmitter(L, carrier);
    if (!emitter)
        return 0;
    Sound* sound = emitter->addSound(name.c_str(), Uri(uri.c_str()), flag, static_cast<u32>(loopBegin),
                                     static_cast<u32>(loopEnd));
    // The sound's handle is made dependent on the emitter's; a null sound from addSound pushes
    // nothing.
    return LApiSound::push(L, sound, carrier.getHandle());
}

int removeSound(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    LApiAudioEmitter carrier;
    if (AudioEmitter* emitter = popEmitter(L, carrier))
        emitter->removeSound(name.c_str());
    return 0;
}

int getSound(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    LApiAudioEmitter carrier;
    AudioEmitter* emitter = popEmitter(L, carrier);
    if (!emitter)
        return 0;
    // An unknown name gives a null sound, so nothing is pushed.
    return LApiSound::push(L, emitter->getSound(name.c_str()), carrier.getHandle());
}

int setHRTF(lua_State* L)
{
    String uri;
    LUtil::pop(L, uri);
    LApiAudioEmitter carrier;
    if (AudioEmitter* emitter = popEmitter(L, carrier))
        emitter->setHRTF(Uri(uri.c_str()));
    return 0;
}

int setPlayState(lua_State* L)
{
    int state = 0;
    LUtil::pop(L, state);
    if (AudioPlayer* player = popPlayer(L))
        player->setPlayState(static_cast<EPlayState>(static_cast<u32>(state)));
    return 0;
}

int setSeekPosition(lua_State* L)
{
    // Script order is sound, then milliseconds. The value is floored, then clamped, so 1200.9
    // gives 1200 and -5 gives 0.
    const u32 ms = clampMilliseconds(std::floor(popNumber(L)));
    if (AudioPlayer* player = popPlayer(L))
        player->setSeekPosition(ms);
    return 0;
}

int setVolume(lua_State* L)
{
    float volume = 0.0f;
    LUtil::pop(L, volume);
    Sound* sound = popSound(L);
    if (!sound)
        return 0;
    // The volume is kept on the sound even when there is no player, and a player that exists gets
    // it at once.
    sound->setVolume(volume);
    if (AudioPlayer* player = sound->getPlayer())
        player->setVolume(volume);
    return 0;
}

int setVolumeOverTime(lua_State* L)
{
    // The product is truncated, so 0.5 s is 500 ms.
    const u32 ms = clampMilliseconds(popNumber(L) * 1000.0);
    float volume = 0.0f;
    LUtil::pop(L, volume);
    Sound* sound = popSound(L);
    if (!sound)
        return 0;
    // The sound's own volume takes the target at once, and only the player fades over ms. ms is 0
    // for negative or non-number seconds.
    sound->setVolume(volume);
    if (AudioPlayer* player = sound->getPlayer())
        player->setVolumeOverTime(volume, ms);
    return 0;
}

int setPanBalance(lua_State* L)
{
    float balance = 0.0f;
    LUtil::pop(L, balance);
    // Outside -1..1 would leave the mixer's pan table; NaN is the centre.
    balance = balance == balance ? std::fmin(1.0f, std::fmax(-1.0f, balance)) : 0.0f;
    // After the clamp, 1.7 has become 1 and -3 has become -1. A stale sound, or one without a
    // player, drops the value.
    if (AudioPlayer* player = popPlayer(L))
        player->setPanBalance(balance);
    return 0;
}

int setAmbBinaural(lua_State* L)
{
    bool on = false;
    LUtil::pop(L, on);
    if (AudioPlayer* player = popPlayer(L))
        player->setAmbBinaural(on);
    return 0;
}

int setAmbPan(lua_State* L)
{
    Quaternion rotation;
    LUtil::pop(L, rotation);
    if (AudioPlayer* player = popPlayer(L))
        player->setAmbPan(rotation);
    return 0;
}

int setRate(lua_State* L)
{
    float rate = 0.0f;
    LUtil::pop(L, rate);
    if (AudioPlayer* player = popPlayer(L))
        player->setRate(rate);
    return 0;
}

int setMute(lua_State* L)
{
    bool mute = false;
    LUtil::pop(L, mute);
    if (AudioPlayer* player = popPlayer(L))
        player->setMute(mute);
    return 0;
}

int setLooping(lua_State* L)
{
    bool loop = false;
    LUtil::pop(L, loop);
    Sound* sound = popSound(L);
    if (!sound)
        return 0;
    sound->setLooping(loop);
    if (AudioPlayer* player = sound->getPlayer())
        player->setLooping(loop, sound->getLoopBegin(), sound->getLoopEnd());
    return 0;
}

// The getters push one value from the player, or nothing without one.
template <typename F> int pushFromPlayer(lua_State* L, F read)
{
    AudioPlayer* player = popPlayer(L);
    if (!player)
        return 0;
    // The pushType overload is chosen from the lambda's return type, so each getter pushes its
    // value in its own form.
    LUtil::pushType(L, read(player));
    return 1;
}

int getDuration(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getDuration(); });
}

int getNumChannels(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getNumChannels(); });
}

int getSeekPosition(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getSeekPosition(); });
}

int getPlaybackTime(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getPlaybackTime(); });
}

int getPlayState(lua_State* L)
{
    // The enumeration is pushed as a plain number, the form that setPlayState reads.
    return pushFromPlayer(L, [](AudioPlayer* p) { return static_cast<u32>(p->getPlayState()); });
}

int getLooping(lua_State* L)
{
    // Null is passed for both loop-point outputs, and only the returned value is pushed.
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getLooping(nullptr, nullptr); });
}

int getVolume(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getVolume(); });
}

int getPanBalance(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getPanBalance(); });
}

int getRate(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getRate(); });
}

int getMute(lua_State* L)
{
    return pushFromPlayer(L, [](AudioPlayer* p) { return p->getMute(); });
}
} // namespace

int LApiSound::push(lua_State* L, Sound* sound, const Handle& emitterHandle)
{
    if (!sound)
        return 0;
    LApiSound carrier;
    carrier.newHandle(sound, emitterHandle);
    LUtil::pushType(L, carrier);
    return 1;
}

// Both tables end with a null entry, which the Lua registration functions use to find the end.
const luaL_Reg LApiAudioEmitter::FUNCTIONS[] = {
    {"create", &createEmitter}, {"destroy", &destroyEmitter},
    {"addSound", &addSound},    {"removeSound", &removeSound},
    {"getSound", &getSound},    {"setHRTF", &setHRTF},
    {nullptr, nullptr},
};

const luaL_Reg LApiSound::FUNCTIONS[] = {
    {"setPlayState", &setPlayState},
    {"setSeekPosition", &setSeekPosition},
    {"setVolume", &setVolume},
    {"setVolumeOverTime", &setVolumeOverTime},
    {"setPanBalance", &setPanBalance},
    {"setAmbBinaural", &setAmbBinaural},
    {"setAmbPan", &setAmbPan},
    {"setRate", &setRate},
    {"setMute", &setMute},
    {"setLooping", &setLooping},
    {"getDuration", &getDuration},
    {"getNumChannels", &getNumChannels},
    {"getSeekPosition", &getSeekPosition},
    {"getPlaybackTime", &getPlaybackTime},
    {"getPlayState", &getPlayState},
    {"getLooping", &getLooping},
    {"getVolume", &getVolume},
    {"getPanBalance", &getPanBalance},
    {"getRate", &getRate},
    {"getMute", &getMute},
    {nullptr, nullptr},
};
} // namespace ZORBEL
