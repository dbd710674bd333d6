// The effect compiler over untrusted effect text, against a device that records the programs it
// is asked for. Includes resolve in a scratch package holding a few small files, so the include
// path (found, refused, cyclic) is exercised too.

#include "FuzzSupport.h"

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderFxCompiler.h"
#include "math/Matrix4.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace ZORBEL;

namespace
{
void setUpPackage()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    const std::string& root = fuzz::scratchDir();
    std::filesystem::create_directories(root + "/pkg/fx");
    std::filesystem::create_directories(root + "/common");
    fuzz::writeFile(root + "/pkg/fx/lib.fx", std::string("glsl lib { uniform mat4 u_worldMatrix; }\n"
                                                         "renderState rs { depthEnable = true; }"));
    fuzz::writeFile(root + "/pkg/fx/loop.fx", std::string("#include \"main.fx\"\nglsl loop { }"));
    fuzz::writeFile(root + "/pkg/fx/main.fx", std::string("#include \"loop.fx\""));
    fuzz::writeFile(root + "/common/shared.fx", std::string("samplerState ss { addressModeS = clamp; }"));
    if (::chdir(root.c_str()) != 0)
        std::abort();
    FileSystemLocator::terminate();
    FileSystemLocator::addFileSystem(new LocalFileSystem());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpPackage();
    // A block of exactly the text's size: a read past its end is an overflow.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size)
        std::memcpy(text.get(), data, size);

    test::RecordingRenderDevice device;
    u32 techniques = 0;
    {
        ShaderFxCompiler compiler(&device);
        compiler.pushToFilestack("pkg/fx/main.fx");
        std::unique_ptr<ShaderFx> fx = compiler.compileString(text.get(), static_cast<u32>(size));
        if (fx)
        {
            techniques = fx->getTechniqueCount();
            for (u32 t = 0; t < techniques; ++t)
            {
                const Technique* technique = fx->getTechnique(static_cast<int>(t));
                FUZZ_CHECK(technique->combinationCount >= 1 &&
                           technique->combinationCount <= Technique::MAX_COMBINATIONS);
                FUZZ_CHECK(technique->combinations[0] == 0);
                FUZZ_CHECK(technique->renderState.hasValidValues());
                fx->set(static_cast<int>(t), 0);
            }
            // Programs over the storage limit were refused, so what was kept fits.
            Matrix4 palette[4];
            fx->setBlendPalette(palette, 4);
            fx->setWorldViewProjMatrix(palette[0]);
        }
    }
    // Every program made was given back exactly once: kept ones by the effect, refused ones
    // by the compiler.
    FUZZ_CHECK(device.m_destroyed.size() == device.m_shaders.size());
    return 0;
}
