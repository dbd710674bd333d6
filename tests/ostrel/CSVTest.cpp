#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "csv/CSV.h"
#include "support/TempDir.h"

using ZORBEL::test::TempDir;

using Variant = CSV::Variant;

TEST(CSVTable, SetGrowsColumnsAndRowsAndGetIsBounded)
{
    CSV table;
    table.set(2, 3, Variant(int32_t(9)));
    EXPECT_EQ(table.getNumColumns(), 3u);
    EXPECT_EQ(table.getNumRows(2), 4u);
    EXPECT_EQ(table.getNumRows(0), 0u);
    EXPECT_EQ(table.getNumRows(7), 0u);
    EXPECT_EQ(table.get(2, 3), Variant(int32_t(9)));
    EXPECT_TRUE(table.get(2, 0).isEmpty()); // cells made by growth are empty
    EXPECT_TRUE(table.get(2, 4).isEmpty());
    EXPECT_TRUE(table.get(9, 0).isEmpty());

    // The shared empty value stays empty.
    const Variant& missing = table.get(5, 5);
    table.set(5, 5, Variant("filled"));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_STREQ(table.get(5, 5).getText(), "filled");

    // Indices that no count can cover are refused.
    table.set(0, UINT32_MAX, Variant(1u));
    table.set(UINT32_MAX, 0, Variant(1u));
    EXPECT_EQ(table.getNumColumns(), 6u);
    EXPECT_EQ(table.getNumRows(0), 0u);
}

TEST(CSVTable, SetCopiesACellOfTheColumnItGrows)
{
    // The source cell lives in the storage that the growth of its column replaces.
    CSV table;
    table.set(0, 0, Variant("first"));
    table.set(0, 50, table.get(0, 0));
    table.pushBack(0, table.get(0, 0));
    EXPECT_STREQ(table.get(0, 50).getText(), "first");
    EXPECT_STREQ(table.get(0, 51).getText(), "first");
    EXPECT_EQ(table.getNumRows(0), 52u);
}

TEST(CSVTable, PushBackAppendsToItsColumn)
{
    CSV table;
    table.pushBack(1, Variant(1u));
    table.pushBack(1, Variant(2u));
    table.pushBack(0, Variant(3u));
    EXPECT_EQ(table.getNumColumns(), 2u);
    EXPECT_EQ(table.getNumRows(1), 2u);
    EXPECT_EQ(table.get(1, 1).getUInt(), 2u);
    EXPECT_EQ(table.getMaxRows(), 2u);
}

TEST(CSVTable, ReserveKeepsOrDropsCells)
{
    CSV table;
    table.set(0, 0, Variant(1u));
    table.reserve(3, 10, true);
    EXPECT_EQ(table.getNumColumns(), 3u);
    EXPECT_EQ(table.get(0, 0).getUInt(), 1u);
    table.reserve(2, 10, false);
    EXPECT_EQ(table.getNumColumns(), 2u);
    EXPECT_EQ(table.getNumRows(0), 0u);
    table.deallocate();
    EXPECT_EQ(table.getNumColumns(), 0u);
}

TEST(CSVFile, SaveWritesRowsWithEmptyCellsForShortColumns)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    CSV table;
    table.set(0, 0, Variant("name"));
    table.set(1, 0, Variant("value"));
    table.set(0, 1, Variant(int32_t(1)));
    table.set(1, 1, Variant(0.5f, 1.0f, 2.0f));
    table.set(0, 2, Variant(int32_t(2)));

    const std::string path = dir.file("table.csv");
    ASSERT_TRUE(table.save(path.c_str(), false));
    EXPECT_EQ(TempDir::read(path), "name,value\n1,\"0.500000,1.000000,2.000000\"\n2,\n");

    ASSERT_TRUE(table.save(path.c_str(), true));
    EXPECT_EQ(TempDir::read(path), "name,value\n1,\"0.500000,1.000000,2.000000\"\n2,\n"
                                   "name,value\n1,\"0.500000,1.000000,2.000000\"\n2,\n");

    // A table without columns still truncates the file.
    CSV empty;
    ASSERT_TRUE(empty.save(path.c_str(), false));
    EXPECT_EQ(TempDir::read(path), "");
}

TEST(CSVFile, SaveAndLoadFailWithoutAFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    CSV table;
    table.set(0, 0, Variant(1u));
    EXPECT_FALSE(table.save(nullptr, false));
    EXPECT_FALSE(table.save("", false));
    EXPECT_FALSE(table.save(dir.file("missing/dir/t.csv").c_str(), false));
    EXPECT_FALSE(table.load(dir.file("absent.csv").c_str()));
    EXPECT_FALSE(table.load(nullptr));
}

