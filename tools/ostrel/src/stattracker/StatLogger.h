#pragma once

#include <cstdint>

#include "csv/CSV.h"
#include "csv/CSVLog.h"
#include "csv/TDynArray.h"
#include "stattracker/StatListener.h"

// Writes chosen stats through a CSV log: one row of their current values per tracker report.
class StatLogger : public StatListener
{
public:
    static constexpr uint32_t MAX_STATS = 16;

    StatLogger() = default;
    ~StatLogger() override = default;

    // Opens the log with the names as columns, looks each name up in the global tracker
    // (skipping names without a stat) and registers the logger with the tracker. `value` is the
    // owner's tag (the script's number) and is only kept.
    void init(const char* file, const CSV::Template& names, uint32_t value, uint32_t flushPeriod);

    // Pushes one row: each column's stat value, an empty cell for a column without a stat.
    void report() override;
    void onStatDestroyed(Stat* stat) override;

    uint32_t getValue() const { return m_value; }
    // Rows reported since init.
    uint32_t getCounter() const { return m_counter; }
    uint32_t getNumStats() const { return m_stats.count(); }
    Stat* getStat(uint32_t index) const { return index < m_stats.count() ? m_stats[index] : nullptr; }
    CSVLog& getLog() { return m_log; }

private:
    CSVLog m_log;
    TDynArray<Stat*> m_stats;
    uint32_t m_counter = 0;
    uint32_t m_value = 0;
    // The log column of each stat of m_stats.
    TDynArray<uint32_t> m_columns;
};
