#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "math/Transform.h"

#include <memory>

namespace ZORBEL
{
class Animator;
struct Animation;

// Samples and blends an animator's playing animations into its pose.
class AnimMixer : public NonCopyable
{
public:
    virtual ~AnimMixer() = default;
    virtual void update(Animator* animator, Animation** animations, u32 count) = 0;

    // Advances the animation's time and fade by dt seconds (from its animator's clock) and wraps
    // or clamps the time. Non-finite times, speeds and steps count as 0.
    static void stepAnimation(Animation* animation, f32 dt);
};

// The mixer every animator uses unless given another: a process-wide scratch of one row of
// bone transforms per animation being mixed, used by one mix at a time on the main thread.
class DefaultAnimMixer : public AnimMixer
{
public:
    static constexpr u32 MAX_BLEND_CHANNELS = 8;
    static constexpr u32 MAX_BLEND_TRANSFORMS = 1024;

    static DefaultAnimMixer* getInstance();

    DefaultAnimMixer();
    ~DefaultAnimMixer() override;

    // Steps each animation, samples its bound tracks into its scratch row and blends the rows
    // into the pose: the first sets the bones it drives, each later one moves them towards its
    // sample by its share of the remaining weight. At most MAX_BLEND_CHANNELS - 1 animations are
    // mixed; the rest are stepped only.
    void update(Animator* animator, Animation** animations, u32 count) override;

private:
    void sampleAnimation(Animation* anim, const Animator* animator, u32 row);

    std::unique_ptr<Transform[]> m_scratch; // MAX_BLEND_CHANNELS x MAX_BLEND_TRANSFORMS
    std::unique_ptr<bool[]> m_visible;      // likewise, the sampled visibility
};
} // namespace ZORBEL