TEST(CSVFile, FlushAppendsAndEmptiesOnlyOnSuccess)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    CSV table;
    table.set(0, 0, Variant(int32_t(1)));
    table.set(1, 0, Variant(int32_t(2)));

    EXPECT_FALSE(table.flush(dir.file("no/such/dir.csv").c_str()));
    EXPECT_EQ(table.getNumRows(0), 1u); // kept for a later attempt

    const std::string path = dir.file("flush.csv");
    ASSERT_TRUE(table.flush(path.c_str()));
    EXPECT_EQ(table.getNumColumns(), 2u);
    EXPECT_EQ(table.getNumRows(0), 0u);
    table.set(0, 0, Variant(int32_t(3)));
    ASSERT_TRUE(table.flush(path.c_str()));
    EXPECT_EQ(TempDir::read(path), "1,2\n3,\n");
}

// Every cell type written by save reads back as the same value, except unsigned numbers, which
// come back as signed ones.
TEST(CSVFile, SavedCellsLoadBack)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const Variant values[] = {
        Variant::makeBools(4, true, false, false, true),
        Variant::makeBools(3, true, false, true),
        Variant::makeBools(2, false, true),
        Variant::makeBools(1, true),
        Variant(1.5f, -2.25f, 3.0f, 0.000001f),
        Variant(0.1f, 0.2f, 0.3f),
        Variant::makeFloats(2, 10.5f, -0.5f),
        Variant(123.456f),
        Variant::makeInts(4, 1, -2, 3, -4),
        Variant::makeInts(3, 100, 200, 300),
        Variant::makeInts(2, -1, -2),
        Variant(int32_t(-99)),
        Variant("words with spaces"),
    };
    CSV table;
    const uint32_t count = sizeof(values) / sizeof(values[0]);
    for (uint32_t i = 0; i < count; ++i)
        table.set(i, 0, values[i]);
    table.set(0, 1, Variant(3u));
    table.set(1, 1, Variant::makeUInts(2, 4u, 5u));

    const std::string path = dir.file("roundtrip.csv");
    ASSERT_TRUE(table.save(path.c_str(), false));
    CSV loaded;
    ASSERT_TRUE(loaded.load(path.c_str()));
    ASSERT_EQ(loaded.getNumColumns(), count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Variant& cell = loaded.get(i, 0);
        ASSERT_EQ(cell.getType(), values[i].getType()) << "column " << i;
        if (Variant::kindOf(cell.getType()) == 2)
        {
            // Six decimals survive.
            for (uint32_t k = 0; k < cell.getComponentCount(); ++k)
                EXPECT_NEAR(cell.getFloat(k), values[i].getFloat(k), 1e-6) << "column " << i;
        }
        else
        {
            EXPECT_EQ(cell, values[i]) << "column " << i;
        }
    }
    EXPECT_EQ(loaded.get(0, 1), Variant(int32_t(3)));
    EXPECT_EQ(loaded.get(1, 1), Variant::makeInts(2, 4, 5));
}

TEST(CSVFile, LoadSplitsCellsAtCommasOutsideQuotes)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("cells.csv");
    // A saved text with a comma comes back as two cells.
    CSV table;
    table.set(0, 0, Variant("left,right"));
    ASSERT_TRUE(table.save(path.c_str(), false));
    CSV loaded;
    ASSERT_TRUE(loaded.load(path.c_str()));
    EXPECT_EQ(loaded.getNumColumns(), 2u);
    EXPECT_STREQ(loaded.get(0, 0).getText(), "left");
    EXPECT_STREQ(loaded.get(1, 0).getText(), "right");

    // Quotes group, are dropped, and may sit anywhere in a cell.
    TempDir::write(path, "\"a,b\",x\"y,z\"\n");
    ASSERT_TRUE(loaded.load(path.c_str()));
    EXPECT_EQ(loaded.getNumColumns(), 2u);
    EXPECT_STREQ(loaded.get(0, 0).getText(), "a,b");
    EXPECT_STREQ(loaded.get(1, 0).getText(), "xy,z");
}

TEST(CSVFile, LoadRowsFollowLines)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("lines.csv");
    // The header is row 0; an empty line still takes a row; the last line needs no line feed.
    TempDir::write(path, "time,count\n0.5,3\n\n1.5,4");
    CSV table;
    table.set(7, 9, Variant(1u)); // loading replaces what was there
    ASSERT_TRUE(table.load(path.c_str()));
    EXPECT_EQ(table.getNumColumns(), 2u);
    EXPECT_STREQ(table.get(0, 0).getText(), "time");
    EXPECT_STREQ(table.get(1, 0).getText(), "count");
    EXPECT_EQ(table.get(0, 1), Variant(0.5f));
    EXPECT_EQ(table.get(1, 1), Variant(int32_t(3)));
    EXPECT_TRUE(table.get(0, 2).isEmpty());
    EXPECT_EQ(table.getNumRows(0), 4u);
    EXPECT_EQ(table.get(1, 3), Variant(int32_t(4)));
}

