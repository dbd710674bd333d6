// The effect compiler on effect files of about 1,400 to 100,000 lines, and parameter lookup by name hash.

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/String.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "graphics/ShaderParamBlock.h"
#include "math/Matrix4.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace ZORBEL;

namespace
{
// A fragment of about 20 lines.
std::string fragment(const std::string& name, const std::string& dependency)
{
    // Opens a glsl block named after the fragment. A non-empty dependency adds " : " and the
    // dependency list after the name, as the techniques' shaders do with "lib0_3, lib1_3".
    std::string text = "glsl " + name + (dependency.empty() ? "" : " : " + dependency) + " {\n";
    text += "uniform vec4 u_" + name + "Color;\n";
    // Sixteen one-line functions give the fragment its bulk. Each multiplies its argument by its
    // index; for i = 3 the line is "vec4 name_3(vec4 c) { return c * 3.0; }". With the two header
    // lines and the two closing lines, a fragment is 20 lines.
    for (int i = 0; i < 16; ++i)
        text += "    vec4 " + name + "_" + std::to_string(i) + "(vec4 c) { return c * " + std::to_string(i) +
                ".0; }\n";
    // The last line before the block's closing brace is a comment holding a balanced pair of
    // braces, so block matching also runs over braces inside comments.
    text += "// { braces in comments count }\n}\n";
    return text;
}

// Four included files and a main text of 8 techniques with 3 combinations each, plus a number of
// unused fragments of about 20 lines each: 33 of them make about 2,000 lines.
struct LargeEffect
{
    explicit LargeEffect(int extraFragments)
    {
        // The libraries go under pkg/fx, beside the path the benchmark pushes on the compiler's
        // file stack, so the relative #include lines in main find them.
        std::filesystem::create_directories(dir.path() + "/pkg/fx");
        for (int f = 0; f < 4; ++f)
        {
            std::string text;
            // Each library holds 12 fragments of 20 lines, so the four files add 960 lines. The
            // techniques below depend on lib fragments 0 to 7, all of which exist.
            for (int i = 0; i < 12; ++i)
                text += fragment("lib" + std::to_string(f) + "_" + std::to_string(i), "");
            test::TempDir::write(dir.path() + "/pkg/fx/lib" + std::to_string(f) + ".fx", text);
            main += "#include \"lib" + std::to_string(f) + ".fx\"\n";
        }
        main += "shadercombinations all { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }\n";
        main += "renderState opaque {\n  depthEnable = true;\n  depthWrite = true;\n  depthFunc = lequal;\n"
                "  cullingEnable = true;\n  cullingMode = back;\n}\n";
        main +=
            "samplerState clamped { addressModeS = clamp; addressModeT = clamp; filterModeMip = nearest; }\n";
        // Each technique adds two 20-line fragments and a 9-line technique block, 49 lines. Eight
        // of them give 392 lines, and 13 more lines come from the includes, the combinations and
        // the render and sampler states. Main is 405 lines, and with the libraries the total is
        // 1,365 for 0 extra fragments.
        for (int t = 0; t < 8; ++t)
        {
            const std::string n = std::to_string(t);
            main += fragment("vs" + n, "lib0_" + n + ", lib1_" + n);
            main += fragment("fs" + n, "lib2_" + n + ", lib3_" + n);
            main += "technique t" + n +
                    " {\n  shaderCombinations = all;\n  renderstate = opaque;\n"
                    "  samplerstate[0] = clamped;\n  samplerstate[1] = { filterModeMin = nearest; }\n"
                    "  textureUnit[0] = u_texture0;\n  VertexShader = vs" +
                    n + ";\n  FragmentShader = fs" + n + ";\n}\n";
        }
        for (int i = 0; i < extraFragments; ++i)
            main += fragment("extra" + std::to_string(i), "");
        // The reported line count covers main and the four library files read back from disk. Each
        // extra fragment adds 20 lines, so 33 give 2,025 and 4950 give 100,365.
        lines = static_cast<int>(std::count(main.begin(), main.end(), '\n'));
        for (int f = 0; f < 4; ++f)
        {
            const std::string lib =
                test::TempDir::read(dir.path() + "/pkg/fx/lib" + std::to_string(f) + ".fx");
            lines += static_cast<int>(std::count(lib.begin(), lib.end(), '\n'));
        }
    }

