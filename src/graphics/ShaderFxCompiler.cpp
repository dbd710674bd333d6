/*
 * Compiles effect text into a ShaderFx. compileString makes the effect and parses the text, and
 * parseSections dispatches each top-level section; include directives parse further files the same
 * way, with m_tokens pointing at the innermost stream and m_fileStack naming the open files. Named
 * fragments, render states, sampler states and combination lists go into hashed tables that later
 * sections look up by name. Each technique ends in compileShaderCombinations, which builds one
 * program per combination through the device, registers its parameters in the effect's shared
 * block and appends the technique. After a successful parse, linkSemantics binds the semantics.
 */
#include "graphics/ShaderFxCompiler.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "graphics/EffectTokenStream.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderStateParser.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/Technique.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
// The one top-level directory whose files any effect may include, besides its own package.
const char* const COMMON_DIRECTORY = "common";

// True only when path starts with directory followed by '/': "common/a" matches, while "common"
// and "commonX/a" do not.
bool startsWithDirectory(const char* path, const char* directory)
{
    const size_t length = std::strlen(directory);
    return std::strncmp(path, directory, length) == 0 && path[length] == '/';
}
} // namespace

ShaderFxCompiler::ShaderFxCompiler(RenderDevice* device)
    : m_fragments(TABLE_BUCKETS), m_renderStates(TABLE_BUCKETS), m_samplerStates(TABLE_BUCKETS),
      m_combinationLists(TABLE_BUCKETS), m_device(device)
{
    // Reserved once here and reused by every parseCodeBlock call.
    m_codeBlock.reserve(CODE_BLOCK_RESERVE);
}

ShaderFxCompiler::~ShaderFxCompiler() = default;

void ShaderFxCompiler::pushToFilestack(const char* path)
{
    // The first path pushed is the compiled file, and its first directory decides which includes
    // are allowed.
    m_fileStack.pushBack(String(path));
}

const char* ShaderFxCompiler::currentFileName() const
{
    // Names the innermost file being read, since each include pushes onto the stack.
    return m_fileStack.isEmpty() ? "<filename unknown>" : m_fileStack.back().c_str();
}

