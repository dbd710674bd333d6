/*
 * Adds recording to NullRenderDevice. createShader copies both sources into m_compiled, returns
 * null when either contains FAIL_MARKER, and otherwise keeps the new RecordingShader in m_shaders.
 * The shader's linkTechnique parses declarations from both texts, adds each one to the param block
 * and gives samplers texture units. set() and the sync calls append their names to the shader's
 * m_calls, so tests can check call order, and set() also pushes the shader onto the device's
 * m_setShaders.
 */
#pragma once

// A render device without an API for effect tests and the effect fuzz target: the null device,
// recording the program sources it is asked to compile, the programs it destroys and the render
// states it is given. Its programs register the uniforms and attributes declared in their sources,
// the way the GL program's reflection does.

#include "core/String.h"
#include "graphics/RenderDevice.h"
#include "graphics/Shader.h"
#include "graphics/ShaderParamBlock.h"
#include "graphics/Technique.h"
#include "graphics/Texture.h"
#include "graphics/null/NullRenderDevice.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ZORBEL::test
{
// Needed because RecordingShader holds a reference to the device, and set() is defined after the
// device class.
class RecordingRenderDevice;

// A texture object of a given type, for what stores and binds textures.
class FakeTexture : public Texture
{
public:
    // Only the type varies. Every other query answers as a 1 x 1 texture with one level.
    explicit FakeTexture(ETextureType type) : m_type(type) {}
    void destroy() override {}
    // The zero value of the enum.
    EPixelFormat getPixelFormat() const override { return EPixelFormat(); }
    u32 getWidth() const override { return 1; }
    u32 getHeight() const override { return 1; }
    u32 getDepth() const override { return 1; }
    u32 getSize() const override { return 4; }
    u32 getMipCount() const override { return 1; }
    u32 getSampleCount() const override { return 1; }
    void generateMipmaps() override {}
    ETextureType getType() const override { return m_type; }

private:
    ETextureType m_type;
};

class RecordingShader : public Shader
{
public:
    struct Declaration
    {
        std::string name;
        // The index returned by typeOf().
        u32 type;
        bool isAttribute;
        u32 count;
    };

    RecordingShader(RecordingRenderDevice& device, std::string vertexText, std::string fragmentText)
        : m_device(device), m_vertexText(std::move(vertexText)), m_fragmentText(std::move(fragmentText))
    {
    }

    void set() override;
    // The vertex text is parsed first, then the fragment text. A sampler's unit defaults to how
    // many samplers came before it. For example, two samplers get units 0 and 1, unless the
    // technique's textureUnits lookup finds a unit for the name. m_params keeps the block indices
    // in declaration order.
    void linkTechnique(ShaderParamBlock* block, Technique* technique) override
    {
        m_block = block;
        u32 samplers = 0;
        for (const std::string* text : {&m_vertexText, &m_fragmentText})
        {
            for (const Declaration& d : declarations(*text))
            {
                const u32 index = block->addParam(hashstr(d.name.c_str()), d.type, d.isAttribute, d.count);
                if (d.type >= SPT_SAMPLER_2D && d.type <= SPT_SAMPLER_2D_ARRAY)
                {
                    u32 unit = samplers;
                    technique->textureUnits.find(hashstr(d.name.c_str()), &unit);
                    m_textureUnits.push_back({d.name, unit});
                    ++samplers;
                }
                m_params.push_back(index);
            }
        }
    }
    void syncBuffers() override { m_calls.push_back("syncBuffers"); }
    void syncTextures(const SamplerState* states) override
    {
        m_calls.push_back("syncTextures");
        m_samplerStates = states;
    }
    void syncParameters() override { m_calls.push_back("syncParameters"); }

    // Declarations "uniform|attribute [precision] type name[count];" at the start of a line.
    static std::vector<Declaration> declarations(const std::string& text)
    {
        std::vector<Declaration> out;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
        {
            // Anything after the first ';' is dropped, so a trailing comment does not disturb the
            // parse. A line whose first word is not uniform or attribute is skipped, and only the
            // first declaration on a line is read.
            std::istringstream words(line.substr(0, line.find(';')));
            std::string kind, type, name;
            words >> kind;
            if (kind != "uniform" && kind != "attribute")
                continue;
            words >> type;
            // The precision word is optional. "uniform highp vec3 u_light[4];" gives type vec3,
            // name u_light and count 4.
            if (type == "lowp" || type == "mediump" || type == "highp")
                words >> type;
            words >> name;
            u32 count = 1;
            const size_t bracket = name.find('[');
            if (bracket != std::string::npos)
            {
                // Arrays as large as a driver would allow, whatever the text says.
                const unsigned long n = std::strtoul(name.c_str() + bracket + 1, nullptr, 10);
                count = static_cast<u32>(n < 65536 ? n : 65536);
                name = name.substr(0, bracket);
            }
            out.push_back({name, typeOf(type), kind == "attribute", count});
        }
        return out;
    }

    static u32 typeOf(const std::string& type)
    {
        // The result is the name's position in this table. A declaration with no type word matches
        // the first empty entry and gets 11.
        static const char* const s_names[] = {"int",
                                              "ivec2",
                                              "ivec3",
                                              "ivec4",
                                              "float",
                                              "vec2",
                                              "vec3",
                                              "vec4",
                                              "mat2",
                                              "mat3",
                                              "mat4",
                                              "",
                                              "bool",
                                              "bvec2",
                                              "bvec3",
                                              "bvec4",
                                              "sampler2D",
                                              "samplerCube",
                                              "samplerExternalOES",
                                              "",
                                              "sampler2DArray"};
        for (u32 i = 0; i < sizeof(s_names) / sizeof(s_names[0]); ++i)
        {
            if (type == s_names[i])
                return i;
        }
        // An unknown type therefore gets the same value as "int".
        return 0; // like the reflection: unknown API types give 0
    }

    RecordingRenderDevice& m_device;
    std::string m_vertexText;
    std::string m_fragmentText;
    ShaderParamBlock* m_block = nullptr;
    std::vector<u32> m_params;
    std::vector<std::pair<std::string, u32>> m_textureUnits;
    std::vector<std::string> m_calls;
    const SamplerState* m_samplerStates = nullptr;
};

class RecordingRenderDevice : public NullRenderDevice
{
public:
    // A vertex or fragment text containing this fails to compile.
    static constexpr const char* FAIL_MARKER = "#error";

    Shader* createShader(const char* vertexSource, u32 vertexLength, const char* fragmentSource,
                         u32 fragmentLength) override
    {
        std::string vertex(vertexSource, vertexLength);
        std::string fragment(fragmentSource, fragmentLength);
        m_compiled.push_back({vertex, fragment});
        // The sources are recorded before the check, so failed compiles still appear in
        // m_compiled.
        if (vertex.find(FAIL_MARKER) != std::string::npos || fragment.find(FAIL_MARKER) != std::string::npos)
            return nullptr;
        // The device owns the shader. The returned pointer stays valid as long as the device.
        m_shaders.push_back(std::make_unique<RecordingShader>(*this, std::move(vertex), std::move(fragment)));
        return m_shaders.back().get();
    }
    // Destroyed shaders are only recorded, not freed, so tests can compare the pointers. Null is
    // not recorded.
    void destroyShader(Shader* shader) override
    {
        if (shader)
            m_destroyed.push_back(shader);
    }
    // Each call is recorded. m_forced holds the force flag at the same index as m_renderStates.
    // The base class's setRenderState is not called here.
    void setRenderState(const RenderState& state, bool force) override
    {
        m_renderStates.push_back(state);
        m_forced.push_back(force);
    }

    // An index out of range gives null.
    RecordingShader* shader(u32 i) const { return i < m_shaders.size() ? m_shaders[i].get() : nullptr; }

    struct Compiled
    {
        std::string vertex;
        std::string fragment;
    };
    std::vector<Compiled> m_compiled;
    std::vector<std::unique_ptr<RecordingShader>> m_shaders;
    std::vector<Shader*> m_destroyed;
    std::vector<RenderState> m_renderStates;
    std::vector<bool> m_forced;
    std::vector<Shader*> m_setShaders;
};

// Defined here because it needs the complete RecordingRenderDevice to reach m_setShaders.
inline void RecordingShader::set()
{
    m_calls.push_back("set");
    m_device.m_setShaders.push_back(this);
}
} // namespace ZORBEL::test
