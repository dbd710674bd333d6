#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>

class CSV;
class CSVLog;

namespace ZORBEL
{
// A replay log read back: a CSV file whose first row names the columns and whose further rows are
// samples, the first column each sample's time in seconds. Shared by the orientation and the
// transform players, which both step through it with the forward-only interval search.
class ReplayLog
{
public:
    // Seconds between recorded samples: a sample is taken in the first update past the next
    // sample time.
    static constexpr f32 RECORD_INTERVAL = 0.0167778f;
    // Rows a recording buffers before it appends them to its file.
    static constexpr u32 FLUSH_ROWS = 100;
    // Row 0 is the header row.
    static constexpr u32 FIRST_SAMPLE_ROW = 1;

    ReplayLog();
    ~ReplayLog();

    // Replaces the rows with the file's; a file that cannot be read leaves them as they were.
    bool load(const char* path);
    const String& getPath() const { return m_path; }

    // Rows including the header row.
    u32 getNumRows() const;
    // The time column of a row (0 for a cell that holds no number).
    f32 getTime(u32 row) const;
    f32 getLastTime() const;
    // Four numbers of a cell as (x, y, z, w); the identity for a cell that does not hold four.
    Quaternion getQuaternion(u32 column, u32 row) const;
    // Three numbers of a cell; the fallback for a cell that does not hold three.
    Vector3 getVector3(u32 column, u32 row, const Vector3& fallback) const;
    // Whether the cell holds what a text cell written as toCellText(text) reads back as (text
    // such as "1" or "true" reads back as a number or a boolean, "" as an empty cell).
    bool cellEquals(u32 column, u32 row, const String& text) const;
    // Text as a recording stores it in a cell: the reader's separators (commas, quotes, line
    // ends) become spaces, so that the text cannot split or end its row, and it is cut to the
    // length a cell keeps.
    static String toCellText(const String& text);

    // From row on, the row k with time[k] <= t < time[k + 1]; false when no such pair is left.
    // The row only moves forward, and only past pairs that have ended before t (which a later,
    // larger t cannot match either), so a whole playback reads each row about once.
    bool findInterval(f32 t, u32& row, f32& fraction) const;

    // A new recording log at path with the columns' header row written, or null when the file
    // cannot be written or its name is longer than the log keeps (which would write elsewhere).
    static std::unique_ptr<CSVLog> createRecording(const char* path, const char* const* columns, u32 count);

private:
    std::unique_ptr<CSV> m_table;
    String m_path;
};
} // namespace ZORBEL
