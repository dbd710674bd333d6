/*
 * Buffers values in a CSV table one cell at a time, filling columns left to right and wrapping to
 * a new row. Once the first column holds a flush period of rows, the next row's first push appends
 * them to the file. init must run first: it names the file, sizes the buffer and writes any
 * header.
 */
#include "csv/CSVLog.h"

#include <unistd.h>

#include <cstring>

CSVLog::CSVLog()
{
    // An empty name keeps the log disabled, so push does nothing before init.
    m_fileName[0] = '\0';
}

CSVLog::~CSVLog()
{
    if (enabled() && m_rows.getMaxRows() > 0)
        flush();
}

bool CSVLog::init(const char* file, const CSV::Template& names, uint32_t flushPeriod)
{
    uint32_t count = 1;
    // The first entry always counts; the scan stops at a null or at 16.
    while (count < CSV::MAX_TEMPLATE_NAMES && names.names[count])
        ++count;
    return init(file, names.names, count, flushPeriod);
}

bool CSVLog::init(const char* file, const char* const* names, uint32_t count, uint32_t flushPeriod)
{
    m_flushPeriod = flushPeriod;
    // Longer names are cut to 255 characters.
    const size_t length = file ? strnlen(file, MAX_FILE_NAME_LENGTH) : 0;
    if (length > 0)
        std::memcpy(m_fileName, file, length);
    m_fileName[length] = '\0';

    m_rows.reserve(count, flushPeriod, false);
    m_column = 0;

    bool written = false;
    m_header.deallocate();
    if (names)
    {
        for (uint32_t i = 0; i < count; ++i)
            m_header.set(i, 0, CSV::Variant(names[i]));
        written = m_header.save(m_fileName, false);
    }
    // Without names nothing is written and false is returned, though the log may still be enabled.
    return written;
}

void CSVLog::push(const CSV::Variant& a)
{
    if (!enabled())
        return;
    if (m_column >= m_rows.getNumColumns())
    {
        m_column = 0;
        // With period 100, the flush runs when the 101st row starts.
        if (m_rows.getNumRows(0) >= m_flushPeriod)
            flush();
    }
    m_rows.pushBack(m_column, a);
    ++m_column;
}

void CSVLog::push(const CSV::Variant& a, const CSV::Variant& b, const CSV::Variant& c)
{
    push(a);
    push(b);
    push(c);
}

void CSVLog::push(const CSV::Variant& a, const CSV::Variant& b, const CSV::Variant& c, const CSV::Variant& d)
{
    push(a);
    push(b);
    push(c);
    push(d);
}

bool CSVLog::flush()
{
    if (m_fileName[0] == '\0')
        return false;
    // A file removed since init is started again with its header row, so that its first row
    // still names the columns.
    if (m_header.getNumColumns() > 0 && ::access(m_fileName, F_OK) != 0 && !m_header.save(m_fileName, false))
        return false;
    if (!m_rows.flush(m_fileName))
        return false;
    // The buffer is empty: the next value starts a new row.
    m_column = 0;
    return true;
}
