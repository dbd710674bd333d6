/*
 * Tests the effect compiler through test::EffectTest's compile. compile returns a Result holding
 * the effect (null on failure), an error count and the log, while a recording device keeps each
 * program text it was given and each program destroyed. A table runs each error message once and
 * checks whether the effect survives, how many techniques remain and the exact log line. Further
 * tests cover the preamble of each program text, fragment dependencies, combination slots, the
 * parameter storage limit, sampler and texture unit statements, path normalisation and include
 * resolution.
 */
#include "graphics/EffectTestSupport.h"
#include "graphics/ShaderCombination.h"

#include <gmock/gmock.h>

using namespace ZORBEL;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
struct EffectCase
{
    // Becomes the generated test's name, so each entry's name must be unique and usable in a test
    // name.
    const char* name;
    const char* text;
    // A case may compile and still log a message: many errors are reported and skipped. For
    // example, "technique ; technique t { }" logs the missing name and keeps t.
    bool compiles;
    // Checked only when the effect exists.
    u32 techniques;
    // The error line expected (after the file and line), or null for a clean compile.
    const char* message;
};

// Each error of the language once, with what the compile makes of the text around it.
const EffectCase s_cases[] = {
    {"EmptyText", "", true, 0, nullptr},
    {"StraySemicolons", ";; technique t { } ;", true, 1, nullptr},
    {"BadCharacterEndsTheText", "technique a { } $ technique b { }", true, 1, nullptr},
    {"BadCharacterDropsTheTechniqueItIsIn", "technique a { $ }", true, 0, nullptr},
    {"DirectiveSkipsOneWord", "#pragma technique t { }", true, 1, nullptr},
    {"DirectiveWithTwoWords", "#pragma once technique t { }", false, 0,
     "unexpected token encountered: 'once'"},
    {"IncludeOfANonString", "#include foo technique t { }", true, 1, nullptr},
    {"IncludeInCapitalsIsNoInclude", "#INCLUDE \"x.fx\"", false, 0, "unexpected token encountered: 'x.fx'"},
    {"SectionWordsInAnyCase", "TECHNIQUE t { } GlSl f { }", true, 1, nullptr},
    {"TechniqueCutOffByTheEnd", "technique t { renderstate { depthEnable = true; }", true, 0, nullptr},
    {"UnknownTopLevelWord", "bogus", false, 0, "unexpected token encountered: 'bogus'"},
    {"NamedRenderStateWithoutName", "renderState { }", false, 0, "renderstate identifier expected"},
    {"NamedRenderStateWithoutBlock", "renderState rs ;", false, 0, "renderstate block expected"},
    {"NamedSamplerStateWithoutName", "samplerState { }", false, 0, "samplerstate identifier expected"},
    {"NamedSamplerStateWithoutBlock", "samplerState ss ;", false, 0, "samplerstate block expected"},
    {"NamedCombinationsWithoutName", "shadercombinations { }", false, 0,
     "ShaderCombinations identifier expected"},
    {"NamedCombinationsWithoutBlock", "shadercombinations c ;", false, 0,
     "shader combination block expected"},
    {"SemanticWithoutVariable", "semantic ; technique t { }", true, 1, "variable identifier expected"},
    {"SemanticWithoutColon", "semantic a_pos POSITION; technique t { }", true, 1, "':' expected"},
    {"SemanticWithoutName", "semantic a_pos : ; technique t { }", true, 1, "semantic identifier expected"},
    {"UnknownSemantic", "semantic a_pos : BOGUS; technique t { }", true, 1,
     "unknown semantic symbol: 'BOGUS'"},
    {"SemanticWithoutSemicolon", "semantic a_pos : POSITION , ; technique t { }", true, 1, "';' expected"},
    {"FragmentWithoutName", "glsl ; technique t { }", true, 1, "identifier expected"},
    {"FragmentColonWithoutName", "glsl b : ; technique t { }", true, 1,
     "fragment identifier expected after ':'"},
    {"UndefinedDependency", "glsl b : a { }", false, 0, "undefined fragment 'a' encountered."},
    {"DependencyTwice", "glsl a { } glsl c : a, a { }", false, 0, "dependency is redundant 'a'"},
    {"DependencyBroughtInByAnother", "glsl a { } glsl b : a { } glsl c : a, b { }", false, 0,
     "dependency is redundant 'a'"},
    {"TrailingComma", "glsl a { } glsl c : a, { }", false, 0,
     "fragment identifier expected (trailing comma?)"},
    {"BadTokenInDependencies", "glsl a { } glsl c : a ; technique t { }", true, 1,
     "unexpected token encountered: ';'"},
    {"FragmentWithoutCode", "glsl a ; technique t { }", true, 1, "'{' expected"},
    {"CodeBlockRunsToTheEnd", "glsl a { void main() { }", true, 0,
     "unexpected end of file while parsing code block. Missing curly brace?"},
    {"TechniqueWithoutName", "technique ; technique t { }", true, 1, "Technique name expected"},
    {"TechniqueWithoutBlock", "technique t ; technique u { }", true, 1, "'{' expected"},
    {"NumberAsStatement", "technique t { 5 ; technique u { }", true, 1, "unexpected token encountered: '5'"},
    {"UnknownStatement", "technique t { bogus }", false, 0, "unexpected token encountered: 'bogus'"},
    {"RenderStateAssignedNothing", "technique t { renderstate = ; technique u { }", true, 1,
     "identifier expected"},
    {"UndefinedRenderState", "technique t { renderstate = nope; } technique u { }", false, 0,
     "did not find renderstate: 'nope'"},
    {"NamedRenderStateWithoutSemicolon",
     "renderState rs { } technique t { renderstate = rs , technique u { }", true, 1, "';' expected"},
    {"RenderStateStatementWithoutValue", "technique t { renderstate ; technique u { }", true, 1,
     "renderstate assignment/definition expected"},
    {"SamplerStateWithoutBracket", "technique t { samplerstate 0 ; technique u { }", true, 1,
     "expected '[', got: '0'"},
    {"SamplerStateIndexNotANumber", "technique t { samplerstate[x] = { } }", true, 1, "integer expected"},
    {"SamplerStateIndexEight", "technique t { samplerstate[8] = { } }", false, 0,
     "samplerstate index out of bounds: 8 (max: 8)"},
    {"SamplerStateIndexMinusOne", "technique t { samplerstate[-1] = { } }", false, 0,
     "samplerstate index out of bounds: 4294967295 (max: 8)"},
    {"SamplerStateWithoutClosingBracket", "technique t { samplerstate[0 ; technique u { }", true, 1,
     "expected ']', got: ';'"},
    {"SamplerStateWithoutAssignment", "technique t { samplerstate[0] ; technique u { }", true, 1,
     "expected '=', got: ';'"},
    {"UndefinedSamplerState", "technique t { samplerstate[0] = nope; technique u { }", true, 1,
     "did not find samplerstate: 'nope'"},
    {"SamplerStateAssignedANumber", "technique t { samplerstate[0] = 5; technique u { }", true, 1,
     "samplerstate assignment/definition expected"},
    {"TextureUnitIndexTooLarge", "technique t { textureUnit[9] = u_tex; }", false, 0,
     "textureUnit index out of bounds: 9 (max: 8)"},
    {"TextureUnitAssignedANumber", "technique t { textureUnit[0] = 5; technique u { }", true, 1,
     "texture unit assignment/definition expected"},
    {"UndefinedCombinations", "technique t { shaderCombinations = nope; technique u { }", true, 1,
     "did not find shader combinations: 'nope'"},
    {"CombinationsStatementWithoutValue", "technique t { shaderCombinations ; technique u { }", true, 1,
     "shader combinations assignment/definition expected"},
    {"UndefinedShaderFragment", "technique t { VertexShader = nope; technique u { }", true, 1,
     "could not find referenced shader: 'nope'"},
    {"CombinationListWithoutSeparator", "technique t { shaderCombinations { SCF_SKINNING ; }", true, 1,
     "expected '|' or ','"},
    {"RenderStateKeyWithoutAssignment", "renderState rs { depthEnable ; technique t { }", true, 1,
     "assignment expected"},
};

