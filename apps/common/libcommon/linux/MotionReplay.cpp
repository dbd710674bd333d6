/*
 * Reads an orientation log from CSV into time-stamped samples of four floats, then feeds them to
 * the motion manager as a playback clock moves on. load finds the "time" and "orientation" columns
 * by name in the header row and keeps only rows whose orientation cell holds four floats. advance
 * moves one cursor through the samples in file order, and rewind sets that cursor back.
 */
#include "libcommon/linux/MotionReplay.h"

#include "csv/CSV.h"
#include "libcommon/linux/MotionManager.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr u32 NO_COLUMN = 0xFFFFFFFFu;

// Row 0 of a loaded log holds the column names.
u32 findColumn(const CSV& table, const char* name)
{
    for (u32 column = 0; column < table.getNumColumns(); ++column)
    {
        const char* header = table.get(column, 0).getText();
        if (header && std::strcmp(header, name) == 0)
            return column;
    }
    return NO_COLUMN;
}

// A time written as a whole number reads as an integer cell.
f64 numberOf(const CSV::Variant& cell)
{
    // Each of the three kinds reads through its own getter into a double. Any other kind gives a
    // time of 0.0.
    switch (CSV::Variant::kindOf(cell.getType()))
    {
    case 2:
        return cell.getFloat(0);
    case 3:
        return cell.getInt(0);
    case 4:
        return cell.getUInt(0);
    default:
        return 0.0;
    }
}
} // namespace

MotionReplay::MotionReplay(MotionManager* motion) : m_motion(motion) {}

bool MotionReplay::load(const char* path)
{
    m_samples.clear();
    m_next = 0;
    CSV table;
    if (!path || !table.load(path))
        return false;
    const u32 timeColumn = findColumn(table, "time");
    const u32 orientationColumn = findColumn(table, "orientation");
    if (timeColumn == NO_COLUMN || orientationColumn == NO_COLUMN)
        return false;
    // Rows are counted in the time column. Row 1 is the first sample, after the header.
    const u32 rows = table.getNumRows(timeColumn);
    for (u32 row = 1; row < rows; ++row)
    {
        const CSV::Variant& orientation = table.get(orientationColumn, row);
        if (orientation.getType() != CSV::TYPE_FLOAT4)
            continue;
        Sample sample;
        sample.time = numberOf(table.get(timeColumn, row));
        for (u32 i = 0; i < 4; ++i)
            sample.orientation[i] = orientation.getFloat(i);
        m_samples.pushBack(sample);
    }
    return true;
}

u32 MotionReplay::advance(f64 seconds)
{
    u32 fed = 0;
    // Stops at the first sample later than seconds, even when later rows hold earlier times: with
    // times 0.2 then 0.1 and seconds 0.15, nothing is fed.
    while (m_next < m_samples.count() && m_samples[m_next].time <= seconds)
    {
        const Sample& sample = m_samples[m_next++];
        if (m_motion)
            m_motion->feedAttitude(sample.orientation[0], sample.orientation[1], sample.orientation[2],
                                   sample.orientation[3]);
        ++fed;
    }
    return fed;
}
} // namespace ZORBEL
