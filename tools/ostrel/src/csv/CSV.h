#pragma once

#include <cstdint>

#include "csv/TDynArray.h"

// A column-major table of typed cells, read from and written to comma-separated text.
// Columns may differ in length; a missing cell reads as the empty value.
//
// A column keeps only the cells that hold a value: an empty cell (given by set or load, or
// made by growing the column past it) is counted in the column's rows but takes no memory. So a
// loaded file costs memory in proportion to its text, even when a long file has one wide row
// (every column then covers every row, but holds no more cells than the file has values).
class CSV
{
public:
    // Cell types; the numbering is part of the file and tool contract.
    enum EType : uint32_t
    {
        TYPE_EMPTY = 0,
        TYPE_BOOL4 = 1,
        TYPE_BOOL3 = 2,
        TYPE_BOOL2 = 3,
        TYPE_BOOL = 4,
        TYPE_FLOAT4 = 5,
        TYPE_FLOAT3 = 6,
        TYPE_FLOAT2 = 7,
        TYPE_FLOAT = 8,
        TYPE_INT4 = 9,
        TYPE_INT3 = 10,
        TYPE_INT2 = 11,
        TYPE_INT = 12,
        TYPE_UINT4 = 13,
        TYPE_UINT3 = 14,
        TYPE_UINT2 = 15,
        TYPE_UINT = 16,
        TYPE_TEXT = 17,
    };

    static constexpr uint32_t VALUE_BYTES = 96;
    static constexpr uint32_t MAX_TEXT_LENGTH = VALUE_BYTES - 1;
    static constexpr uint32_t MAX_CELL_LENGTH = 255;
    static constexpr uint32_t MAX_TEMPLATE_NAMES = 16;
    // Most cells load reserves ahead of reading them.
    static constexpr uint64_t MAX_RESERVED_CELLS = 1u << 20;

    // A typed cell: a type word followed by a 96-byte value area holding up to four components
    // (booleans, f32, i32 or u32) or a terminated text of at most 95 characters.
    class Variant
    {
    public:
        Variant();
        Variant(const char* text);
        Variant(float x);
        Variant(float x, float y, float z);
        Variant(float x, float y, float z, float w);
        Variant(int32_t value);
        Variant(uint32_t value);

        // Builders for the component kinds that have no constructor; `count` is 1 to 4.
        static Variant makeBools(uint32_t count, bool x, bool y = false, bool z = false, bool w = false);
        static Variant makeFloats(uint32_t count, float x, float y = 0, float z = 0, float w = 0);
        static Variant makeInts(uint32_t count, int32_t x, int32_t y = 0, int32_t z = 0, int32_t w = 0);
        static Variant makeUInts(uint32_t count, uint32_t x, uint32_t y = 0, uint32_t z = 0, uint32_t w = 0);

        // Same type: booleans OR, numbers add per component, texts append (cut to 95
        // characters). Different or empty types: nothing.
        Variant& operator+=(const Variant& other);
        // Add or subtract 1 for the one-component integer types only.
        Variant& operator++();
        Variant& operator--();
        void copy(const Variant& other);

        // Same type and same components (texts compared as texts).
        bool operator==(const Variant& other) const;
        bool operator!=(const Variant& other) const { return !(*this == other); }

        uint32_t getType() const { return m_type; }
        bool isEmpty() const { return m_type == TYPE_EMPTY; }
        // Components (0 to 3) of the matching kind; other kinds read 0, false or "".
        uint32_t getComponentCount() const;
        bool getBool(uint32_t index = 0) const;
        float getFloat(uint32_t index = 0) const;
        int32_t getInt(uint32_t index = 0) const;
        uint32_t getUInt(uint32_t index = 0) const;
        const char* getText() const;

        // Writes the cell as it appears in a file; returns the characters written (the text
        // is cut to the buffer, always terminated).
        uint32_t format(char* out, uint32_t size) const;

        // The component kind of a type: 0 none, 1 bool, 2 f32, 3 i32, 4 u32, 5 text.
        static uint32_t kindOf(uint32_t type);
        static uint32_t componentsOf(uint32_t type);

    private:
        union Value
        {
            bool b[4];
            float f[4];
            int32_t i[4];
            uint32_t u[4];
            char text[VALUE_BYTES];
        };

        // A cell of `count` components of one kind: the first `count` values stored in
        // `components`, the type counted down from `oneType`, the kind's one-component type.
        template <typename TComponent>
        static Variant make(uint32_t oneType, uint32_t count, TComponent (Value::*components)[4],
                            const TComponent (&values)[4]);
        void setText(const char* text);

        uint32_t m_type;
        Value m_value;
    };

    // Up to 16 column names, ended by a null entry when shorter.
    struct Template
    {
        const char* names[MAX_TEMPLATE_NAMES] = {};
        const char* operator[](uint32_t index) const
        {
            return index < MAX_TEMPLATE_NAMES ? names[index] : nullptr;
        }
    };

    CSV() = default;
    ~CSV() = default;

    static Variant parseValue(const char* text);

    bool load(const char* path);
    bool save(const char* path, bool append) const;
    // Appends the rows to the file, then empties every column (capacity kept). On failure the
    // rows are kept.
    bool flush(const char* path);

    // Makes at least `columns` columns, each with room for `rows` cells. Without `keep` the
    // existing columns are dropped first.
    void reserve(uint32_t columns, uint32_t rows, bool keep);
    void set(uint32_t column, uint32_t row, const Variant& value);
    void pushBack(uint32_t column, const Variant& value);
    // The cell, or a shared empty value for a cell out of range or holding no value.
    const Variant& get(uint32_t column, uint32_t row) const;
    uint32_t getNumRows(uint32_t column) const;
    uint32_t getNumColumns() const { return m_columns.count(); }
    // Rows of the longest column.
    uint32_t getMaxRows() const;
    // Cells held in memory over all columns: the cells given a value (empty cells take none).
    uint64_t getNumStoredCells() const;
    void deallocate();

private:
    // The stored cells of a column in row order, each with its row. When every row has a stored
    // cell the row of cell i is i, and a cell is found by its row directly.
    struct Column
    {
        TDynArray<Variant> cells;
        TDynArray<uint32_t> cellRows;
        // Rows the column covers; those without a stored cell read as empty.
        uint32_t rowCount = 0;

        // Index in `cells` of the cell of `row`, or of where it would go; `found` tells which.
        uint32_t find(uint32_t row, bool& found) const;
        // Stores a cell at `index` (as find answered), keeping the order; false when out of memory.
        bool insert(uint32_t index, uint32_t row, const Variant& value);
        void clear();
    };

    bool ensureColumns(uint32_t columns);

    TDynArray<Column> m_columns;
};