// Joins the effect fixture with gtest's parameter interface, so each table entry runs as its own
// test.
class EffectCaseTest : public test::EffectTest, public ::testing::WithParamInterface<EffectCase>
{
};
} // namespace

TEST_P(EffectCaseTest, CompilesAsTheLanguageSays)
{
    const EffectCase& c = GetParam();
    // No file name is given, so every message starts "<filename unknown>(1): ".
    const Result result = compile(c.text);
    EXPECT_EQ(c.compiles, result.fx != nullptr) << result.log;
    if (result.fx)
    {
        EXPECT_EQ(c.techniques, result.fx->getTechniqueCount());
    }
    // When a message is expected the error count is not checked, because several cases log more
    // than one line.
    if (c.message)
    {
        EXPECT_THAT(result.log, HasSubstr(std::string("<filename unknown>(1): ") + c.message + "\n"));
    }
    else
    {
        // A case without a message must log no errors at all, whether or not it compiles.
        EXPECT_EQ(0u, result.errors) << result.log;
    }
}

// The fourth argument names each instance after the case's name field, so a failure shows which
// entry it was.
INSTANTIATE_TEST_SUITE_P(EveryMessage, EffectCaseTest, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<EffectCase>& test)
                         { return std::string(test.param.name); });

using EffectCompilerTest = test::EffectTest;

