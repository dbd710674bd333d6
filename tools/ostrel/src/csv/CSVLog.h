#pragma once

#include <cstdint>

#include "csv/CSV.h"

// A CSV file written in batches: values are buffered cell by cell, a row at a time, and the
// buffered rows are appended to the file every `flush period` rows. A period of 0 or an empty
// file name disables the log.
class CSVLog
{
public:
    static constexpr uint32_t MAX_FILE_NAME_LENGTH = 255;

    CSVLog();
    // Writes the rows still buffered, so that the last batch is not lost.
    ~CSVLog();

    CSVLog(const CSVLog&) = delete;
    CSVLog& operator=(const CSVLog&) = delete;

    // Columns are the template's names: the first entry and those after it up to the first null,
    // at most 16.
    bool init(const char* file, const CSV::Template& names, uint32_t flushPeriod);
    // With names, the file is truncated and its header row written; true when that succeeded.
    bool init(const char* file, const char* const* names, uint32_t count, uint32_t flushPeriod);

    void push(const CSV::Variant& a);
    void push(const CSV::Variant& a, const CSV::Variant& b, const CSV::Variant& c);
    void push(const CSV::Variant& a, const CSV::Variant& b, const CSV::Variant& c, const CSV::Variant& d);

    // Appends the buffered rows to the file and empties the buffer; the rows are kept when the
    // file cannot be written.
    bool flush();

    const char* getFileName() const { return m_fileName; }
    uint32_t getFlushPeriod() const { return m_flushPeriod; }
    uint32_t getNumColumns() const { return m_rows.getNumColumns(); }
    uint32_t getCurrentColumn() const { return m_column; }
    // Rows waiting to be written (those of the first column).
    uint32_t getNumPendingRows() const { return m_rows.getNumRows(0); }
    const CSV& getHeader() const { return m_header; }

private:
    bool enabled() const { return m_fileName[0] != '\0' && m_flushPeriod != 0; }

    char m_fileName[MAX_FILE_NAME_LENGTH + 1];
    CSV m_rows;
    CSV m_header;
    uint32_t m_column = 0;
    uint32_t m_flushPeriod = 0;
};
