/*
 * Holds the fixed table of semantics and answers lookups by row number and by name. Each row's id
 * equals its position in the array, so getInfo indexes it directly while findId scans it. Both
 * read the same static array and need no setup.
 */
#include "graphics/SemanticTable.h"

#include <strings.h>

namespace ZORBEL
{
namespace
{
// "u_iinvWorldViewProjMatrix" is the name effect files have always used for row 10.
const SemanticInfo s_seminfo[SEMANTIC_COUNT] = {
    {"WORLD_MATRIX", 0, "u_worldMatrix"},
    {"VIEW_MATRIX", 1, "u_viewMatrix"},
    {"PROJECTION_MATRIX", 2, "u_projMatrix"},
    {"WORLD_VIEW_MATRIX", 3, "u_worldViewMatrix"},
    {"WORLD_VIEW_PROJECTION_MATRIX", 4, "u_worldViewProjMatrix"},
    {"NORMAL_MATRIX", 5, "u_normalMatrix"},
    {"INV_WORLD_MATRIX", 6, "u_invWorldMatrix"},
    {"INV_VIEW_MATRIX", 7, "u_invViewMatrix"},
    {"INV_PROJECTION_MATRIX", 8, "u_invProjMatrix"},
    {"INV_WORLD_VIEW_MATRIX", 9, "u_invWorldViewMatrix"},
    {"INV_WORLD_VIEW_PROJECTION_MATRIX", 10, "u_iinvWorldViewProjMatrix"},
    {"INV_NORMAL_MATRIX", 11, "u_invNormalMatrix"},
    {"BLEND_PALETTE", 12, "u_blendPalette"},
    {"POSITION", 13, "a_position"},
    {"NORMAL", 14, "a_normal"},
    {"TANGENT", 15, "a_tangent"},
    {"TEXCOORD0", 16, "a_texcoord0"},
    {"TEXCOORD1", 17, "a_texcoord1"},
    {"TEXCOORD2", 18, "a_texcoord2"},
    {"TEXCOORD3", 19, "a_texcoord3"},
    {"TEXCOORD4", 20, "a_texcoord4"},
    {"TEXCOORD5", 21, "a_texcoord5"},
    {"TEXCOORD6", 22, "a_texcoord6"},
    {"TEXCOORD7", 23, "a_texcoord7"},
    {"COLOR", 24, "a_color"},
    {"BLEND_WEIGHTS", 25, "a_blendWeights"},
    {"BLEND_INDICES", 26, "a_blendIndices"},
    {"TEXTURE0", 27, "u_texture0"},
    {"TEXTURE1", 28, "u_texture1"},
    {"TEXTURE2", 29, "u_texture2"},
    {"TEXTURE3", 30, "u_texture3"},
    {"TEXTURE4", 31, "u_texture4"},
    {"TEXTURE5", 32, "u_texture5"},
    {"TEXTURE6", 33, "u_texture6"},
    {"TEXTURE7", 34, "u_texture7"},
    {"TEXTURE8", 35, "u_texture8"},
    {"TEXTURE9", 36, "u_texture9"},
    {"TEXTURE10", 37, "u_texture10"},
    {"TEXTURE11", 38, "u_texture11"},
    {"TEXTURE12", 39, "u_texture12"},
    {"TEXTURE13", 40, "u_texture13"},
    {"TEXTURE14", 41, "u_texture14"},
    {"TEXTURE15", 42, "u_texture15"},
};
} // namespace

// Direct indexing works only because every row's id equals its array position, so rows added or
// reordered must keep that and match ESemantic.
const SemanticInfo* SemanticTable::getInfo(u32 id)
{
    return id < SEMANTIC_COUNT ? &s_seminfo[id] : nullptr;
}

// Scans every row in order, so the first row whose name matches wins.
u32 SemanticTable::findId(const char* name)
{
    // A null name gives SEMANTIC_INVALID rather than reaching the comparison.
    if (!name)
        return SEMANTIC_INVALID;
    for (const SemanticInfo& info : s_seminfo)
    {
        // strcasecmp (POSIX, from strings.h) ignores ASCII case, so "position" and "POSITION" both
        // give 13.
        if (strcasecmp(info.name, name) == 0)
            return info.id;
    }
    return SEMANTIC_INVALID;
}
} // namespace ZORBEL
