/*
 * Copies scale, rotation and position between the engine's Transform and the story layer's SRT
 * component by component, x to x and w to w. It neither normalizes the rotation nor checks the
 * scale, so a round trip keeps every x, y and z.
 */
#include "sablo/engine_math.h"

namespace sablo
{
SRT toSRT(const ZORBEL::Transform& t)
{
    SRT srt;
    srt.scale = Vector(t.scale.x, t.scale.y, t.scale.z, 1.0f);
    srt.rotation = Quaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
    srt.position = Vector(t.position.x, t.position.y, t.position.z, 1.0f);
    return srt;
}

ZORBEL::Transform toTransform(const SRT& srt)
{
    return ZORBEL::Transform(
        ZORBEL::Vector3(srt.scale.x, srt.scale.y, srt.scale.z),
        ZORBEL::Quaternion(srt.rotation.x, srt.rotation.y, srt.rotation.z, srt.rotation.w),
        ZORBEL::Vector3(srt.position.x, srt.position.y, srt.position.z));
}
} // namespace sablo
