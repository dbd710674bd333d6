#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"
#include "core/Types.h"

namespace ZORBEL
{

class Time;

// The engine clock service, created first by Locator::initialize. It holds the engine's clocks
// and ticks them once per frame; the first one (running, with long frames clamped) is the global
// clock that scene updates, particles, animation and scripts read. The clocks are held by
// pointer so that a Time* handed out stays valid.
class GlobalTime : public Service<GlobalTime>
{
    ZORBEL_RTTI(GlobalTime, IService)

public:
    GlobalTime();
    ~GlobalTime() override;

    void onUpdate() override;
    bool onPause() override;
    bool onResume() override;

    // The clock at index (0 is the global clock), or null.
    Time* getTime(u32 index = 0) const { return index < m_times.count() ? m_times[index] : nullptr; }
    u32 getTimeCount() const { return m_times.count(); }

    // The global clock's last frame in seconds, for services and components that advance by it:
    // 0 without a running registry, and 0 for a reading that is not finite or is negative.
    static f32 getFrameSeconds();

private:
    TArray<Time*> m_times;
};

} // namespace ZORBEL
