#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Engine-supplied values a shader variable can be bound to. The numbers are the rows of the
// table; effects keep one binding list per row.
enum ESemantic : u32
{
    SEMANTIC_WORLD_MATRIX = 0,
    SEMANTIC_VIEW_MATRIX = 1,
    SEMANTIC_PROJECTION_MATRIX = 2,
    SEMANTIC_WORLD_VIEW_MATRIX = 3,
    SEMANTIC_WORLD_VIEW_PROJECTION_MATRIX = 4,
    SEMANTIC_NORMAL_MATRIX = 5,
    SEMANTIC_INV_WORLD_MATRIX = 6,
    SEMANTIC_INV_VIEW_MATRIX = 7,
    SEMANTIC_INV_PROJECTION_MATRIX = 8,
    SEMANTIC_INV_WORLD_VIEW_MATRIX = 9,
    SEMANTIC_INV_WORLD_VIEW_PROJECTION_MATRIX = 10,
    SEMANTIC_INV_NORMAL_MATRIX = 11,
    SEMANTIC_BLEND_PALETTE = 12,
    SEMANTIC_POSITION = 13,
    SEMANTIC_NORMAL = 14,
    SEMANTIC_TANGENT = 15,
    SEMANTIC_TEXCOORD0 = 16,
    SEMANTIC_COLOR = 24,
    SEMANTIC_BLEND_WEIGHTS = 25,
    SEMANTIC_BLEND_INDICES = 26,
    SEMANTIC_TEXTURE0 = 27,
    SEMANTIC_COUNT = 43,
    SEMANTIC_INVALID = 0xFFFFFFFF,
};

struct SemanticInfo
{
    // Matched ignoring case.
    const char* name;
    u32 id;
    // The variable bound without any declaration; matched exactly.
    const char* defaultVariable;
};

// The fixed table of semantics.
class SemanticTable
{
public:
    // Null for an id outside the table.
    static const SemanticInfo* getInfo(u32 id);
    // The id of the row whose name equals name ignoring case; SEMANTIC_INVALID when none.
    static u32 findId(const char* name);
};
} // namespace ZORBEL
