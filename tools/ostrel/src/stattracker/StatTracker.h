#pragma once

#include <cstdint>

#include "csv/CSV.h"
#include "csv/TDynArray.h"

class Stat;
class StatListener;

// The process-wide registry of stats, with the frame counter they reset against and the
// listeners that report them. It is created on first use; every static operation works on the
// global tracker and creates it when absent. Used from the main thread only; stats bound to an
// atomic source may be changed from any thread.
class StatTracker
{
public:
    static StatTracker* global();

    // The stat of that name (the initial value is then ignored), or a new one owned by the
    // tracker.
    static Stat* createStat(const char* name, const CSV::Variant& initial, bool resetEachFrame);
    // The first stat whose name equals `name` ignoring case, or null.
    static Stat* findStat(const char* name);
    // Deletes the named stat when the tracker owns it; other stats are left alone.
    static void destroyStat(const char* name);

    // Lets every listener report in order, then starts the next frame. A tracker other than the
    // global one may be named.
    static void report(StatTracker* tracker = nullptr);

    // Registers a listener (once); the tracker deletes it in destroyListeners or destroy.
    static void addListener(StatListener* listener);
    // Forgets a listener without deleting it.
    static void removeListener(StatListener* listener);
    static void destroyListeners();

    // Destroys the listeners and the owned stats and frees the tracker; the next use creates a
    // new one with frame 1. Stats constructed directly by their owners stay registered in it.
    static void destroy();

    uint32_t getFrame() const { return m_frame; }
    uint32_t getNumStats() const { return m_stats.count(); }
    Stat* getStat(uint32_t index) const { return index < m_stats.count() ? m_stats[index] : nullptr; }
    uint32_t getNumOwnedStats() const { return m_ownedStats.count(); }
    uint32_t getNumListeners() const { return m_listeners.count(); }

private:
    friend class Stat;

    StatTracker();
    ~StatTracker();
    StatTracker(const StatTracker&) = delete;
    StatTracker& operator=(const StatTracker&) = delete;

    // Called by Stat's constructor and destructor.
    static void registerStat(Stat* stat);
    static void unregisterStat(Stat* stat);

    Stat* find(const char* name) const;

    TDynArray<StatListener*> m_listeners;
    TDynArray<Stat*> m_stats;
    TDynArray<Stat*> m_ownedStats;
    // The listeners being reported to, kept between reports for its storage.
    TDynArray<StatListener*> m_reporting;
    uint32_t m_frame = 1;

    static StatTracker* s_global;
    // Directly constructed stats kept between a destroy and the next tracker.
    static Stat** s_carried;
    static uint32_t s_numCarried;
};
