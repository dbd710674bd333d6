/*
 * Reads a recorded CSV table whose column 0 holds each row's time, answering typed cell reads,
 * text comparisons and time lookups; it also opens new recordings. A load swaps in the new table
 * only on success, so a failed load keeps the old one. Readers fall back to zero, a default or a
 * given value when a cell is missing or misshapen.
 */
#include "engine/ReplayLog.h"

#include "csv/CSV.h"
#include "csv/CSVLog.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr u32 TIME_COLUMN = 0;

// Hand-written logs hold whole numbers ("0,0,0,1"), which read back as integer cells.
bool readNumbers(const CSV::Variant& cell, u32 count, f32* out)
{
    if (cell.getComponentCount() != count)
        return false;
    // Float cells are read directly and both integer kinds converted; any other kind fails the
    // whole read.
    const u32 kind = CSV::Variant::kindOf(cell.getType());
    for (u32 i = 0; i < count; ++i)
    {
        switch (kind)
        {
        case 2:
            out[i] = cell.getFloat(i);
            break;
        case 3:
            out[i] = static_cast<f32>(cell.getInt(i));
            break;
        case 4:
            out[i] = static_cast<f32>(cell.getUInt(i));
            break;
        default:
            return false;
        }
    }
    return true;
}
} // namespace

ReplayLog::ReplayLog() : m_table(std::make_unique<CSV>()) {}

ReplayLog::~ReplayLog() = default;

bool ReplayLog::load(const char* path)
{
    auto table = std::make_unique<CSV>();
    if (!path || !table->load(path))
        return false;
    m_table = std::move(table);
    m_path = path;
    return true;
}

u32 ReplayLog::getNumRows() const
{
    return m_table->getNumRows(TIME_COLUMN);
}

f32 ReplayLog::getTime(u32 row) const
{
    f32 time = 0.0f;
    return readNumbers(m_table->get(TIME_COLUMN, row), 1, &time) ? time : 0.0f;
}

f32 ReplayLog::getLastTime() const
{
    const u32 rows = getNumRows();
    return rows > 0 ? getTime(rows - 1) : 0.0f;
}

Quaternion ReplayLog::getQuaternion(u32 column, u32 row) const
{
    f32 q[4];
    // Four numbers in file order become the components; a bad cell gives a default Quaternion().
    return readNumbers(m_table->get(column, row), 4, q) ? Quaternion(q[0], q[1], q[2], q[3]) : Quaternion();
}

Vector3 ReplayLog::getVector3(u32 column, u32 row, const Vector3& fallback) const
{
    f32 v[3];
    return readNumbers(m_table->get(column, row), 3, v) ? Vector3(v[0], v[1], v[2]) : fallback;
}

bool ReplayLog::cellEquals(u32 column, u32 row, const String& text) const
{
    const CSV::Variant& cell = m_table->get(column, row);
    // Parsed as a cell would be and typed first, so an integer text never matches a float cell of
    // the same value.
    const CSV::Variant expected = CSV::parseValue(text.c_str());
    if (cell.getType() != expected.getType())
        return false;
    // Compared as the file shows them: a "nan" marker reads back as a float unequal to itself.
    char a[512];
    char b[512];
    cell.format(a, sizeof(a));
    expected.format(b, sizeof(b));
    return std::strcmp(a, b) == 0;
}

String ReplayLog::toCellText(const String& text)
{
    char cell[CSV::MAX_TEXT_LENGTH + 1];
    // Keeps at most MAX_TEXT_LENGTH characters and turns delimiters and line breaks into spaces,
    // so "a,b" becomes "a b".
    const size_t length = strnlen(text.c_str(), CSV::MAX_TEXT_LENGTH);
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text.c_str()[i];
        cell[i] = c == ',' || c == '"' || c == '\n' || c == '\r' ? ' ' : c;
    }
    cell[length] = '\0';
    return String(cell);
}

bool ReplayLog::findInterval(f32 t, u32& row, f32& fraction) const
{
    const u32 rows = getNumRows();
    // row is a hint carried between calls: the scan resumes there, never before FIRST_SAMPLE_ROW.
    u32 k = row < FIRST_SAMPLE_ROW ? FIRST_SAMPLE_ROW : row;
    for (; k + 1 < rows; ++k)
    {
        const f32 end = getTime(k + 1);
        // A pair that ended at or before t (or has no usable end) can never match again.
        if (!(t < end))
            continue;
        const f32 start = getTime(k);
        row = k;
        // t lies before this pair's start, so row is set but fraction is left alone.
        if (!(start <= t))
            return false;
        // Start 2.0, end 3.0 and t 2.25 give 0.25.
        fraction = (t - start) / (end - start);
        // Infinite times in a damaged log would give NaN.
        if (!(fraction >= 0.0f && fraction <= 1.0f))
            fraction = 0.0f;
        return true;
    }
    // Past the last time, row rests on the final pair so the next call starts there.
    if (rows > FIRST_SAMPLE_ROW + 1)
        row = rows - 2;
    return false;
}

std::unique_ptr<CSVLog> ReplayLog::createRecording(const char* path, const char* const* columns, u32 count)
{
    // Null, empty or over-long paths, and a failed init, all yield no log.
    if (!path || path[0] == '\0' || std::strlen(path) > CSVLog::MAX_FILE_NAME_LENGTH)
        return nullptr;
    auto log = std::make_unique<CSVLog>();
    if (!log->init(path, columns, count, FLUSH_ROWS))
        return nullptr;
    return log;
}
} // namespace ZORBEL
