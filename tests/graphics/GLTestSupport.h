/*
 * Gives GL tests a shared device and a way to check pixels. GLTest builds its State on the first
 * call to device(): a headless EGL context, then a 64 x 64 RGBA8 frame buffer recorded as
 * RenderDevice::m_defaultFrameBuffer, then the render device. All of it is torn down when the
 * program exits. TextureReader reads a texture back: draw() takes a cached program, draws into a
 * temporary frame buffer the size of the request, reads it with readPixels() and rebinds that
 * recorded default frame buffer. near() turns channel comparisons into gtest assertions, and
 * appendU32/appendU16 build little-endian byte streams for texture data.
 */
#pragma once

// One headless OpenGL ES context and render device per test program, made on first use, and a
// small reader that draws a texture into an RGBA8 frame buffer with a shader of its own and reads
// the pixels back. It uses the API directly so that it does not lean on the code under test.

#include "graphics/RenderDevice.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/GLHeaders.h"
#include "graphics/gl/RenderDeviceGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL::test
{
// Channels are ints, not bytes, so that readCubeFace() can return -1 and so that the differences
// taken in near() cannot wrap. readPixels() fills them with 0..255.
struct Rgba
{
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Every channel must be within the tolerance, with the bound included. For example, expected r 128
// with tolerance 2 accepts 126 to 130 and fails on 131. The failure message carries both colours.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "read " << actual << ", expected " << expected << " (+-" << tolerance << ")";
}

// The program's context and device. Both live until the program exits.
class GLTest
{
public:
    // Null when no EGL display can be opened: GL suites then skip.
    static RenderDeviceGL* device() { return state().device; }

private:
    // Built once, when state() is first called. A failed context leaves every member at its zero
    // value.
    struct State
    {
        std::unique_ptr<HeadlessEGL> context;
        RenderDeviceGL* device = nullptr;
        GLuint frameBuffer = 0;
        GLuint colour = 0;

        State()
        {
            context = HeadlessEGL::create();
            // With no context, device stays null, and ZORBEL_REQUIRE_GL then skips the suite.
            if (!context)
                return;
            // A surfaceless context has no window: a frame buffer of ours stands in for the host
            // view's, bound and handed over as a host does before the device is made.
            glGenRenderbuffers(1, &colour);
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glGenFramebuffers(1, &frameBuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            // The id that is actually bound is queried back and stored as the default. The device
            // and TextureReader::draw() both rebind that id afterwards.
            GLint bound = 0;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
            RenderDevice::m_defaultFrameBuffer = u32(bound);
            device = static_cast<RenderDeviceGL*>(RenderDevice::create());
        }
        ~State()
        {
            // Cleanup runs only when a device was made. The context is made current first so the
            // deletes and onShutdown() act on this context.
            if (device)
            {
                context->makeCurrent();
                glDeleteFramebuffers(1, &frameBuffer);
                glDeleteRenderbuffers(1, &colour);
                device->onShutdown();
                delete device;
            }
        }
    };

    // A function-local static is built on first use and destroyed at program exit. That is why the
    // device and context live until the program ends.
    static State& state()
    {
        static State s_state;
        return s_state;
    }
};

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the enclosing
// function, so the macro must sit in the test body itself.
#define ZORBEL_REQUIRE_GL()                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        if (!::ZORBEL::test::GLTest::device())                                                               \
            GTEST_SKIP() << "no EGL display with OpenGL ES 3 on this machine";                               \
    } while (0)

// How a texture is sampled by the reader.
enum class Sampler
{
    Float,    // normalised, float and depth textures: the value as 0..255
    Unsigned, // integer textures: the integer itself as the byte
    // Signed integer textures, handled like Unsigned but through an isampler.
    Signed,
};

// Draws one level (and face or layer) of a texture into an RGBA8 frame buffer of the level's size
// and reads every pixel back, rows bottom first.
class TextureReader
{
public:
    TextureReader() = default;
    ~TextureReader()
    {
        // Slots still zero were never built, or failed to link, and need no delete.
        for (GLuint program : m_programs)
        {
            if (program)
                glDeleteProgram(program);
        }
    }
    TextureReader(const TextureReader&) = delete;
    TextureReader& operator=(const TextureReader&) = delete;

    // Reads one mip level. width and height must be that level's size, since the output is one
    // pixel per texel.
    std::vector<Rgba> read2D(GLuint texture, u32 width, u32 height, int level = 0,
                             Sampler sampler = Sampler::Float)
    {
        return draw(GL_TEXTURE_2D, texture, width, height, level, 0, sampler);
    }
    // Always reads mip level 0 of the given layer.
    std::vector<Rgba> readLayer(GLuint texture, u32 width, u32 height, int layer,
                                Sampler sampler = Sampler::Float)
    {
        return draw(GL_TEXTURE_2D_ARRAY, texture, width, height, 0, layer, sampler);
    }
    // The colour at the centre of a cube face (0 to 5: +X, -X, +Y, -Y, +Z, -Z).
    Rgba readCubeFace(GLuint texture, int face)
    {
        // The output is 1 x 1. The cube program ignores the pixel position and samples along the
        // face's axis. An empty result, from a failed program, gives -1 in every channel, which no
        // 0..255 expectation can match in near().
        const std::vector<Rgba> pixels = draw(GL_TEXTURE_CUBE_MAP, texture, 1, 1, 0, face, Sampler::Float);
        return pixels.empty() ? Rgba{-1, -1, -1, -1} : pixels[0];
    }

    // Reads the frame buffer bound now (rows bottom first).
    static std::vector<Rgba> readPixels(u32 width, u32 height)
    {
        // The bytes come back as R, G, B, A per pixel, row after row from the bottom. The loop
        // splits them into Rgba values.
        std::vector<u8> bytes(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<Rgba> pixels(size_t(width) * height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

private:
    GLuint program(GLenum target, Sampler sampler)
    {
        // Slot is target * 3 + sampler. For example, a 2D array with Unsigned gives 1 * 3 + 1 = 4,
        // and a cube with Float gives 2 * 3 + 0 = 6. Any target other than 2D or 2D array takes
        // the cube row.
        const int index = (target == GL_TEXTURE_2D         ? 0
                           : target == GL_TEXTURE_2D_ARRAY ? 1
                                                           : 2) *
                              3 +
                          int(sampler);
        if (m_programs[index])
            return m_programs[index];
        // There are no attributes. gl_VertexID 0..3 gives the corners (-1,-1), (1,-1), (-1,1) and
        // (1,1), a strip that covers the whole viewport.
        static const char* vertex =
            "#version 300 es\n"
            "void main() {\n"
            "  vec2 p = vec2(float((gl_VertexID & 1) * 2 - 1), float((gl_VertexID & 2) - 1));\n"
            "  gl_Position = vec4(p, 0.0, 1.0);\n"
            "}\n";
        // The u and i prefixes pick usampler or isampler. Integer results are divided by 255, so
        // that writing them to RGBA8 gives the integer back: texel 200 becomes 200/255, which is
        // stored as 200. Values outside 0..255 clamp.
        const char* prefix = sampler == Sampler::Unsigned ? "u" : sampler == Sampler::Signed ? "i" : "";
        const char* scale = sampler == Sampler::Float ? "" : " / 255.0";
        std::string fragment = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
        fragment += "uniform int u_level;\nuniform int u_slice;\nout vec4 o_color;\n";
        // gl_FragCoord.xy is a pixel centre such as (3.5, 0.5). ivec2 truncates it to (3, 0), so
        // each output pixel fetches its own texel of the level.
        if (target == GL_TEXTURE_2D)
            fragment +=
                std::string("uniform highp ") + prefix + "sampler2D u_texture;\n" +
                "void main() { o_color = vec4(texelFetch(u_texture, ivec2(gl_FragCoord.xy), u_level))" +
                scale + "; }\n";
        else if (target == GL_TEXTURE_2D_ARRAY)
            fragment +=
                std::string("uniform highp ") + prefix + "sampler2DArray u_texture;\n" +
                "void main() { o_color = vec4(texelFetch(u_texture, ivec3(ivec2(gl_FragCoord.xy), u_slice), "
                "u_level))" +
                scale + "; }\n";
        else
            fragment += "uniform highp samplerCube u_texture;\n"
                        "const vec3 c_axes[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0),\n"
                        "                                vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));\n"
                        "void main() { o_color = texture(u_texture, c_axes[u_slice]); }\n";
        // A failed link stores 0. The next request for this slot then builds it again and reports
        // the failure again.
        m_programs[index] = link(vertex, fragment.c_str());
        return m_programs[index];
    }

    // The shader is returned even when compiling fails. The failure is non-fatal, and link() then
    // fails too.
    static GLuint compile(GLenum kind, const char* source)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            // The log is cut to 1023 characters plus the terminator.
            char log[1024] = {};
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            ADD_FAILURE() << "test shader does not compile: " << log << "\n" << source;
        }
        return shader;
    }

    static GLuint link(const char* vertex, const char* fragment)
    {
        GLuint program = glCreateProgram();
        GLuint vs = compile(GL_VERTEX_SHADER, vertex);
        GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // The shaders are deleted right after linking. While attached they are only flagged, and
        // they are freed with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            ADD_FAILURE() << "test program does not link";
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    std::vector<Rgba> draw(GLenum target, GLuint texture, u32 width, u32 height, int level, int slice,
                           Sampler sampler)
    {
        // With no program, nothing is drawn and the result is empty. Callers then see no pixels.
        const GLuint prog = program(target, sampler);
        if (!prog)
            return {};
        GLuint colour = 0;
        GLuint frameBuffer = 0;
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        // Non-fatal: the draw and read still go ahead, so the test sees the pixels as well as the
        // failure.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

        // Nearest filtering makes every format complete (depth and integer textures are not
        // filterable) and reads exact texels.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, texture);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Levels 0 to level must exist for the texture to be complete. These parameters are not
        // restored, so the texture keeps them after the read.
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, level);
        glUseProgram(prog);
        glUniform1i(glGetUniformLocation(prog, "u_texture"), 0);
        // Programs that do not use a uniform get location -1 for it, for example u_level in the
        // cube shader. GL ignores glUniform1i at -1.
        glUniform1i(glGetUniformLocation(prog, "u_level"), level);
        glUniform1i(glGetUniformLocation(prog, "u_slice"), slice);
        // Blend, depth and scissor state may have been left enabled by the engine. Disabling them
        // makes every pixel take exactly the fetched value.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        GLuint vertexArray = 0;
        // A vertex array of its own, with no attributes, keeps the draw clear of whatever array
        // the engine left bound.
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vertexArray);

        std::vector<Rgba> pixels = readPixels(width, height);
        glUseProgram(0);
        glBindTexture(target, 0);
        // Hands the frame buffer back to the id GLTest recorded, so the engine's next draw goes
        // where it expects.
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteRenderbuffers(1, &colour);
        // Reports any error still flagged, including ones left by earlier engine calls.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels;
    }

    // Three targets by three samplers. Zero means the slot is not built.
    GLuint m_programs[9] = {};
};

// Little-endian: 0x11223344 is appended as 44 33 22 11.
inline void appendU32(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// Little-endian: 0x1234 is appended as 34 12.
inline void appendU16(std::vector<u8>& out, u16 value)
{
    out.push_back(u8(value));
    out.push_back(u8(value >> 8));
}
} // namespace ZORBEL::test
