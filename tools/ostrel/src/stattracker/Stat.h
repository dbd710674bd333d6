#pragma once

#include <atomic>
#include <cstdint>

#include "csv/CSV.h"

// A named value updated during a frame (frame times, draw calls, live strings ...). Every stat
// registers itself with the global tracker when constructed and leaves it when destroyed.
class Stat
{
public:
    static constexpr uint32_t MAX_NAME_LENGTH = 31;

    // The value and the reset value both start as `initial`; longer names are cut to 31
    // characters.
    Stat(const char* name, const CSV::Variant& initial, bool resetEachFrame);
    ~Stat();

    Stat(const Stat&) = delete;
    Stat& operator=(const Stat&) = delete;

    // The current value, for reading and writing in place. The first call in a new tracker
    // frame records the frame and, for a stat that resets each frame, restores the reset
    // value first. With a source bound, the value is then refreshed from the source.
    CSV::Variant* get();

    // Binds a counter kept elsewhere (for values changed from several threads): each get()
    // stores the counter's current value as the stat's one-integer value. Null unbinds.
    void setSource(const std::atomic<int>* counter) { m_source = counter; }

    const char* getName() const { return m_name; }
    uint32_t getFrame() const { return m_frame; }
    bool getResetEachFrame() const { return m_resetEachFrame; }
    const CSV::Variant& getResetValue() const { return m_resetValue; }
    // The value as last stored, without the per-frame step.
    const CSV::Variant& peek() const { return m_value; }

private:
    friend class StatTracker;

    char m_name[MAX_NAME_LENGTH + 1];
    uint32_t m_frame = 0;
    CSV::Variant m_value;
    CSV::Variant m_resetValue;
    bool m_resetEachFrame;
    const std::atomic<int>* m_source = nullptr;
};