TEST_F(EffectCompilerTest, MessagesNameTheFileAndLine)
{
    const Result result = compile("technique t { }\n\n  bogus", "pkg/shaders/main.fx");
    EXPECT_EQ(nullptr, result.fx);
    EXPECT_THAT(result.log, HasSubstr("pkg/shaders/main.fx(3): unexpected token encountered: 'bogus'\n"));
}

TEST_F(EffectCompilerTest, ProgramTextsCarryThePreambleBeforeTheSources)
{
    const Result result = compile("glsl vs { void vmain() {} }\n"
                                  "technique plain { VertexShader = vs; FragmentShader { void fmain() {} } }",
                                  "pkg/a.fx");
    ASSERT_NE(nullptr, result.fx);
    ASSERT_EQ(1u, m_device.m_compiled.size());
    // The order is: precision lines, a comment naming the file, technique and combination, the
    // combination flags (all 0 for combination 0), the limits, the stage defines, then the code
    // block exactly as written between its braces, spaces included.
    EXPECT_EQ("precision highp float;\r\nprecision highp int;\r\n"
              "// filename: \"pkg/a.fx\", technique: \"plain\", combination: 0\r\n\r\n"
              "#define SCF_SKINNING 0\r\n#define SCF_OSD 0\r\n#define SCF_LIGHTING 0\r\n"
              "#define MAX_BONES_PER_GROUP (51)\r\n#define MAX_LIGHTS (4)\r\n"
              "#define VERTEX_SHADER   1\r\n#define FRAGMENT_SHADER 0\r\n#define CANDIDATE 1\r\n#define "
              "USE_LUT 1\r\n"
              " void vmain() {} ",
              m_device.m_compiled[0].vertex);
    // The fragment text has the same preamble with the stage defines swapped, plus the video
    // sampler defines, before its code.
    EXPECT_THAT(m_device.m_compiled[0].fragment,
                HasSubstr("#define VERTEX_SHADER   0\r\n#define FRAGMENT_SHADER 1\r\n#define CANDIDATE 1\r\n"
                          "#define USE_LUT 1\r\n#define VIDEO_SAMPLER  sampler2D\r\n"
                          "#define VIDEO_TEXTURE  texture2D\r\n void fmain() {} "));
}

