#pragma once

#include "core/Buffer.h"
#include "core/FilePath.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/TLinkedList.h"
#include "core/Types.h"
#include "graphics/RenderState.h"
#include "graphics/SamplerState.h"
#include "graphics/SemanticTable.h"

#include <memory>

namespace ZORBEL
{
class EffectTokenStream;
class Lexer;
class RenderDevice;
class ShaderFx;
struct Technique;

// Turns an effect (fx) text into a ShaderFx: code fragments with their dependencies, semantic
// bindings, named render-state, sampler-state and combination blocks, and techniques, each
// compiled into one program per shader combination by the render device. Includes are read
// through the default file system. Errors go to the engine log with the file they are in; an
// error inside a section abandons that section and compiling goes on. One compiler serves one
// compile (and the includes it reads).
class ShaderFxCompiler
{
public:
    struct CodeFragment
    {
        String name;
        String code;
        // Every fragment whose code precedes this one's, dependencies of dependencies included,
        // each once, in order.
        TArray<CodeFragment*> dependencies;
    };

    struct Semantic
    {
        String name;
        u32 id = SEMANTIC_INVALID;
    };

    struct ShaderCombinationList
    {
        static constexpr u32 MAX_COMBINATIONS = 8;
        // Slot 0 is always the default combination.
        u32 combinations[MAX_COMBINATIONS] = {};
        u32 count = 1;
    };

    static constexpr u32 TABLE_BUCKETS = 257;
    static constexpr u32 CODE_BLOCK_RESERVE = 4096;
    // Nested includes deeper than this are refused: a chain of distinct files cannot loop, but
    // each level costs stack.
    static constexpr u32 MAX_INCLUDE_DEPTH = 32;
    // Constants of the GLSL preamble.
    static constexpr u32 MAX_BONES_PER_GROUP = 51;
    static constexpr u32 MAX_LIGHTS = 4;

    explicit ShaderFxCompiler(RenderDevice* device);
    virtual ~ShaderFxCompiler();
    ShaderFxCompiler(const ShaderFxCompiler&) = delete;
    ShaderFxCompiler& operator=(const ShaderFxCompiler&) = delete;

    // The file being compiled: includes resolve beside it, inside its package (the path's first
    // directory) or the shared "common" directory, and messages name it.
    void pushToFilestack(const char* path);

    // The effect, or null when the text failed to compile.
    std::unique_ptr<ShaderFx> compileString(const char* text, u32 length);
    // The top-level loop over one text; also runs for every included file.
    bool parse(const char* text, u32 length);

    // Reports one error line naming the file on top of the file stack. The first argument is
    // not used.
    ZORBEL_PRINTF_FORMAT(3, 4) void error(u32 unused, const char* format, ...);
    // A line the effect goes on without (an unknown key): logged as a warning with the file and
    // line, not counted as an error.
    ZORBEL_PRINTF_FORMAT(2, 3) void warning(const char* format, ...);
    // Errors reported since construction.
    u32 getErrorCount() const { return m_errorCount; }

    static const SemanticInfo* getSemanticInfo(u32 id) { return SemanticTable::getInfo(id); }
    static u32 findSemanticId(const char* name) { return SemanticTable::findId(name); }

    // Reads a list after its "{".
    void parseShaderCombinations(EffectTokenStream& tokens, ShaderCombinationList& out);
    // Compiles a program for every combination slot of a finished technique and appends the
    // technique to the effect.
    void compileShaderCombinations(Technique& technique, const String& vertexSource,
                                   const String& fragmentSource);
    // Binds every semantic's default variable, then the declared semantics.
    void linkSemantics();

    // A path with "." and ".." resolved and "/" runs collapsed. False for an absolute path or
    // one that climbs above its start.
    static bool normalizePath(const char* path, String& out);

private:
    bool parseSections(EffectTokenStream& tokens);
    bool parseIncludeFile(const char* name);
    void parseSemantic(EffectTokenStream& tokens);
    void parseCodeFragment(EffectTokenStream& tokens);
    bool parseCodeBlock(EffectTokenStream& tokens, String& out);
    void parseTechnique(EffectTokenStream& tokens);
    // "[" index "]" "=" of a sampler-state or texture-unit statement; false when the statement
    // is abandoned.
    bool parseSlotIndex(EffectTokenStream& tokens, bool samplerSlot, u32& index);
    void expand(const CodeFragment& fragment, String& out) const;

    // Whether a normalised path lies inside the package of the compile or "common".
    bool isIncludeAllowed(const String& path) const;
    bool isOnFileStack(const String& path) const;
    const char* currentFileName() const;
    CodeFragment* findFragment(const char* name);

    THashTable<CodeFragment*> m_fragments;
    THashTable<RenderState> m_renderStates;
    THashTable<SamplerState> m_samplerStates;
    THashTable<ShaderCombinationList> m_combinationLists;
    TArray<String> m_fileStack;
    RenderDevice* m_device;   // not owned
    ShaderFx* m_fx = nullptr; // not owned: the effect being built, owned by compileString's caller
    TArray<Semantic> m_semantics;
    FilePath m_path;
    Buffer m_codeBlock;
    // Every fragment made, also those a later definition of the same name replaced: fragments
    // that depend on a replaced one still point at it.
    TLinkedList<CodeFragment> m_fragmentStore;
    EffectTokenStream* m_tokens = nullptr; // the innermost text being parsed, for line numbers
    u32 m_errorCount = 0;
};
} // namespace ZORBEL
