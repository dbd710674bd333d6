#pragma once

#include "core/TArray.h"
#include "core/TFixedArray.h"
#include "core/Types.h"
#include "graphics/SemanticTable.h"
#include "graphics/ShaderParamBlock.h"
#include "graphics/Technique.h"

namespace ZORBEL
{
class RenderDevice;
class Shader;
class Texture;
class VertexData;
struct Matrix4;

// A compiled effect: its techniques with their programs, the one parameter block all of them
// share, and the semantic bindings through which the engine feeds matrices, vertex streams,
// textures and the skinning palette to the variables the shader author chose.
class ShaderFx
{
public:
    // Parameters one semantic can feed.
    static constexpr u32 MAX_SEMANTIC_BINDINGS = 8;

    explicit ShaderFx(RenderDevice* device);
    ~ShaderFx();
    ShaderFx(const ShaderFx&) = delete;
    ShaderFx& operator=(const ShaderFx&) = delete;

    // Destroys every program through the device and empties the technique list.
    void release();

    // Appends a copy of a compiled technique; the effect now owns its programs.
    void addTechnique(const Technique& technique);
    u32 getTechniqueCount() const { return m_techniques.count(); }
    // Null for an index out of range.
    Technique* getTechnique(int index);
    // The first technique of that exact name (case matters); -1 when none.
    int getTechniqueIndexByName(const char* name) const;

    // The program of exactly these combination flags; null when the technique has none, with an
    // error line the first time each technique and flags are asked for.
    Shader* getShader(int technique, u32 flags);
    // Makes the technique's program current with its buffers, textures, parameters and render
    // state. False when there is no program for the flags.
    bool set(int technique, u32 flags);

    // Each writes the matrix into the parameters bound to its semantic, and its inverse into
    // those bound to the inverse semantic (computed only when something is bound there).
    void setWorldMatrix(const Matrix4& m);
    void setViewMatrix(const Matrix4& m);
    void setProjMatrix(const Matrix4& m);
    void setWorldViewMatrix(const Matrix4& m);
    void setWorldViewProjMatrix(const Matrix4& m);
    void setNormalMatrix(const Matrix4& m);
    // Binds each present attribute stream to the parameters of its semantic.
    void setVertexData(const VertexData& data);
    // Units 0 to 15; others are ignored.
    void setTexture(u32 unit, const Texture* texture);
    // Unbinds 2D and external samplers; cube-map and array samplers keep their textures.
    void clearTextures();
    void setBlendPalette(const Matrix4* palette, u32 count);

    // Binds the parameter named name to semantic id. False when the effect has no such
    // parameter; a semantic that already feeds eight parameters is left as it is.
    bool linkSemantic(u32 id, const char* name);
    void clearSemantics();
    // The parameter indices bound to a semantic; null for an id outside the table.
    const TFixedArray<int, MAX_SEMANTIC_BINDINGS>* getSemanticBindings(u32 id) const;

    ShaderParamBlock& getParameters() { return m_parameters; }
    const ShaderParamBlock& getParameters() const { return m_parameters; }
    RenderDevice* getDevice() const { return m_device; }

private:
    void setMatrixPair(u32 semantic, u32 inverseSemantic, const Matrix4& m);

    template <typename F> void forEachBound(u32 semantic, F&& f)
    {
        const TFixedArray<int, MAX_SEMANTIC_BINDINGS>& bindings = m_semantics[semantic];
        for (u32 i = 0; i < bindings.count(); ++i)
        {
            if (ShaderParam* param = m_parameters.getParam(static_cast<u32>(bindings[i])))
                f(param);
        }
    }

    TArray<Technique> m_techniques;
    RenderDevice* m_device; // not owned: the device that made the programs
    ShaderParamBlock m_parameters;
    TFixedArray<int, MAX_SEMANTIC_BINDINGS> m_semantics[SEMANTIC_COUNT];
    // (technique << 32 | flags) of every failed lookup already logged.
    TArray<u64> m_reportedLookups;
};
} // namespace ZORBEL
