#include "csv/CSV.h"

#include <strings.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Wrapping integer arithmetic: counters that overflow wrap instead of invoking undefined
// behaviour.
int32_t addWrapped(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

// One to four items, each "true" or "false" ignoring case.
bool parseBools(const char* text, CSV::Variant* out)
{
    bool values[4] = {};
    uint32_t count = 0;
    const char* item = text;
    for (;;)
    {
        const char* comma = std::strchr(item, ',');
        const size_t length = comma ? static_cast<size_t>(comma - item) : std::strlen(item);
        if (count == 4)
            return false;
        if (length == 4 && strncasecmp(item, "true", 4) == 0)
            values[count++] = true;
        else if (length == 5 && strncasecmp(item, "false", 5) == 0)
            values[count++] = false;
        else
            return false;
        if (!comma)
            break;
        item = comma + 1;
    }
    *out = CSV::Variant::makeBools(count, values[0], values[1], values[2], values[3]);
    return true;
}

// Decimal integers separated by ",". Returns false when the text is to be read as floats: the
// first item has no digits, a number is followed by "." or by other characters, or a number does
// not fit 32 bits. A later item without digits ends the list.
bool parseInts(const char* text, CSV::Variant* out)
{
    int32_t values[4] = {};
    uint32_t count = 0;
    const char* item = text;
    for (;;)
    {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(item, &end, 10);
        if (end == item)
        {
            if (count == 0)
                return false;
            break;
        }
        if (*end == '.')
            return false;
        const char* next = skipBlanks(end);
        if (*next != ',' && *next != '\0')
            return false;
        if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
            return false;
        if (count < 4)
            values[count++] = static_cast<int32_t>(value);
        if (*next == '\0')
            break;
        item = next + 1;
    }
    *out = CSV::Variant::makeInts(count, values[0], values[1], values[2], values[3]);
    return true;
}

// A number that no f32 holds: beyond FLT_MAX either way, or beyond even a double (strtod then
// answers HUGE_VAL with ERANGE). Converting such a value to f32 is undefined behaviour. Numbers
// that underflow (1e-300, denormals) round towards zero and are kept; "inf" and "nan" are
// f32 values and are kept too.
bool beyondFloat(double value, int error)
{
    if (error == ERANGE && std::fabs(value) == HUGE_VAL)
        return true;
    return std::isfinite(value) && std::fabs(value) > FLT_MAX;
}

// Numbers separated by ","; false when an item is not a number. An item out of the f32 range is
// refused as the command-line parser refuses such an option value: it is not read as some other
// number (clamping would store a value the file does not hold), so the whole cell stays text,
// as any other cell that does not read as numbers, and saving writes it back unchanged.
bool parseFloats(const char* text, CSV::Variant* out)
{
    float values[4] = {};
    uint32_t count = 0;
    const char* item = text;
    for (;;)
    {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(item, &end);
        if (end == item || beyondFloat(value, errno))
            return false;
        const char* next = skipBlanks(end);
        if (*next != ',' && *next != '\0')
            return false;
        if (count < 4)
            values[count++] = static_cast<float>(value);
        if (*next == '\0')
            break;
        item = next + 1;
    }
    *out = CSV::Variant::makeFloats(count, values[0], values[1], values[2], values[3]);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Variant

CSV::Variant::Variant() : m_type(TYPE_EMPTY)
{
    std::memset(&m_value, 0, sizeof(m_value));
}

CSV::Variant::Variant(const char* text) : Variant()
{
    m_type = TYPE_TEXT;
    setText(text);
}

CSV::Variant::Variant(float x) : Variant(makeFloats(1, x)) {}

CSV::Variant::Variant(float x, float y, float z) : Variant(makeFloats(3, x, y, z)) {}

CSV::Variant::Variant(float x, float y, float z, float w) : Variant(makeFloats(4, x, y, z, w)) {}

CSV::Variant::Variant(int32_t value) : Variant(makeInts(1, value)) {}

CSV::Variant::Variant(uint32_t value) : Variant(makeUInts(1, value)) {}

template <typename TComponent>
CSV::Variant CSV::Variant::make(uint32_t oneType, uint32_t count, TComponent (Value::*components)[4],
                                const TComponent (&values)[4])
{
    Variant v;
    if (count < 1 || count > 4)
        return v;
    // Each kind's types run from four components down to one.
    v.m_type = oneType + 1 - count;
    for (uint32_t i = 0; i < count; ++i)
        (v.m_value.*components)[i] = values[i];
    return v;
}

CSV::Variant CSV::Variant::makeBools(uint32_t count, bool x, bool y, bool z, bool w)
{
    return make(TYPE_BOOL, count, &Value::b, {x, y, z, w});
}

CSV::Variant CSV::Variant::makeFloats(uint32_t count, float x, float y, float z, float w)
{
    return make(TYPE_FLOAT, count, &Value::f, {x, y, z, w});
}

CSV::Variant CSV::Variant::makeInts(uint32_t count, int32_t x, int32_t y, int32_t z, int32_t w)
{
    return make(TYPE_INT, count, &Value::i, {x, y, z, w});
}

CSV::Variant CSV::Variant::makeUInts(uint32_t count, uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return make(TYPE_UINT, count, &Value::u, {x, y, z, w});
}

uint32_t CSV::Variant::kindOf(uint32_t type)
{
    if (type >= TYPE_BOOL4 && type <= TYPE_BOOL)
        return 1;
    if (type >= TYPE_FLOAT4 && type <= TYPE_FLOAT)
        return 2;
    if (type >= TYPE_INT4 && type <= TYPE_INT)
        return 3;
    if (type >= TYPE_UINT4 && type <= TYPE_UINT)
        return 4;
    if (type == TYPE_TEXT)
        return 5;
    return 0;
}

uint32_t CSV::Variant::componentsOf(uint32_t type)
{
    const uint32_t kind = kindOf(type);
    if (kind < 1 || kind > 4)
        return 0;
    // Each kind runs from four components down to one.
    const uint32_t first = TYPE_BOOL4 + (kind - 1) * 4;
    return 4 - (type - first);
}

uint32_t CSV::Variant::getComponentCount() const
{
    return componentsOf(m_type);
}

bool CSV::Variant::getBool(uint32_t index) const
{
    return kindOf(m_type) == 1 && index < componentsOf(m_type) ? m_value.b[index] : false;
}

float CSV::Variant::getFloat(uint32_t index) const
{
    return kindOf(m_type) == 2 && index < componentsOf(m_type) ? m_value.f[index] : 0.0f;
}

int32_t CSV::Variant::getInt(uint32_t index) const
{
    return kindOf(m_type) == 3 && index < componentsOf(m_type) ? m_value.i[index] : 0;
}

uint32_t CSV::Variant::getUInt(uint32_t index) const
{
    return kindOf(m_type) == 4 && index < componentsOf(m_type) ? m_value.u[index] : 0u;
}

const char* CSV::Variant::getText() const
{
    return m_type == TYPE_TEXT ? m_value.text : "";
}

void CSV::Variant::setText(const char* text)
{
    const size_t length = text ? strnlen(text, MAX_TEXT_LENGTH) : 0;
    if (length > 0)
        std::memcpy(m_value.text, text, length);
    m_value.text[length] = '\0';
}

void CSV::Variant::copy(const Variant& other)
{
    *this = other;
}

CSV::Variant& CSV::Variant::operator+=(const Variant& other)
{
    if (m_type != other.m_type || m_type == TYPE_EMPTY || m_type > TYPE_TEXT)
        return *this;
    const uint32_t count = componentsOf(m_type);
    switch (kindOf(m_type))
    {
    case 1:
        for (uint32_t i = 0; i < count; ++i)
            m_value.b[i] = m_value.b[i] || other.m_value.b[i];
        break;
    case 2:
        for (uint32_t i = 0; i < count; ++i)
            m_value.f[i] += other.m_value.f[i];
        break;
    case 3:
        for (uint32_t i = 0; i < count; ++i)
            m_value.i[i] = addWrapped(m_value.i[i], other.m_value.i[i]);
        break;
    case 4:
        for (uint32_t i = 0; i < count; ++i)
            m_value.u[i] += other.m_value.u[i];
        break;
    case 5:
    {
        const size_t length = strnlen(m_value.text, MAX_TEXT_LENGTH);
        const size_t room = MAX_TEXT_LENGTH - length;
        const size_t extra = strnlen(other.m_value.text, room);
        // Appending a text to itself: the source and the destination do not overlap because the
        // appended part starts at the terminator.
        std::memmove(m_value.text + length, other.m_value.text, extra);
        m_value.text[length + extra] = '\0';
        break;
    }
    default:
        break;
    }
    return *this;
}

CSV::Variant& CSV::Variant::operator++()
{
    if (m_type == TYPE_INT)
        m_value.i[0] = addWrapped(m_value.i[0], 1);
    else if (m_type == TYPE_UINT)
        ++m_value.u[0];
    return *this;
}

CSV::Variant& CSV::Variant::operator--()
{
    if (m_type == TYPE_INT)
        m_value.i[0] = addWrapped(m_value.i[0], -1);
    else if (m_type == TYPE_UINT)
        --m_value.u[0];
    return *this;
}

bool CSV::Variant::operator==(const Variant& other) const
{
    if (m_type != other.m_type)
        return false;
    const uint32_t count = componentsOf(m_type);
    switch (kindOf(m_type))
    {
    case 1:
        for (uint32_t i = 0; i < count; ++i)
            if (m_value.b[i] != other.m_value.b[i])
                return false;
        return true;
    case 2:
        for (uint32_t i = 0; i < count; ++i)
            if (m_value.f[i] != other.m_value.f[i])
                return false;
        return true;
    case 3:
        for (uint32_t i = 0; i < count; ++i)
            if (m_value.i[i] != other.m_value.i[i])
                return false;
        return true;
    case 4:
        for (uint32_t i = 0; i < count; ++i)
            if (m_value.u[i] != other.m_value.u[i])
                return false;
        return true;
    case 5:
        return std::strncmp(m_value.text, other.m_value.text, VALUE_BYTES) == 0;
    default:
        return true;
    }
}

uint32_t CSV::Variant::format(char* out, uint32_t size) const
{
    if (!out || size == 0)
        return 0;
    const bool* b = m_value.b;
    const float* f = m_value.f;
    const int32_t* i = m_value.i;
    const uint32_t* u = m_value.u;
    int written = 0;
    switch (m_type)
    {
    case TYPE_BOOL4:
        written = std::snprintf(out, size, "\"%s,%s,%s,%s\"", boolText(b[0]), boolText(b[1]), boolText(b[2]),
                                boolText(b[3]));
        break;
    case TYPE_BOOL3:
        written = std::snprintf(out, size, "\"%s,%s,%s\"", boolText(b[0]), boolText(b[1]), boolText(b[2]));
        break;
    case TYPE_BOOL2:
        written = std::snprintf(out, size, "\"%s,%s\"", boolText(b[0]), boolText(b[1]));
        break;
    case TYPE_BOOL:
        written = std::snprintf(out, size, "%s", boolText(b[0]));
        break;
    case TYPE_FLOAT4:
        written = std::snprintf(out, size, "\"%f,%f,%f,%f\"", f[0], f[1], f[2], f[3]);
        break;
    case TYPE_FLOAT3:
        written = std::snprintf(out, size, "\"%f,%f,%f\"", f[0], f[1], f[2]);
        break;
    case TYPE_FLOAT2:
        written = std::snprintf(out, size, "\"%f,%f\"", f[0], f[1]);
        break;
    case TYPE_FLOAT:
        written = std::snprintf(out, size, "%f", f[0]);
        break;
    case TYPE_INT4:
        written = std::snprintf(out, size, "\"%d,%d,%d,%d\"", i[0], i[1], i[2], i[3]);
        break;
    case TYPE_INT3:
        written = std::snprintf(out, size, "\"%d,%d,%d\"", i[0], i[1], i[2]);
        break;
    case TYPE_INT2:
        written = std::snprintf(out, size, "\"%d,%d\"", i[0], i[1]);
        break;
    case TYPE_INT:
        written = std::snprintf(out, size, "%d", i[0]);
        break;
    case TYPE_UINT4:
        written = std::snprintf(out, size, "\"%u,%u,%u,%u\"", u[0], u[1], u[2], u[3]);
        break;
    case TYPE_UINT3:
        written = std::snprintf(out, size, "\"%u,%u,%u\"", u[0], u[1], u[2]);
        break;
    case TYPE_UINT2:
        written = std::snprintf(out, size, "\"%u,%u\"", u[0], u[1]);
        break;
    case TYPE_UINT:
        written = std::snprintf(out, size, "%u", u[0]);
        break;
    case TYPE_TEXT:
        written = std::snprintf(out, size, "%.*s", static_cast<int>(MAX_TEXT_LENGTH), m_value.text);
        break;
    default:
        out[0] = '\0';
        break;
    }
    if (written < 0)
    {
        out[0] = '\0';
        return 0;
    }
    return static_cast<uint32_t>(written) < size ? static_cast<uint32_t>(written) : size - 1;
}

// ---------------------------------------------------------------------------------------------
// Table

CSV::Variant CSV::parseValue(const char* text)
{
    Variant value;
    if (!text || text[0] == '\0')
        return value;
    if (parseBools(text, &value) || parseInts(text, &value) || parseFloats(text, &value))
        return value;
    return Variant(text);
}

uint32_t CSV::Column::find(uint32_t row, bool& found) const
{
    const uint32_t stored = cells.count();
    // Every row holds a cell: the cell of a row is at the row's own index.
    if (stored == rowCount && row < rowCount)
    {
        found = true;
        return row;
    }
    // Rows ascend: binary search for the first stored row not below `row`.
    uint32_t low = 0;
    uint32_t high = stored;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (cellRows[middle] < row)
            low = middle + 1;
        else
            high = middle;
    }
    found = low < stored && cellRows[low] == row;
    return low;
}

bool CSV::Column::insert(uint32_t index, uint32_t row, const Variant& value)
{
    // The value may be a cell of this column (set(c, r, get(c, 0))), which the growth moves.
    const Variant copy(value);
    if (!cells.pushBack(copy))
        return false;
    if (!cellRows.pushBack(row))
    {
        cells.removeAt(cells.count() - 1);
        return false;
    }
    // Cells set out of row order move the later ones up by one; loads and pushes append.
    for (uint32_t i = cells.count() - 1; i > index; --i)
    {
        cells[i] = cells[i - 1];
        cellRows[i] = cellRows[i - 1];
    }
    cells[index] = copy;
    cellRows[index] = row;
    return true;
}

void CSV::Column::clear()
{
    cells.clear();
    cellRows.clear();
    rowCount = 0;
}

bool CSV::ensureColumns(uint32_t columns)
{
    if (columns <= m_columns.count())
        return true;
    return m_columns.resize(columns);
}

void CSV::reserve(uint32_t columns, uint32_t rows, bool keep)
{
    if (!keep)
        m_columns.clear();
    if (!ensureColumns(columns))
        return;
    for (uint32_t c = 0; c < columns; ++c)
    {
        m_columns[c].cells.reserve(rows);
        m_columns[c].cellRows.reserve(rows);
    }
}

void CSV::set(uint32_t column, uint32_t row, const Variant& value)
{
    // The last index has no count that covers it.
    if (column == UINT32_MAX || row == UINT32_MAX)
        return;
    if (!ensureColumns(column + 1))
        return;
    Column& target = m_columns[column];
    bool found = false;
    const uint32_t index = target.find(row, found);
    if (found)
    {
        target.cells[index] = value;
        return;
    }
    // An empty cell needs no storage: the row count alone makes it read as empty.
    if (!value.isEmpty() && !target.insert(index, row, value))
        return;
    if (row >= target.rowCount)
        target.rowCount = row + 1;
}

void CSV::pushBack(uint32_t column, const Variant& value)
{
    if (column == UINT32_MAX || !ensureColumns(column + 1))
        return;
    // The column's last row would need a count beyond 32 bits.
    if (m_columns[column].rowCount == UINT32_MAX)
        return;
    set(column, m_columns[column].rowCount, value);
}

const CSV::Variant& CSV::get(uint32_t column, uint32_t row) const
{
    static const Variant s_empty;
    if (column >= m_columns.count() || row >= m_columns[column].rowCount)
        return s_empty;
    const Column& source = m_columns[column];
    bool found = false;
    const uint32_t index = source.find(row, found);
    return found ? source.cells[index] : s_empty;
}

uint32_t CSV::getNumRows(uint32_t column) const
{
    return column < m_columns.count() ? m_columns[column].rowCount : 0;
}

uint32_t CSV::getMaxRows() const
{
    uint32_t rows = 0;
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        if (m_columns[c].rowCount > rows)
            rows = m_columns[c].rowCount;
    return rows;
}

uint64_t CSV::getNumStoredCells() const
{
    uint64_t cells = 0;
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        cells += m_columns[c].cells.count();
    return cells;
}

void CSV::deallocate()
{
    m_columns.deallocate();
}

bool CSV::save(const char* path, bool append) const
{
    if (!path || path[0] == '\0')
        return false;
    std::FILE* file = std::fopen(path, append ? "a" : "w");
    if (!file)
        return false;
    // Room for the widest cell: four components of the largest f32 printed with "%f".
    char cell[512];
    const uint32_t rows = getMaxRows();
    const uint32_t columns = m_columns.count();
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            if (c > 0)
                std::fputc(',', file);
            const uint32_t length = get(c, r).format(cell, sizeof(cell));
            if (length > 0)
                std::fwrite(cell, 1, length, file);
        }
        std::fputc('\n', file);
    }
    // A write that failed (a full disk) is a failed save, so that callers keep their rows.
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    return !failed && !closeFailed;
}