TEST_F(EffectCompilerTest, FragmentsExpandWithTheirDependenciesInOrder)
{
    const Result result = compile("glsl a {A} glsl b : a {B} glsl x {X} glsl c : b, x {C}\n"
                                  "technique t { VertexShader = c; FragmentShader = b; VertexShader = x; }\n"
                                  "technique u { VertexShader = c; FragmentShader = c; }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    ASSERT_EQ(2u, m_device.m_compiled.size());
    // A later assignment replaces an earlier one.
    EXPECT_TRUE(m_device.m_compiled[0].vertex.ends_with("USE_LUT 1\r\nX"));
    EXPECT_TRUE(m_device.m_compiled[0].fragment.ends_with("texture2D\r\nAB"));
    // Technique u's vertex shader c expands its dependencies in order first: b brings A then B, x
    // brings X, then C itself, giving ABXC.
    EXPECT_TRUE(m_device.m_compiled[1].vertex.ends_with("USE_LUT 1\r\nABXC"));
}

TEST_F(EffectCompilerTest, CodeBlocksKeepNestedBracesAndCountLines)
{
    const Result result = compile("glsl f {\n  if (x) { y(); }\n  // {\n  }\n}\n"
                                  "technique t { FragmentShader = f; }\nbogus");
    EXPECT_EQ(nullptr, result.fx);
    EXPECT_THAT(result.log, HasSubstr("(7): unexpected token encountered: 'bogus'"));
    ASSERT_EQ(1u, m_device.m_compiled.size());
    // The code kept runs from just after the opening brace to just before the matching one.
    EXPECT_TRUE(m_device.m_compiled[0].fragment.ends_with("texture2D\r\n\n  if (x) { y(); }\n  // {\n  }\n"));
}

TEST_F(EffectCompilerTest, AFragmentNamedAgainReplacesTheEarlierOneForLaterUsers)
{
    const Result result = compile("glsl a {old} glsl b : a {B} glsl a {new} glsl c : a {C}\n"
                                  "technique t { VertexShader = b; FragmentShader = c; }");
    ASSERT_NE(nullptr, result.fx);
    ASSERT_EQ(1u, m_device.m_compiled.size());
    // b took the a defined before it, so it keeps old; only c, declared after the second a, gets
    // new.
    EXPECT_TRUE(m_device.m_compiled[0].vertex.ends_with("oldB"));
    EXPECT_TRUE(m_device.m_compiled[0].fragment.ends_with("newC"));
}

TEST_F(EffectCompilerTest, CombinationListsGiveOneProgramPerSlot)
{
    const Result result =
        compile("shadercombinations skin { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }\n"
                "technique plain { }\n"
                "technique skinned { shaderCombinations = skin; }\n"
                "technique inline { shaderCombinations { scf_osd, SCF_SKINNING |SCF_LIGHTING, } }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    ASSERT_EQ(3u, result.fx->getTechniqueCount());

    const Technique* plain = result.fx->getTechnique(0);
    // A technique with no list still gets one slot, combination 0, and one program.
    EXPECT_EQ(1u, plain->combinationCount);
    EXPECT_NE(nullptr, plain->shaders[0]);

    const Technique* skinned = result.fx->getTechnique(1);
    // Slot 0 is always combination 0, and the two listed entries follow, giving 3.
    ASSERT_EQ(3u, skinned->combinationCount);
    EXPECT_EQ(0u, skinned->combinations[0]);
    EXPECT_EQ(u32(SCF_SKINNING), skinned->combinations[1]);
    EXPECT_EQ(u32(SCF_SKINNING | SCF_LIGHTING), skinned->combinations[2]);
    // Plain makes 1 program, skinned 3 and inline 3, 7 in all. Index 3 is skinned's last slot,
    // combination 2, with skinning and lighting set.
    ASSERT_EQ(7u, m_device.m_compiled.size());
    EXPECT_THAT(m_device.m_compiled[3].vertex,
                HasSubstr("combination: 2\r\n\r\n#define SCF_SKINNING 1\r\n#define SCF_OSD 0\r\n#define "
                          "SCF_LIGHTING 1\r\n"));

    // Written against the bar, the second name loses its first letter; a trailing comma is
    // harmless.
    const Technique* inlined = result.fx->getTechnique(2);
    ASSERT_EQ(3u, inlined->combinationCount);
    // Flag names are read in any case: scf_osd is taken as SCF_OSD.
    EXPECT_EQ(u32(SCF_OSD), inlined->combinations[1]);
    EXPECT_EQ(u32(SCF_SKINNING), inlined->combinations[2]);
}

TEST_F(EffectCompilerTest, CombinationListsStopAtEightSlots)
{
    const Result result =
        compile("technique t { shaderCombinations { SCF_OSD, SCF_OSD, SCF_OSD, SCF_OSD, SCF_OSD, "
                "SCF_OSD, SCF_OSD, SCF_LIGHTING, SCF_LIGHTING, SCF_LIGHTING } }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    const Technique* t = result.fx->getTechnique(0);
    // Slot 0 plus the first seven listed names fill the 8 slots; the last three are dropped, so
    // slot 7 holds the seventh SCF_OSD.
    EXPECT_EQ(8u, t->combinationCount);
    EXPECT_EQ(u32(SCF_OSD), t->combinations[7]);
    EXPECT_EQ(8u, m_device.m_compiled.size());
    // Said once, however many are dropped.
    EXPECT_EQ(1u, result.errors);
    EXPECT_NE(std::string::npos, result.log.find("too many shader combinations: at most 7 are compiled"));
}

TEST_F(EffectCompilerTest, FailedProgramsLeaveEmptySlotsAndTheTechniqueStays)
{
    const Result result = compile("technique t { shaderCombinations { SCF_SKINNING } "
                                  "VertexShader {\n#if SCF_SKINNING\n#error no skinning\n#endif\n} }");
    ASSERT_NE(nullptr, result.fx);
    const Technique* t = result.fx->getTechnique(0);
    // Combination 0 and the one listed give 2 slots, both compiled from the same failing text.
    ASSERT_EQ(2u, t->combinationCount);
    // The recording device fails every text that contains the marker, whatever the flags.
    EXPECT_EQ(nullptr, t->shaders[0]);
    EXPECT_EQ(nullptr, t->shaders[1]);
}

TEST_F(EffectCompilerTest, ParameterStorageIsLimitedPerEffect)
{
    // u_a[1000] takes 4000 bytes and u_b[25] 100 more, 4100 in all, above the 4096 limit.
    const Result result = compile("technique small { VertexShader {\nuniform float u_a[1000];\n} }\n"
                                  "technique big { VertexShader {\nuniform float u_b[25];\n} }\n"
                                  "technique after { VertexShader {\nuniform float u_a[1000];\n} }");
    ASSERT_NE(nullptr, result.fx);
    ASSERT_EQ(3u, result.fx->getTechniqueCount());
    EXPECT_NE(nullptr, result.fx->getTechnique(0)->shaders[0]);
    EXPECT_EQ(nullptr, result.fx->getTechnique(1)->shaders[0]);
    // Once the shared block is over the limit every later program is refused too.
    EXPECT_EQ(nullptr, result.fx->getTechnique(2)->shaders[0]);
    EXPECT_THAT(result.log,
                HasSubstr("Too many shader parameters.\nShader requires 4100 bytes. \nMaximum is 4096 "
                          "bytes.\nFilename: <filename unknown>\nTechnique: big\n"));
    EXPECT_EQ(4100u, result.fx->getParameters().getValueSize());
    // The refused programs went back to the device.
    ASSERT_EQ(2u, m_device.m_destroyed.size());
    // The refused programs belong to big and after; big's, the second program made, is destroyed
    // first.
    EXPECT_EQ(m_device.shader(1), m_device.m_destroyed[0]);
}

TEST_F(EffectCompilerTest, AFailedCompileDestroysTheProgramsAlreadyMade)
{
    const Result result = compile("technique a { } technique b { shaderCombinations { SCF_OSD } } bogus");
    EXPECT_EQ(nullptr, result.fx);
    // Technique a makes 1 program and b makes 2 (slot 0 plus SCF_OSD); when bogus fails the
    // compile, all 3 go back to the device.
    ASSERT_EQ(3u, m_device.m_shaders.size());
    EXPECT_EQ(3u, m_device.m_destroyed.size());
}

TEST_F(EffectCompilerTest, TextureUnitsAndSamplerSlotsOfATechnique)
{
    const Result result =
        compile("samplerState clamped { addressModeS = clamp; }\n"
                "technique t { textureUnit[3] = u_texture0; samplerstate[7] = clamped;\n"
                "samplerstate[+2] = { filterModeMag = nearest; }\n"
                "FragmentShader {\nuniform sampler2D u_texture0;\nuniform sampler2D u_other;\n} }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    const Technique* t = result.fx->getTechnique(0);
    u32 unit = 0;
    ASSERT_TRUE(t->textureUnits.find(hashstr("u_texture0"), &unit));
    EXPECT_EQ(3u, unit);
    EXPECT_EQ(u32(SAMPLER_ADDRESS_CLAMP), t->samplerStates[7].addressModeS);
    // The "+2" index is read as 2. Slots that no statement names keep the default sampler state,
    // as slot 0 shows.
    EXPECT_EQ(u32(SAMPLER_FILTER_NEAREST), t->samplerStates[2].filterModeMag);
    EXPECT_EQ(SamplerState::DEFAULT, t->samplerStates[0]);
    const test::RecordingShader* shader = m_device.shader(0);
    ASSERT_EQ(2u, shader->m_textureUnits.size());
    // u_texture0 gets unit 3 as assigned; u_other, never assigned, is expected on unit 1.
    EXPECT_EQ(3u, shader->m_textureUnits[0].second);
    EXPECT_EQ(1u, shader->m_textureUnits[1].second);
}

TEST_F(EffectCompilerTest, NormalisedPathsStayInsideTheirStart)
{
    String out;
    // "shaders/.." cancels out, and "//" and "." are removed, giving pkg/lib/a.fx.
    EXPECT_TRUE(ShaderFxCompiler::normalizePath("pkg/shaders/../lib//./a.fx", out));
    EXPECT_STREQ("pkg/lib/a.fx", out.c_str());
    EXPECT_TRUE(ShaderFxCompiler::normalizePath("./a.fx", out));
    EXPECT_STREQ("a.fx", out.c_str());
    // Refused: ".." climbing above the start, an absolute path, a path that reduces to nothing,
    // and an empty path.
    EXPECT_FALSE(ShaderFxCompiler::normalizePath("pkg/../../a.fx", out));
    EXPECT_FALSE(ShaderFxCompiler::normalizePath("/etc/passwd", out));
    EXPECT_FALSE(ShaderFxCompiler::normalizePath("pkg/..", out));
    EXPECT_FALSE(ShaderFxCompiler::normalizePath("", out));
}

class EffectIncludeTest : public test::EffectTest
{
protected:
    void SetUp() override
    {
        test::EffectTest::SetUp();
        // The package files live under pkg and the shared ones under common; other/ and the
        // top-level secret.fx lie outside both and must be refused.
        writeFile("pkg/shaders/lib.fx", "glsl libcode {LIB}");
        writeFile("pkg/lib/up.fx", "glsl upcode {UP}");
        writeFile("common/shared.fx", "glsl shared {SHARED}");
        writeFile("other/secret.fx", "glsl secret {SECRET}");
        writeFile("secret.fx", "glsl secret {SECRET}");
        // self.fx includes itself, and cycle.fx includes the main file that includes it, to test
        // how the include stack skips repeats.
        writeFile("pkg/shaders/self.fx", "#include \"self.fx\" glsl self {SELF}");
        writeFile("pkg/shaders/broken.fx", "glsl ok {OK}\n\nbogus");
        writeFile("pkg/shaders/cycle.fx", "#include \"main.fx\" glsl cycle {CYCLE}");
    }

    // Compiles main.fx of the package with one include and a technique using fragment.
    Result compileWithInclude(const std::string& include, const std::string& fragment)
    {
        // main.fx sits in pkg/shaders, so relative includes resolve from that folder.
        return compile("#include \"" + include + "\"\ntechnique t { VertexShader = " + fragment + "; }",
                       "pkg/shaders/main.fx");
    }

    std::string vertexTail() const
    {
        // Returns the vertex text of the last program made, or an empty string if none was made.
        return m_device.m_compiled.empty() ? "" : m_device.m_compiled.back().vertex;
    }
};

TEST_F(EffectIncludeTest, IncludesInsideThePackageAndCommonAreRead)
{
    const struct
    {
        const char* include;
        const char* fragment;
        const char* code;
    } found[] = {
        {"lib.fx", "libcode", "LIB"},
        {"../lib/up.fx", "upcode", "UP"},
        {"..\\lib\\up.fx", "upcode", "UP"},
        {"./../shaders/lib.fx", "libcode", "LIB"},
        {"../../common/shared.fx", "shared", "SHARED"},
        {"common/shared.fx", "shared", "SHARED"},
        {"pkg/lib/up.fx", "upcode", "UP"},
    };
    for (const auto& c : found)
    {
        // The recorded programs are cleared so that vertexTail reads only this compile's program.
        m_device.m_compiled.clear();
        const Result result = compileWithInclude(c.include, c.fragment);
        ASSERT_NE(nullptr, result.fx) << c.include << "\n" << result.log;
        EXPECT_EQ(0u, result.errors) << c.include;
        EXPECT_TRUE(vertexTail().ends_with(c.code)) << c.include;
    }
}

TEST_F(EffectIncludeTest, IncludesOutsideThePackageAreRefused)
{
    const std::string absolute = m_directory.file("secret.fx");
    for (const std::string& include :
         {std::string("../../other/secret.fx"), std::string("../../secret.fx"),
          std::string("../../../secret.fx"), absolute, std::string("missing.fx"), std::string("../shaders")})
    {
        const Result result = compileWithInclude(include, "secret");
        EXPECT_EQ(nullptr, result.fx) << include;
        EXPECT_THAT(result.log,
                    HasSubstr("pkg/shaders/main.fx(1): could not open include file: '" + include + "'\n"));
    }
}

TEST_F(EffectIncludeTest, WithoutAFileOnlyCommonIsReachable)
{
    Result result = compile("#include \"common/shared.fx\" technique t { VertexShader = shared; }");
    ASSERT_NE(nullptr, result.fx) << result.log;
    EXPECT_TRUE(vertexTail().ends_with("SHARED"));
    // Without a file name there is no package, so only common is searched and the pkg path is
    // refused.
    result = compile("#include \"pkg/lib/up.fx\"");
    EXPECT_EQ(nullptr, result.fx);
    EXPECT_THAT(result.log, HasSubstr("<filename unknown>(1): could not open include file: 'pkg/lib/up.fx'"));
}

TEST_F(EffectIncludeTest, IncludingFilesAreSkippedAndErrorsNameTheIncludedFile)
{
    // A file that includes itself is skipped, not read again, so self is defined once.
    Result result = compileWithInclude("self.fx", "self");
    ASSERT_NE(nullptr, result.fx) << result.log;
    EXPECT_TRUE(vertexTail().ends_with("SELF"));

    // The including file must exist to be recognised on the stack.
    writeFile("pkg/shaders/main.fx", "");
    result = compileWithInclude("cycle.fx", "cycle");
    ASSERT_NE(nullptr, result.fx) << result.log;
    EXPECT_EQ(0u, result.errors);

    result = compileWithInclude("broken.fx", "ok");
    EXPECT_EQ(nullptr, result.fx);
    // An error inside an included file names that file and its own line, 3, and not main.fx.
    EXPECT_THAT(result.log, HasSubstr("pkg/shaders/broken.fx(3): unexpected token encountered: 'bogus'"));
}

TEST_F(EffectIncludeTest, DeepIncludeChainsAreCutOff)
{
    // Files 0 to 39 each include the next one, a chain of 40 includes, deeper than the limit of
    // 32.
    for (int i = 0; i < 40; ++i)
        writeFile("pkg/chain/" + std::to_string(i) + ".fx", "#include \"" + std::to_string(i + 1) + ".fx\"");
    writeFile("pkg/chain/40.fx", "glsl deep {DEEP}");
    const Result result = compile("#include \"0.fx\"", "pkg/chain/main.fx");
    EXPECT_EQ(nullptr, result.fx);
    // The file exists: the message names the limit, not a missing file.
    EXPECT_THAT(result.log, HasSubstr("include depth limit of 32 reached at include file: '"));
    EXPECT_THAT(result.log, Not(HasSubstr("could not open include file")));
}
