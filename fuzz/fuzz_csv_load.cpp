// CSV::load over untrusted files (the table reads only from a path, so the bytes go to a file in
// the scratch directory first), then every cell read and formatted, and the table saved and
// loaded again.

#include "FuzzSupport.h"

#include "csv/CSV.h"

#include <cstring>
#include <string>

using namespace ZORBEL::fuzz;

namespace
{
// Cells walked per table, so that one wide and long file cannot stall the run.
constexpr uint64_t MAX_CELLS_WALKED = 200000;

void walk(const CSV& table)
{
    const uint32_t maxRows = table.getMaxRows();
    uint64_t walked = 0;
    char out[512];
    for (uint32_t column = 0; column < table.getNumColumns(); ++column)
    {
        const uint32_t rows = table.getNumRows(column);
        FUZZ_CHECK(rows <= maxRows);
        for (uint32_t row = 0; row < rows && walked < MAX_CELLS_WALKED; ++row, ++walked)
        {
            const CSV::Variant& cell = table.get(column, row);
            FUZZ_CHECK(cell.getType() <= CSV::TYPE_TEXT);
            const uint32_t length = cell.format(out, sizeof(out));
            FUZZ_CHECK(length < sizeof(out) && std::strlen(out) == length);
            FUZZ_CHECK(std::strlen(cell.getText()) <= CSV::MAX_TEXT_LENGTH);
        }
    }
    // Past the end every cell reads as empty.
    FUZZ_CHECK(table.get(table.getNumColumns(), 0).isEmpty());
    FUZZ_CHECK(table.get(0, maxRows).isEmpty());
}

bool sameTable(const CSV& a, const CSV& b)
{
    if (a.getNumColumns() != b.getNumColumns() || a.getMaxRows() != b.getMaxRows())
        return false;
    uint64_t walked = 0;
    for (uint32_t column = 0; column < a.getNumColumns(); ++column)
    {
        if (a.getNumRows(column) != b.getNumRows(column))
            return false;
        for (uint32_t row = 0; row < a.getNumRows(column) && walked < MAX_CELLS_WALKED; ++row, ++walked)
        {
            // Compared by type and text, so that NaN cells match too.
            const CSV::Variant& left = a.get(column, row);
            const CSV::Variant& right = b.get(column, row);
            char leftText[512];
            char rightText[512];
            left.format(leftText, sizeof(leftText));
            right.format(rightText, sizeof(rightText));
            if (left.getType() != right.getType() || std::strcmp(leftText, rightText) != 0)
                return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = scratchFile("table.csv");
    static const std::string s_saved = scratchFile("saved.csv");
    if (!writeFile(s_path, data, size))
        return 0;

    CSV table;
    FUZZ_CHECK(table.load(s_path.c_str()));
    walk(table);

    // Loading replaces what a table held: a used table loads the same as a fresh one.
    CSV used;
    used.set(3, 40, CSV::Variant(7u));
    used.set(0, 0, CSV::Variant("previous"));
    FUZZ_CHECK(used.load(s_path.c_str()));
    FUZZ_CHECK(sameTable(table, used));

    if (table.save(s_saved.c_str(), false))
    {
        CSV again;
        FUZZ_CHECK(again.load(s_saved.c_str()));
        walk(again);
    }
    return 0;
}