bool CSV::flush(const char* path)
{
    if (!save(path, true))
        return false;
    // Each column keeps its capacity.
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        m_columns[c].clear();
    return true;
}

bool CSV::load(const char* path)
{
    if (!path)
        return false;
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return false;

    // Lines are read in blocks of up to 8191 characters; a longer line counts as several.
    char line[8192];
    uint32_t lines = 0;
    uint32_t columns = 0;
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof(line), file))
    {
        const size_t length = std::strlen(line);
        if (lines == 0)
        {
            columns = 1;
            for (size_t i = 0; i < length; ++i)
                if (line[i] == ',')
                    ++columns;
        }
        bytes += length;
        ++lines;
    }
    std::rewind(file);
    // The row reservation only saves regrowth. Each cell that holds a value takes at least one
    // character of the file, so reserving no more cells than the file has characters keeps
    // loading in proportion to the file; a wide first line over many short lines would otherwise
    // reserve far more cells than the file holds.
    const uint64_t cells = static_cast<uint64_t>(columns) * lines;
    reserve(columns, cells <= bytes && cells <= MAX_RESERVED_CELLS ? lines : 0, false);

    char cell[MAX_CELL_LENGTH + 1];
    uint32_t row = 0;
    while (std::fgets(line, sizeof(line), file))
    {
        uint32_t column = 0;
        uint32_t length = 0;
        bool quoted = false;
        for (const char* p = line;; ++p)
        {
            const char c = *p;
            if (c == '"')
            {
                quoted = !quoted;
                continue;
            }
            const bool ends = c == '\0' || (!quoted && (c == ',' || c == '\r' || c == '\n'));
            if (!ends)
            {
                if (length < MAX_CELL_LENGTH)
                    cell[length++] = c;
                continue;
            }
            cell[length] = '\0';
            set(column++, row, parseValue(cell));
            length = 0;
            if (c == '\n' || c == '\0')
                break;
        }
        ++row;
    }
    std::fclose(file);

    // The first line's commas may sit inside quotes: drop the columns reserved for them that no
    // cell reached, so that saving the table again adds no empty cells.
    uint32_t used = m_columns.count();
    while (used > 0 && m_columns[used - 1].rowCount == 0)
        --used;
    m_columns.resize(used);
    return true;
}