TEST(CSVFile, CarriageReturnEndsOnlyTheCell)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("crlf.csv");
    TempDir::write(path, "1,2\r\n3,4\r\n");
    CSV table;
    ASSERT_TRUE(table.load(path.c_str()));
    EXPECT_EQ(table.getNumColumns(), 3u);
    EXPECT_EQ(table.getNumRows(2), 2u);
    EXPECT_TRUE(table.get(2, 0).isEmpty());
    EXPECT_EQ(table.get(1, 1), Variant(int32_t(4)));
}

TEST(CSVFile, LongLinesAndCellsAreBounded)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("long.csv");
    // A 300-character cell keeps 255 characters (then the text value keeps 95); a line longer
    // than 8191 characters is read as two rows.
    const std::string longCell(300, 'c');
    const std::string longLine(9000, 'd');
    TempDir::write(path, longCell + ",1\n" + longLine + "\n");
    CSV table;
    ASSERT_TRUE(table.load(path.c_str()));
    EXPECT_EQ(std::string(table.get(0, 0).getText()), std::string(95, 'c'));
    EXPECT_EQ(table.get(1, 0), Variant(int32_t(1)));
    EXPECT_EQ(table.getNumRows(0), 3u);
    EXPECT_EQ(std::string(table.get(0, 1).getText()), std::string(95, 'd'));
    EXPECT_EQ(std::string(table.get(0, 2).getText()), std::string(95, 'd'));
}

TEST(CSVFile, LoadOfAnEmptyFileGivesAnEmptyTable)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("empty.csv");
    TempDir::write(path, "");
    CSV table;
    table.set(0, 0, Variant(1u));
    ASSERT_TRUE(table.load(path.c_str()));
    EXPECT_EQ(table.getNumColumns(), 0u);
    EXPECT_TRUE(table.get(0, 0).isEmpty());
}

// Commas inside quoted cells of the first line must not leave extra empty columns that a later
// save would write out, growing the file on every load and save.
TEST(CSVFile, ResavingALoadedFileReproducesIt)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("stable.csv");
    const std::string text = "\"1.000000,2.000000,3.000000\",\"true,false\",x\n"
                             "4,\"5,6\",\n";
    TempDir::write(path, text);
    for (int pass = 0; pass < 2; ++pass)
    {
        CSV table;
        ASSERT_TRUE(table.load(path.c_str()));
        EXPECT_EQ(table.getNumColumns(), 3u);
        ASSERT_TRUE(table.save(path.c_str(), false));
        EXPECT_EQ(TempDir::read(path), text) << "pass " << pass;
    }
}

// Cells set out of row order, and empty cells, keep reading back as set; only cells holding a
// value are stored.
TEST(CSVTable, CellsSetInAnyOrderReadBackAndEmptyCellsTakeNoRoom)
{
    CSV table;
    table.set(0, 5, Variant("five"));
    table.set(0, 2, Variant("two"));
    table.set(0, 9, Variant("nine"));
    table.set(0, 7, Variant());
    table.set(0, 0, Variant(int32_t(0)));
    EXPECT_EQ(table.getNumRows(0), 10u);
    EXPECT_EQ(table.getNumStoredCells(), 4u);
    EXPECT_EQ(table.get(0, 0), Variant(int32_t(0)));
    EXPECT_TRUE(table.get(0, 1).isEmpty());
    EXPECT_STREQ(table.get(0, 2).getText(), "two");
    EXPECT_STREQ(table.get(0, 5).getText(), "five");
    EXPECT_TRUE(table.get(0, 7).isEmpty());
    EXPECT_STREQ(table.get(0, 9).getText(), "nine");

    // Overwriting a stored cell, with a value or with nothing, stores nothing more.
    table.set(0, 2, table.get(0, 9));
    table.set(0, 5, Variant());
    EXPECT_STREQ(table.get(0, 2).getText(), "nine");
    EXPECT_TRUE(table.get(0, 5).isEmpty());
    EXPECT_EQ(table.getNumStoredCells(), 4u);

    // An empty cell past the end still raises the row count.
    table.set(1, 1000, Variant());
    table.pushBack(1, Variant());
    EXPECT_EQ(table.getNumRows(1), 1002u);
    EXPECT_EQ(table.getMaxRows(), 1002u);
    EXPECT_EQ(table.getNumStoredCells(), 4u);
    table.pushBack(1, Variant(1u));
    EXPECT_EQ(table.get(1, 1002), Variant(1u));
    EXPECT_EQ(table.getNumStoredCells(), 5u);
}

