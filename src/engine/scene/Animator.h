#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "math/Transform.h"

#include <memory>

namespace ZORBEL
{
class AnimMixer;
class Time;
class Uri;
struct Animation;

// Owns the named animations of one model instance, keeps them playing, fading and crossfading,
// and has a mixer sample and blend the playing ones into the skeleton's pose once per frame.
class Animator : public NonCopyable
{
public:
    static constexpr u32 INVALID_BONE = 0xFFFFFFFFu;

    struct Bone
    {
        String name;
        i16 parent = -1; // negative for a root
    };

    // Bone names and parents, with a table from the hash of a name to the bone's index (a later
    // bone of the same name replaces an earlier one in the table).
    class Skeleton
    {
    public:
        Skeleton(u32 count, const String* names, const i16* parents);

        u32 getNumBones() const { return m_bones.count(); }
        const Bone& getBone(u32 i) const { return m_bones[i]; }
        // INVALID_BONE when no bone has that name hash.
        u32 getBoneIndex(u32 nameHash) const;
        // The first bone whose name begins with name; INVALID_BONE when none.
        u32 getBoneIndexByLeafName(const char* name) const;

    private:
        TArray<Bone> m_bones;
        THashTable<u32> m_indices{257};
    };

    // One transform per bone, and per bone the visibility its animation sampled last.
    class Pose
    {
    public:
        explicit Pose(const Skeleton* skeleton);

        const Skeleton* getSkeleton() const { return m_skeleton; }
        u32 getNumTransforms() const { return m_transforms.count(); }
        Transform* getTransforms() { return m_transforms.data(); }
        const Transform* getTransforms() const { return m_transforms.data(); }
        TArray<bool>& getBoneFlags() { return m_boneFlags; }
        const TArray<bool>& getBoneFlags() const { return m_boneFlags; }

    private:
        const Skeleton* m_skeleton; // not owned
        TArray<Transform> m_transforms;
        TArray<bool> m_boneFlags;
    };

    Animator();
    virtual ~Animator();

    // Loads the animation resource of the URI and adds a playing instance of frames start to end
    // (end < 0: to the last frame; relative: numbers relative to the resource's first frame).
    // Null when the resource cannot be had.
    Animation* addAnimation(const char* name, const Uri& uri, int startFrame, int endFrame, bool looping,
                            bool relative);
    // Builds the animation's bone map: each track to the bone of its name. Tracks with fewer than
    // the four sampled channels stay unbound. Returns the number of bound tracks.
    u32 bindAnimation(Animation* animation);
    // Stops every animation and starts the named one at full weight; false for an unknown name.
    bool play(const char* name, bool restart);
    // Fades every playing animation out and the named one in over seconds (at once for 0).
    bool crossfade(const char* name, f32 seconds, bool sync);
    // Steps and mixes the playing animations into the pose.
    void updateAnimation();

    Animation* findAnimation(const char* name) const;
    u32 getAnimationCount() const { return m_animations.count(); }
    Animation* getAnimation(u32 i) const { return i < m_animations.count() ? m_animations[i] : nullptr; }

    // Takes the skeleton and makes a pose over it whose transforms start from initial (one per
    // bone, or identities when null).
    void setSkeleton(std::unique_ptr<Skeleton> skeleton, const Transform* initial);
    const Skeleton* getSkeleton() const { return m_skeleton.get(); }
    Pose* getPose() const { return m_pose.get(); }
    bool isPoseChanged() const { return m_poseChanged; }

    void setMixer(AnimMixer* mixer);
    AnimMixer* getMixer() const { return m_mixer; }

    // The clock whose frame time steps the animations; null: the engine's global clock.
    void setClock(const Time* clock) { m_clock = clock; }
    // This frame's elapsed seconds; 0 without a clock or for a non-finite reading.
    f32 getFrameSeconds() const;

private:
    TArray<Animation*> m_animations; // owned
    THashTable<u32> m_names{257};
    AnimMixer* m_mixer; // not owned
    std::unique_ptr<Skeleton> m_skeleton;
    std::unique_ptr<Pose> m_pose;
    bool m_poseChanged = false;
    const Time* m_clock = nullptr; // not owned
    TArray<Animation*> m_playing;  // the mix's list, kept to avoid allocating per frame
};
} // namespace ZORBEL
