/*
 * Stands in for dynamic loading: dllOpen returns no handle, dllClose does nothing, and
 * dllGetProcAddr ignores the handle and finds an entry point by name, in the table set by
 * zorbelUseEntryTable when there is one and otherwise in ENTRY_TABLE of the linked engine. An
 * unknown or null name gives null.
 */
#include "api/EntryPoints.h"
#include "libzorbelclient/ZorbelClient.h"

#include <cstring>

namespace
{
using GenericProc = void (*)();

struct EntryRow
{
    GenericProc function;
    const char* name;
};

// The engine is linked into the application: its entry points come from this table instead of
// an opened library.
const EntryRow ENTRY_TABLE[5] = {
    {reinterpret_cast<GenericProc>(&zorbel_get_api_level), "zorbel_get_api_level"},
    {reinterpret_cast<GenericProc>(&zorbel_get_version), "zorbel_get_version"},
    {reinterpret_cast<GenericProc>(&zorbel_startup), "zorbel_startup"},
    {reinterpret_cast<GenericProc>(&zorbel_shutdown), "zorbel_shutdown"},
    {reinterpret_cast<GenericProc>(&zorbel_on_event), "zorbel_on_event"},
};

// A test's engine in place of the linked one; null: the linked one.
const zorbelFuncs_t* s_entryTable = nullptr;

// Builds the name table from the given functions on each call; a null function in it comes back as
// null.
GenericProc fromTable(const zorbelFuncs_t& table, const char* name)
{
    const EntryRow rows[5] = {
        {reinterpret_cast<GenericProc>(table.zorbel_get_api_level), "zorbel_get_api_level"},
        {reinterpret_cast<GenericProc>(table.zorbel_get_version), "zorbel_get_version"},
        {reinterpret_cast<GenericProc>(table.zorbel_startup), "zorbel_startup"},
        {reinterpret_cast<GenericProc>(table.zorbel_shutdown), "zorbel_shutdown"},
        {reinterpret_cast<GenericProc>(table.zorbel_on_event), "zorbel_on_event"},
    };
    for (const EntryRow& row : rows)
    {
        if (std::strcmp(row.name, name) == 0)
            return row.function;
    }
    return nullptr;
}
} // namespace

extern "C"
{
    void* dllOpen(const char*)
    {
        return nullptr;
    }

    void dllClose(void*) {}

    void* dllGetProcAddr(void*, const char* name)
    {
        if (!name)
            return nullptr;
        if (s_entryTable)
            return reinterpret_cast<void*>(fromTable(*s_entryTable, name));
        for (const EntryRow& row : ENTRY_TABLE)
        {
            if (std::strcmp(row.name, name) == 0)
                return reinterpret_cast<void*>(row.function);
        }
        return nullptr;
    }

    // Takes effect only for a later zorbelLoad, which copies the pointers once; null returns to
    // the linked engine.
    void zorbelUseEntryTable(const zorbelFuncs_t* table)
    {
        s_entryTable = table;
    }
}