void ShaderFxCompiler::error(u32 /*unused*/, const char* format, ...)
{
    char message[Log::MAX_LINE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text longer than a log line, and the message always ends in a terminator.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // Counted even when the parse goes on after the error.
    ++m_errorCount;
    // The line number comes from the innermost token stream, so errors in an include point into
    // the included file.
    if (m_tokens)
        Log::error("%s(%u): %s", currentFileName(), m_tokens->line(), message);
    else
        Log::error("%s: %s", currentFileName(), message);
}

// Logs like error but does not add to m_errorCount.
void ShaderFxCompiler::warning(const char* format, ...)
{
    char message[Log::MAX_LINE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (m_tokens)
        Log::warning("%s(%u): %s", currentFileName(), m_tokens->line(), message);
    else
        Log::warning("%s: %s", currentFileName(), message);
}

std::unique_ptr<ShaderFx> ShaderFxCompiler::compileString(const char* text, u32 length)
{
    // m_fx is set only for the length of this call; compileShaderCombinations and linkSemantics
    // write into it.
    std::unique_ptr<ShaderFx> fx = std::make_unique<ShaderFx>(m_device);
    m_fx = fx.get();
    // parse is false only when parseSections gives up. A section parser that reports an error and
    // returns does not by itself make it false.
    const bool parsed = parse(text, length);
    // Semantics are linked only after every technique has registered its parameters, so all their
    // names can be found.
    if (parsed)
        linkSemantics();
    m_fx = nullptr;
    if (!parsed)
        return nullptr; // destroys the programs of the techniques compiled so far
    return fx;
}

bool ShaderFxCompiler::parse(const char* text, u32 length)
{
    EffectTokenStream tokens(text, length);
    // Saved and restored so that a nested include parse leaves the outer stream current when it
    // returns.
    EffectTokenStream* outer = m_tokens;
    m_tokens = &tokens;
    const bool parsed = parseSections(tokens);
    m_tokens = outer;
    return parsed;
}

bool ShaderFxCompiler::parseSections(EffectTokenStream& tokens)
{
    // Empty text is a successful parse with nothing in it.
    if (!tokens.next())
        return true;
    // One state reader serves every renderState and samplerState section of this stream.
    RenderStateParser states(*this, tokens);
    for (;;)
    {
        if (tokens.is(LEX_PUNCTUATION, "#"))
        {
            // Other directives are passed over; a bad include target too.
            if (tokens.nextIs(LEX_IDENTIFIER, "include") && tokens.nextIs(LEX_STRING))
            {
                // A failed include stops the whole parse, including the parse of every outer file.
                if (!parseIncludeFile(tokens.text()))
                    return false;
            }
        }
        else if (tokens.isWord("semantic"))
        {
            // The section parsers report their own errors and return no result, and the loop
            // carries on from the token where each one stopped.
            parseSemantic(tokens);
        }
        else if (tokens.isWord("glsl"))
        {
            parseCodeFragment(tokens);
        }
        else if (tokens.isWord("technique"))
        {
            parseTechnique(tokens);
        }
        else if (tokens.isWord("renderState"))
        {
            if (!tokens.nextIs(LEX_IDENTIFIER))
            {
                error(0, "renderstate identifier expected");
                return false;
            }
            // Keyed by the name's hash; techniques find the state through 'renderstate = name;'.
            const u32 key = hashstr(tokens.text());
            if (!tokens.nextIs(LEX_PUNCTUATION, "{"))
            {
                error(0, "renderstate block expected");
                return false;
            }
            RenderState state;
            states.parseRenderState(state);
            m_renderStates.insert(key, state);
        }
        else if (tokens.isWord("samplerState"))
        {
            if (!tokens.nextIs(LEX_IDENTIFIER))
            {
                error(0, "samplerstate identifier expected");
                return false;
            }
            const u32 key = hashstr(tokens.text());
            if (!tokens.nextIs(LEX_PUNCTUATION, "{"))
            {
                error(0, "samplerstate block expected");
                return false;
            }
            SamplerState state;
            states.parseSamplerState(state);
            // Techniques look this up through 'samplerstate[n] = name;'.
            m_samplerStates.insert(key, state);
        }
        else if (tokens.isWord("shadercombinations"))
        {
            if (!tokens.nextIs(LEX_IDENTIFIER))
            {
                error(0, "ShaderCombinations identifier expected");
                return false;
            }
            // Techniques look this up through 'shaderCombinations = name;'.
            const u32 key = hashstr(tokens.text());
            if (!tokens.nextIs(LEX_PUNCTUATION, "{"))
            {
                error(0, "shader combination block expected");
                return false;
            }
            ShaderCombinationList list;
            // Read by the same rules as a list inside a technique, so slot 0 stays flags 0.
            parseShaderCombinations(tokens, list);
            m_combinationLists.insert(key, list);
        }
        else if (!tokens.is(LEX_PUNCTUATION, ";"))
        {
            // Reached for any token but a lone ';', which is allowed between sections.
            error(0, "unexpected token encountered: '%s'", tokens.text());
            return false;
        }
        if (!tokens.next())
            return true;
    }
}

// Turns a relative path into a canonical one: empty and '.' segments drop out, and '..' removes
// the segment before it. A path that climbs above its start, begins with '/' or ends up empty is
// refused. For "a/./b/../c" the result goes a, then a/b, then back to a, then "a/c". "a/.." ends
// empty and "../x" has nothing to drop, so both give false.
bool ShaderFxCompiler::normalizePath(const char* path, String& out)
{
    // Cleared first, so out is empty whenever false is returned.
    out.clear();
    if (!path || path[0] == '/' || path[0] == '\0')
        return false;
    // Segment boundaries of the result, so ".." can drop the last one.
    TArray<u32> starts;
    String result;
    const char* segment = path;
    for (;;)
    {
        const char* end = std::strchr(segment, '/');
        const size_t length = end ? static_cast<size_t>(end - segment) : std::strlen(segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
        {
            if (starts.isEmpty())
                return false;
            const u32 start = starts.popBack();
            // Cuts back to just before the '/' that preceded the dropped segment. A segment
            // starting at 0 had no '/', so the result becomes empty.
            result = result.slice(0, static_cast<i32>(start ? start - 1 : 0));
        }
        else if (length > 0 && !(length == 1 && segment[0] == '.'))
        {
            if (result.hasText())
                result.append("/");
            // Records where this segment starts, after its '/', for a later '..'.
            starts.pushBack(result.length());
            String part = String(segment).slice(0, static_cast<i32>(length));
            result.append(part);
        }
        if (!end)
            break;
        segment = end + 1;
    }
    if (!result.hasText())
        return false;
    out = result;
    return true;
}

// Allows paths under common/ and, otherwise, paths under the package, which is the first directory
// of the compiled file. For root "water/fx/sea.fx" the package is "water", so "water/lib/n.fxh" is
// allowed and "sky/n.fxh" is not. A root with no directory allows every path. path must already be
// normalized.
bool ShaderFxCompiler::isIncludeAllowed(const String& path) const
{
    if (startsWithDirectory(path.c_str(), COMMON_DIRECTORY))
        return true;
    // With no root file there is no package, so only common/ is allowed.
    if (m_fileStack.isEmpty())
        return false;
    String root;
    // The root entry may have been pushed unnormalized, so it is normalized before its first
    // segment is taken.
    if (!normalizePath(m_fileStack[0].c_str(), root))
        return false;
    const char* slash = std::strchr(root.c_str(), '/');
    if (!slash)
        return true; // the compiled file sits at the top of its package
    const String package = root.slice(0, static_cast<i32>(slash - root.c_str()));
    return startsWithDirectory(path.c_str(), package.c_str());
}

// Compares each open file both as written and normalized, since the root entry is pushed as given.
// Only files still open count, so a file included twice in a row is parsed twice.
bool ShaderFxCompiler::isOnFileStack(const String& path) const
{
    String normalized;
    for (const String& entry : m_fileStack)
    {
        if (entry == path || (normalizePath(entry.c_str(), normalized) && normalized == path))
            return true;
    }
    return false;
}

// Resolves an include first against the including file's directory and then as written, and parses
// the file with it pushed on the file stack.
bool ShaderFxCompiler::parseIncludeFile(const char* name)
{
    String written(name);
    // Backslash separators are accepted by turning them into '/'.
    written.replaceChar('\\', '/');

    String candidate;
    if (m_fileStack.isEmpty())
    {
        // With no file open, the leading "/" makes this candidate absolute, which normalizePath
        // refuses, so only the written path is tried.
        candidate = "/";
    }
    else
    {
        m_path.parse(m_fileStack.back().c_str());
        // Relative to the current file: from directory "water/fx", "../lib/n.fxh" normalizes to
        // "water/lib/n.fxh".
        candidate = m_path.directory();
        candidate.append("/");
    }
    candidate.append(written);

    // Only files of the package and the shared directory are read: an absolute path or one that
    // climbs out of them is refused like a missing file.
    FileSystem* fs = FileSystemLocator::getDefault();
    auto resolve = [&](const String& raw, String& out) {
        // A candidate counts only when it normalizes, stays inside the allowed directories, and
        // the file system reports it present (exists returning 1).
        return fs && normalizePath(raw.c_str(), out) && isIncludeAllowed(out) && fs->exists(out.c_str()) == 1;
    };
    String path;
    // The stack holds the root file and each open include, so with the root on it,
    // MAX_INCLUDE_DEPTH levels of nesting are allowed and the next one is refused.
    if (m_fileStack.count() > MAX_INCLUDE_DEPTH)
    {
        error(0, "include depth limit of %u reached at include file: '%s'", MAX_INCLUDE_DEPTH, name);
        return false;
    }
    // The including file's directory is tried first, and the path as written is the fallback.
    if (!resolve(candidate, path) && !resolve(written, path))
    {
        error(0, "could not open include file: '%s'", name);
        return false;
    }
    // An including file: reading it again would never end.
    if (isOnFileStack(path))
        return true;

    String text;
    if (!fs->readTextFile(text, path.c_str()))
    {
        error(0, "could not open include file: '%s'", name);
        return false;
    }
    m_fileStack.pushBack(path);
    // Parsed with a fresh token stream. Its definitions land in the same tables, so the including
    // file can use them after the directive.
    const bool parsed = parse(text.c_str(), text.length());
    // Popped on failure too, keeping the stack in step with the files still open.
    m_fileStack.popBack();
    return parsed;
}

// Reads 'semantic variable : SEMANTIC_NAME ;' and records the pair for linkSemantics.
void ShaderFxCompiler::parseSemantic(EffectTokenStream& tokens)
{
    if (!tokens.nextIs(LEX_IDENTIFIER))
    {
        error(0, "variable identifier expected");
        return;
    }
    Semantic semantic;
    semantic.name = tokens.text();
    if (!tokens.nextIs(LEX_OPERATOR, ":"))
    {
        error(0, "':' expected");
        return;
    }
    if (!tokens.nextIs(LEX_IDENTIFIER))
    {
        error(0, "semantic identifier expected");
        return;
    }
    semantic.id = findSemanticId(tokens.text());
    if (semantic.id == SEMANTIC_INVALID)
    {
        error(0, "unknown semantic symbol: '%s'", tokens.text());
        return;
    }
    // Stored before the ';' check, so a missing ';' is reported but the binding still counts.
    m_semantics.pushBack(semantic);
    if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
        error(0, "';' expected");
}

// Looks the fragment up by the name's hash. It is null when no fragment of that name has been
// parsed yet, so a fragment can only use fragments defined above it.
ShaderFxCompiler::CodeFragment* ShaderFxCompiler::findFragment(const char* name)
{
    CodeFragment* fragment = nullptr;
    return m_fragments.find(hashstr(name), &fragment) ? fragment : nullptr;
}

// Reads 'glsl name [: dep, dep ...] { code }'. Dependencies are flattened: each named fragment's
// own dependencies come first, then the fragment itself, so expand concatenates code in
// prerequisite order. With glsl A, glsl B : A and glsl C : B, C's list is [A, B] and its source is
// A, then B, then C.
void ShaderFxCompiler::parseCodeFragment(EffectTokenStream& tokens)
{
    if (!tokens.nextIs(LEX_IDENTIFIER))
    {
        error(0, "identifier expected");
        return;
    }
    CodeFragment fragment;
    fragment.name = tokens.text();
    tokens.next();
    if (tokens.is(LEX_OPERATOR, ":"))
    {
        if (!tokens.nextIs(LEX_IDENTIFIER))
        {
            error(0, "fragment identifier expected after ':'");
            return;
        }
        for (;;)
        {
            CodeFragment* dependency = findFragment(tokens.text());
            if (!dependency)
            {
                error(0, "undefined fragment '%s' encountered.", tokens.text());
                // Errors in the header return before storing, so the fragment is not defined at
                // all.
                return;
            }
            // A fragment named twice in the list is an error.
            if (fragment.dependencies.findIndex(dependency) != TArray<CodeFragment*>::INVALID_INDEX)
            {
                error(0, "dependency is redundant '%s'", tokens.text());
                return;
            }
            for (CodeFragment* inherited : dependency->dependencies)
            {
                // A fragment already pulled in through another one also fails. In glsl D : A, B
                // with B : A, A is already present when B's dependencies are merged.
                if (fragment.dependencies.findIndex(inherited) != TArray<CodeFragment*>::INVALID_INDEX)
                {
                    error(0, "dependency is redundant '%s'", inherited->name.c_str());
                    return;
                }
                fragment.dependencies.pushBack(inherited);
            }
            fragment.dependencies.pushBack(dependency);

            tokens.next();
            if (tokens.is(LEX_PUNCTUATION, ","))
            {
                if (!tokens.nextIs(LEX_IDENTIFIER))
                {
                    error(0, "fragment identifier expected (trailing comma?)");
                    return;
                }
                continue;
            }
            if (tokens.is(LEX_PUNCTUATION, "{"))
                break;
            error(0, "unexpected token encountered: '%s'", tokens.text());
            return;
        }
    }
    // Registered also when the code block fails, with empty code.
    parseCodeBlock(tokens, fragment.code);
    // The table keeps a pointer to the stored node's value, not to the local copy that goes out of
    // scope.
    TLinkedList<CodeFragment>::Node* node = m_fragmentStore.pushBack(fragment);
    if (node)
        m_fragments.insert(hashstr(node->value.name.c_str()), &node->value);
}

// Copies the raw text between a '{' and its matching '}' straight from the lexer, bypassing
// tokens, so the GLSL is kept verbatim. Nested braces are counted, including any inside comments
// or strings, and newlines advance the lexer's line count so later error lines stay right. The
// length leaves out the closing brace: for "{ab}", start points at 'a', the lexer ends past '}',
// and the length is 2.
bool ShaderFxCompiler::parseCodeBlock(EffectTokenStream& tokens, String& out)
{
    out.clear();
    if (!tokens.is(LEX_PUNCTUATION, "{"))
    {
        error(0, "'{' expected");
        return false;
    }
    Lexer& lexer = tokens.lexer();
    const char* start = lexer.m_pos;
    u32 depth = 1;
    for (;;)
    {
        const char c = lexer.readChar();
        if (c == '\0')
        {
            error(0, "unexpected end of file while parsing code block. Missing curly brace?");
            tokens.end();
            return false;
        }
        if (c == '\n')
            ++lexer.m_line;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            break;
    }
    // The code is everything between the braces, taken verbatim.
    const u32 length = static_cast<u32>(lexer.m_pos - 1 - start);
    // m_codeBlock is a reused buffer. The copy is terminated so that it can be read as a C string.
    m_codeBlock.clear();
    // If the buffer cannot grow, out stays empty and false is returned.
    if (!m_codeBlock.reserve(length + 1, false))
        return false;
    std::memcpy(m_codeBlock.data(), start, length);
    m_codeBlock.data()[length] = '\0';
    m_codeBlock.setSize(length);
    out = reinterpret_cast<const char*>(m_codeBlock.data());
    return true;
}

// Writes the code of the fragment's dependencies in list order, then its own code, with nothing in
// between.
void ShaderFxCompiler::expand(const CodeFragment& fragment, String& out) const
{
    out.clear();
    for (const CodeFragment* dependency : fragment.dependencies)
        out.append(dependency->code);
    out.append(fragment.code);
}

// Reads '[n] =' after a samplerstate or textureUnit keyword and checks n against MAX_SAMPLERS. A
// negative number becomes a large unsigned value, so -1 fails the bound check like any index that
// is too big.
bool ShaderFxCompiler::parseSlotIndex(EffectTokenStream& tokens, bool samplerSlot, u32& index)
{
    if (!tokens.nextIs(LEX_PUNCTUATION, "["))
    {
        error(0, "expected '[', got: '%s'", tokens.text());
        return false;
    }
    RenderStateParser values(*this, tokens);
    index = static_cast<u32>(values.parseInteger());
    if (index >= Technique::MAX_SAMPLERS)
    {
        if (samplerSlot)
            error(0, "samplerstate index out of bounds: %u (max: %u)", index, Technique::MAX_SAMPLERS);
        else
            error(0, "textureUnit index out of bounds: %u (max: %u)", index, Technique::MAX_SAMPLERS);
        return false;
    }
    if (!tokens.nextIs(LEX_PUNCTUATION, "]"))
    {
        error(0, "expected ']', got: '%s'", tokens.text());
        return false;
    }
    if (!tokens.nextIs(LEX_OPERATOR, "="))
    {
        error(0, "expected '=', got: '%s'", tokens.text());
        return false;
    }
    return true;
}

// Reads 'technique name { ... }' into a local Technique and compiles it only at the closing brace.
// Any error returns early, so the technique is then neither compiled nor added. Entries may
// repeat: a later render state, sampler state, combination list or shader source replaces the
// earlier one.
void ShaderFxCompiler::parseTechnique(EffectTokenStream& tokens)
{
    if (!tokens.nextIs(LEX_IDENTIFIER))
    {
        error(0, "Technique name expected");
        return;
    }
    Technique technique(tokens.text());
    if (!tokens.nextIs(LEX_PUNCTUATION, "{"))
    {
        error(0, "'{' expected");
        return;
    }
    RenderStateParser states(*this, tokens);
    String vertexSource;
    String fragmentSource;
    for (;;)
    {
        // A technique cut off by the end of the text is dropped.
        if (!tokens.next())
            return;
        if (tokens.is(LEX_PUNCTUATION, "}"))
        {
            compileShaderCombinations(technique, vertexSource, fragmentSource);
            return;
        }
        if (!tokens.is(LEX_IDENTIFIER))
        {
            error(0, "unexpected token encountered: '%s'", tokens.text());
            return;
        }

        if (tokens.isWord("renderstate"))
        {
            tokens.next();
            if (tokens.is(LEX_OPERATOR, "="))
            {
                if (!tokens.nextIs(LEX_IDENTIFIER))
                {
                    error(0, "identifier expected");
                    return;
                }
                const RenderState* named = m_renderStates.get(hashstr(tokens.text()));
                if (!named)
                {
                    error(0, "did not find renderstate: '%s'", tokens.text());
                    return;
                }
                // A copy, so later changes to the named state do not reach this technique.
                technique.renderState = *named;
                if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
                {
                    error(0, "';' expected");
                    return;
                }
            }
            else if (tokens.is(LEX_PUNCTUATION, "{"))
            {
                // An inline block after 'renderstate = name;' discards the named state rather than
                // adjusting it.
                states.parseRenderState(technique.renderState);
            }
            else
            {
                error(0, "renderstate assignment/definition expected");
                return;
            }
        }
        else if (tokens.isWord("samplerstate"))
        {
            u32 index = 0;
            if (!parseSlotIndex(tokens, true, index))
                return;
            tokens.next();
            if (tokens.is(LEX_IDENTIFIER))
            {
                const SamplerState* named = m_samplerStates.get(hashstr(tokens.text()));
                if (!named)
                {
                    error(0, "did not find samplerstate: '%s'", tokens.text());
                    return;
                }
                // index is below MAX_SAMPLERS, as parseSlotIndex has checked.
                technique.samplerStates[index] = *named;
                if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
                {
                    error(0, "';' expected");
                    return;
                }
            }
            else if (tokens.is(LEX_PUNCTUATION, "{"))
            {
                states.parseSamplerState(technique.samplerStates[index]);
            }
            else
            {
                error(0, "samplerstate assignment/definition expected");
                return;
            }
        }
        else if (tokens.isWord("textureUnit"))
        {
            u32 index = 0;
            if (!parseSlotIndex(tokens, false, index))
                return;
            if (!tokens.nextIs(LEX_IDENTIFIER))
            {
                error(0, "texture unit assignment/definition expected");
                return;
            }
            // Maps the hash of the named variable to the unit index; this is the table
            // linkTechnique reads for sampler units.
            technique.textureUnits.insert(hashstr(tokens.text()), index);
            if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
            {
                error(0, "';' expected");
                return;
            }
        }
        else if (tokens.isWord("shaderCombinations"))
        {
            ShaderCombinationList list;
            tokens.next();
            if (tokens.is(LEX_OPERATOR, "="))
            {
                if (!tokens.nextIs(LEX_IDENTIFIER))
                {
                    error(0, "identifier expected");
                    return;
                }
                const ShaderCombinationList* named = m_combinationLists.get(hashstr(tokens.text()));
                if (!named)
                {
                    error(0, "did not find shader combinations: '%s'", tokens.text());
                    return;
                }
                list = *named;
                if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
                {
                    error(0, "';' expected");
                    return;
                }
            }
            else if (tokens.is(LEX_PUNCTUATION, "{"))
            {
                parseShaderCombinations(tokens, list);
            }
            else
            {
                error(0, "shader combinations assignment/definition expected");
                return;
            }
            static_assert(ShaderCombinationList::MAX_COMBINATIONS == Technique::MAX_COMBINATIONS);
            // Both arrays have the same length, as asserted above, so the whole array is copied,
            // unused slots included.
            std::memcpy(technique.combinations, list.combinations, sizeof(technique.combinations));
            technique.combinationCount = list.count;
        }
        else if (tokens.isWord("VertexShader") || tokens.isWord("FragmentShader"))
        {
            // Both keywords share one branch, and the source string picked here decides which
            // stage is filled.
            String& source = tokens.isWord("VertexShader") ? vertexSource : fragmentSource;
            tokens.next();
            if (tokens.is(LEX_OPERATOR, "="))
            {
                if (!tokens.nextIs(LEX_IDENTIFIER))
                {
                    error(0, "identifier expected");
                    return;
                }
                const CodeFragment* fragment = findFragment(tokens.text());
                if (!fragment)
                {
                    error(0, "could not find referenced shader: '%s'", tokens.text());
                    return;
                }
                // A named fragment brings the code of its dependencies ahead of its own.
                expand(*fragment, source);
                if (!tokens.nextIs(LEX_PUNCTUATION, ";"))
                {
                    error(0, "';' expected");
                    return;
                }
            }
            else if (tokens.is(LEX_PUNCTUATION, "{"))
            {
                // An inline source takes no dependencies, and a failed block leaves the stage
                // empty.
                parseCodeBlock(tokens, source);
            }
            // Anything else is passed over.
        }
        else
        {
            error(0, "unexpected token encountered: '%s'", tokens.text());
            return;
        }
    }
}

// Reads a '{ ... }' list of combinations separated by ',', each a '|'-joined set of flag names.
// Slot 0 is always left as flags 0, the default program, and the listed combinations fill the
// slots from 1. For example, "{ SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }" sets slot 1 to 1 and
// slot 2 to 5 and gives count 3.
void ShaderFxCompiler::parseShaderCombinations(EffectTokenStream& tokens, ShaderCombinationList& out)
{
    constexpr u32 MAX = ShaderCombinationList::MAX_COMBINATIONS;
    std::memset(out.combinations, 0, sizeof(out.combinations));
    // Combinations past the eighth slot are read and ignored.
    u32 slot = 1;
    bool tooMany = false;
    // count is the number of slots used, slot 0 included, capped at MAX.
    auto finish = [&](u32 count) { out.count = count < MAX ? count : MAX; };
    for (;;)
    {
        // A token that is not a name ends the list here, so an empty '{}' gives count 1, the
        // default only.
        if (!tokens.nextIs(LEX_IDENTIFIER))
        {
            finish(slot);
            return;
        }
        if (slot == MAX && !tooMany)
        {
            tooMany = true;
            error(0, "too many shader combinations: at most %u are compiled, the rest are ignored", MAX - 1);
        }
        for (u32 bit = 0; bit < SHADER_COMBINATION_FLAG_COUNT; ++bit)
        {
            // A word that names no flag sets no bit and raises no error.
            if (slot < MAX && tokens.isWord(shaderCombinationNames[bit]))
                out.combinations[slot] |= 1u << bit;
        }
        tokens.next();
        if (tokens.is(LEX_OPERATOR, "|"))
            continue;
        if (tokens.is(LEX_PUNCTUATION, "}"))
        {
            finish(slot + 1);
            return;
        }
        if (tokens.is(LEX_PUNCTUATION, ","))
        {
            if (slot < MAX)
                ++slot;
            continue;
        }
        // Any other token ends the list with an error, counting only the slots before the current
        // one.
        error(0, "expected '|' or ','");
        finish(slot);
        return;
    }
}

// Builds one program per combination slot of the technique, then appends the technique to the
// effect whether or not any program was built. Each program's vertex and fragment texts share a
// header: the precision lines, a comment naming the file, technique and slot, one #define per flag
// set to 1 or 0, and the size constants. Each stage then gets its own stage defines before its
// source.
void ShaderFxCompiler::compileShaderCombinations(Technique& technique, const String& vertexSource,
                                                 const String& fragmentSource)
{
    const char* fileName = currentFileName();
    String preamble("precision highp float;\r\n");
    preamble.append("precision highp int;\r\n");
    String constants;
    constants.format("#define MAX_BONES_PER_GROUP (%u)\r\n#define MAX_LIGHTS (%u)\r\n", MAX_BONES_PER_GROUP,
                     MAX_LIGHTS);

    ShaderParamBlock* block = m_fx ? &m_fx->getParameters() : nullptr;
    const u32 count = technique.combinationCount < Technique::MAX_COMBINATIONS ? technique.combinationCount
                                                                               : Technique::MAX_COMBINATIONS;
    // With no device or no effect, no programs are built; the technique is still appended when
    // there is an effect.
    for (u32 slot = 0; slot < count && m_device && block; ++slot)
    {
        const u32 flags = technique.combinations[slot];
        String common(preamble);
        String header;
        header.format("// filename: \"%s\", technique: \"%s\", combination: %u\r\n\r\n", fileName,
                      technique.name.c_str(), slot);
        common.append(header);
        for (u32 bit = 0; bit < SHADER_COMBINATION_FLAG_COUNT; ++bit)
        {
            common.append("#define ");
            common.append(shaderCombinationNames[bit]);
            // Every flag is defined, to 1 or 0, so sources can test them with #if. Slot flags 5
            // define SCF_SKINNING and SCF_LIGHTING to 1 and SCF_OSD to 0.
            common.append((flags & (1u << bit)) ? " 1\r\n" : " 0\r\n");
        }
        common.append(constants);

        String vertexText(common);
        vertexText.append("#define VERTEX_SHADER   1\r\n#define FRAGMENT_SHADER 0\r\n");
        vertexText.append("#define CANDIDATE 1\r\n#define USE_LUT 1\r\n");
        vertexText.append(vertexSource);

        String fragmentText(common);
        fragmentText.append("#define VERTEX_SHADER   0\r\n#define FRAGMENT_SHADER 1\r\n");
        fragmentText.append("#define CANDIDATE 1\r\n#define USE_LUT 1\r\n");
        fragmentText.append("#define VIDEO_SAMPLER  sampler2D\r\n#define VIDEO_TEXTURE  texture2D\r\n");
        fragmentText.append(fragmentSource);

        Shader* shader = m_device->createShader(vertexText.c_str(), vertexText.length(), fragmentText.c_str(),
                                                fragmentText.length());
        if (!shader)
            continue; // the device has reported why
        // Parameters are registered before the size check, since the block's size includes this
        // program's uniforms only once they are in it.
        shader->linkTechnique(block, &technique);
        // The block is shared by all techniques of the effect, so the limit covers every parameter
        // registered so far, not just this program's.
        if (block->getValueSize() <= ShaderParamBlock::MAX_BYTES)
        {
            technique.shaders[slot] = shader;
            continue;
        }
        Log::error("Too many shader parameters.\nShader requires %u bytes. \nMaximum is %u bytes.\nFilename: "
                   "%s\nTechnique: %s",
                   block->getValueSize(), ShaderParamBlock::MAX_BYTES, fileName, technique.name.c_str());
        // The program is destroyed and its slot stays null, so getShader reports the combination
        // as unsupported.
        m_device->destroyShader(shader);
    }
    if (m_fx)
        m_fx->addTechnique(technique);
}

// Binds each semantic row's default variable, then every declared semantic. A declared binding
// adds to the default one instead of replacing it, and names the effect lacks are passed over.
void ShaderFxCompiler::linkSemantics()
{
    if (!m_fx)
        return;
    for (u32 id = 0; id < SEMANTIC_COUNT; ++id)
        m_fx->linkSemantic(id, SemanticTable::getInfo(id)->defaultVariable);
    for (const Semantic& semantic : m_semantics)
        m_fx->linkSemantic(semantic.id, semantic.name.c_str());
}
} // namespace ZORBEL