// A short file of many empty lines and one line of many commas (or values) once made load pad
// every column to every row: memory grew with rows times columns (an 8 KB file took 1.5 GB).
// Loading now stores no more cells than the file has characters, and the table still reads and
// saves as before: every column covers every row, the padding reads as empty, and saving writes
// the same rectangular file.
TEST(CSVFile, ManyEmptyRowsUnderOneWideRowCostNoMoreThanTheFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const uint32_t rows = 1000;
    const uint32_t columns = 1001;
    struct Case
    {
        const char* name;
        std::string cell; // every cell of the last line
    };
    const Case cases[] = {{"commas only", ""}, {"a value in every column", "7"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string lastLine = c.cell;
        for (uint32_t i = 1; i < columns; ++i)
            lastLine += "," + c.cell;
        const std::string text = std::string(rows, '\n') + lastLine + "\n";
        const std::string path = dir.file("hostile.csv");
        TempDir::write(path, text);

        CSV table;
        ASSERT_TRUE(table.load(path.c_str()));
        EXPECT_LE(table.getNumStoredCells(), text.size());
        EXPECT_EQ(table.getNumStoredCells(), c.cell.empty() ? 0u : columns);

        ASSERT_EQ(table.getNumColumns(), columns);
        EXPECT_EQ(table.getMaxRows(), rows + 1);
        for (const uint32_t column : {0u, 1u, columns / 2, columns - 1})
        {
            EXPECT_EQ(table.getNumRows(column), rows + 1) << column;
            EXPECT_TRUE(table.get(column, 0).isEmpty()) << column;
            EXPECT_TRUE(table.get(column, rows - 1).isEmpty()) << column;
            EXPECT_EQ(table.get(column, rows), CSV::parseValue(c.cell.c_str())) << column;
        }

        // Saved, it is the rectangle it always was: every row has every column.
        std::string expected;
        for (uint32_t r = 0; r < rows; ++r)
            expected += std::string(columns - 1, ',') + "\n";
        expected += lastLine + "\n";
        const std::string saved = dir.file("saved.csv");
        ASSERT_TRUE(table.save(saved.c_str(), false));
        EXPECT_TRUE(TempDir::read(saved) == expected);
    }
}

// A number beyond the f32 range is not converted (that would be undefined behaviour): the cell
// stays text, as a cell that is no number does, and saves back as it was read. Numbers too small
// for an f32 round towards zero and stay numbers.
TEST(CSVValue, NumbersBeyondTheFloatRangeStayText)
{
    struct Case
    {
        const char* text;
        uint32_t type;
        float first; // for float cells
    };
    const Case cases[] = {
        {"1e300", CSV::TYPE_TEXT, 0.0f},
        {"-1e300", CSV::TYPE_TEXT, 0.0f},
        {"1e400", CSV::TYPE_TEXT, 0.0f}, // beyond a double as well
        {"-1e400", CSV::TYPE_TEXT, 0.0f},
        {"3.5e38", CSV::TYPE_TEXT, 0.0f}, // just past the largest f32
        {"1.5,1e39", CSV::TYPE_TEXT, 0.0f},
        {"1e39,1.5", CSV::TYPE_TEXT, 0.0f},
        {"340282346638528859811704183484516925440", CSV::TYPE_FLOAT, FLT_MAX}, // the largest f32
        {"-3.4028234e38", CSV::TYPE_FLOAT, -FLT_MAX},
        {"1e-300", CSV::TYPE_FLOAT, 0.0f},
        {"-1e-400", CSV::TYPE_FLOAT, -0.0f},
        {"1e-40", CSV::TYPE_FLOAT, 1e-40f}, // a denormal f32
        {"1e38,2.5", CSV::TYPE_FLOAT2, 1e38f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Variant value = CSV::parseValue(c.text);
        ASSERT_EQ(value.getType(), c.type);
        if (c.type == CSV::TYPE_TEXT)
            EXPECT_STREQ(value.getText(), c.text);
        else
            EXPECT_EQ(value.getFloat(0), c.first);
    }
}

// An out-of-range number read from a file is written back unchanged.
TEST(CSVFile, NumbersBeyondTheFloatRangeSaveBackUnchanged)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.file("range.csv");
    const std::string text = "1e300,-1e300,1e400,3.5e38\n";
    TempDir::write(path, text);
    CSV table;
    ASSERT_TRUE(table.load(path.c_str()));
    EXPECT_STREQ(table.get(0, 0).getText(), "1e300");
    EXPECT_STREQ(table.get(1, 0).getText(), "-1e300");
    EXPECT_STREQ(table.get(2, 0).getText(), "1e400");
    EXPECT_STREQ(table.get(3, 0).getText(), "3.5e38");
    ASSERT_TRUE(table.save(path.c_str(), false));
    EXPECT_EQ(TempDir::read(path), text);
}
