/*
 * Builds each type record with its name hash, and answers kind tests by walking the parent chain
 * and comparing hashes, so distinct records with equal names match.
 */
#include "core/RTTI.h"

#include "core/String.h"

namespace ZORBEL
{

RTTI::RTTI(const char* typeName, const RTTI* parentRecord)
    : name(typeName), hash(hashstr(typeName)), parent(parentRecord)
{
}

bool RTTI::isKindOf(const RTTI* type) const
{
    if (!type)
        return false;
    const u32 wanted = type->hash;
    // The walk starts at this record itself, so a type is a kind of itself.
    for (const RTTI* record = this; record; record = record->parent)
    {
        if (record->hash == wanted)
            return true;
    }
    return false;
}

bool RTTI::isKindOf(const RTTI* record, const RTTI* type)
{
    return record && record->isKindOf(type);
}

} // namespace ZORBEL