    test::TempDir dir;
    std::string main;
    int lines = 0;
};

void BM_CompileLargeEffect(benchmark::State& state)
{
    LargeEffect effect(static_cast<int>(state.range(0)));
    // The working directory becomes the temporary directory so that the relative path
    // "pkg/fx/main.fx" resolves. The locator is reset before a LocalFileSystem is added.
    test::WorkingDirectory working(effect.dir.path());
    FileSystemLocator::terminate();
    FileSystemLocator::addFileSystem(new LocalFileSystem());
    for (auto _ : state)
    {
        // A new recording device and compiler in every iteration keep each compile from reusing
        // state left by the one before.
        test::RecordingRenderDevice device;
        ShaderFxCompiler compiler(&device);
        // The main text is compiled from memory, but pushing its path first gives its #include
        // lines a directory to resolve against.
        compiler.pushToFilestack("pkg/fx/main.fx");
        std::unique_ptr<ShaderFx> fx =
            compiler.compileString(effect.main.data(), static_cast<u32>(effect.main.size()));
        if (!fx || fx->getTechniqueCount() != 8)
            state.SkipWithError("the effect did not compile");
        benchmark::DoNotOptimize(fx.get());
    }
    state.counters["lines"] = effect.lines;
    // The locator is reset again so that benchmarks run later do not find this file system
    // registered.
    FileSystemLocator::terminate();
}
// About 1,400, 2,000, 10,000 and 100,000 lines.
BENCHMARK(BM_CompileLargeEffect)
    ->ArgName("extraFragments")
    ->Arg(0)
    ->Arg(33)
    ->Arg(450)
    ->Arg(4950)
    ->Unit(benchmark::kMillisecond);

// A block of 64 parameters, looked up and written by the hash of their names.
struct Block
{
    Block()
    {
        for (int i = 0; i < 64; ++i)
        {
            names[i] = "u_parameter" + std::to_string(i);
            hashes[i] = hashstr(names[i].c_str());
            // Even indices are FLOAT4 parameters and odd indices are MATRIX4 parameters, 32 of
            // each.
            block.addParam(hashes[i], i % 2 ? SPT_MATRIX4 : SPT_FLOAT4, false, 1);
        }
    }
    ShaderParamBlock block;
    std::string names[64];
    u32 hashes[64];
};

void BM_ParamLookupByHash(benchmark::State& state)
{
    Block b;
    u32 i = 0;
    for (auto _ : state)
    {
        // i & 63 cycles through all 64 hashes in order.
        benchmark::DoNotOptimize(b.block.findIndex(b.hashes[i & 63]));
        ++i;
    }
}
BENCHMARK(BM_ParamLookupByHash);

void BM_ParamLookupByName(benchmark::State& state)
{
    Block b;
    u32 i = 0;
    for (auto _ : state)
    {
        // The name is hashed on every lookup, so the difference from the by-hash benchmark is the
        // cost of hashstr.
        benchmark::DoNotOptimize(b.block.findIndex(hashstr(b.names[i & 63].c_str())));
        ++i;
    }
}
BENCHMARK(BM_ParamLookupByName);

void BM_SetUnchangedMatrixByHash(benchmark::State& state)
{
    Block b;
    Matrix4 m;
    u32 i = 0;
    for (auto _ : state)
    {
        // (i & 31) * 2 + 1 takes the odd indices 1 to 63, which are exactly the MATRIX4
        // parameters. The same matrix is written each time, so after the first pass every write
        // repeats the value already stored.
        benchmark::DoNotOptimize(b.block.set(THashTable<u32>::Key{b.hashes[(i & 31) * 2 + 1]}, &m, 1));
        ++i;
    }
}
BENCHMARK(BM_SetUnchangedMatrixByHash);
} // namespace
