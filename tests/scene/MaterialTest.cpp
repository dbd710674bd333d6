// Materials on a loaded effect: technique choice, bindings, parameters, the stream form.
#include "engine/resources/ShaderFxResource.h"
#include "engine/resources/TextureResource.h"
#include "engine/resources/Material.h"
#include "graphics/ShaderFx.h"
#include "graphics/ShaderParam.h"
#include "math/Vector4.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZORBEL::test
{
namespace
{
class MaterialTest : public SceneResourceFixture
{
protected:
    // Loads the effect through the fixture's make and asks it for the technique's index. If either
    // the resource or its effect is missing, it returns -2, which no real index can equal, so a
    // failed load shows up in the comparisons rather than matching.
    int techniqueIndex(const char* name)
    {
        ShaderFxResource* resource =
            make("fx:material.fx", ShaderFxResource::_RTTI()->hash).getResource<ShaderFxResource>();
        return resource && resource->getShaderFx() ? resource->getShaderFx()->getTechniqueIndexByName(name)
                                                   : -2;
    }

    // A material as a model file gives it: effect and technique name, bindings, nothing fixed.
    void readFromFile(Material& material, const Material& source)
    {
        // The source is written in full, and every written byte is copied into a fresh stream. The
        // material under test then reads only what the writer produced. An ASSERT inside this void
        // helper returns from the helper alone, so the calling test carries on after a failure.
        MemoryStream out;
        ASSERT_TRUE(source.write(&out));
        MemoryStream in;
        copyPrefix(out, out.size(), in);
        ASSERT_TRUE(material.read(&in));
    }
};

TEST_F(MaterialTest, AMaterialReadFromAFileChoosesItsTechniqueFromItsTextures)
{
    // Without this guard, an effect that failed to load would turn the later comparison into -2
    // against whatever the material reports.
    ASSERT_GE(techniqueIndex("default_alphaBlend"), 0);
    Material source;
    source.setName("skin");
    source.setShader(Uri("fx:material.fx"), "other");
    source.setTexture("u_texture0", Uri("tex:rgba.dds"));
    Material read;
    readFromFile(read, source);
    // A material that came from a stream has no fixed technique, so its textures decide it.
    EXPECT_FALSE(read.isTechniqueFixed());
    // The file names "other", but an RGBA8 texture asks for blending.
    EXPECT_EQ(read.getTechniqueIndex(), techniqueIndex("default_alphaBlend"));
    // The stored name is still the one the file gave, even though the index points at another
    // technique.
    EXPECT_STREQ(read.getTechniqueName().c_str(), "other");

    Material bare;
    bare.setShader(Uri("fx:material.fx"), "other");
    Material readBare;
    readFromFile(readBare, bare);
    // With no bindings at all, the choice falls back to "default".
    EXPECT_EQ(readBare.getTechniqueIndex(), techniqueIndex("default"));
}

TEST_F(MaterialTest, TextureFormatsChooseBlendingTestingOrNeither)
{
    // Each case binds its formats in order: the first to u_texture0 and any later ones to u_other.
    // Each case then expects one technique. The last two rows show that a later binding's format
    // also counts: ETC1_ALPHA after ATC turns testing into blending, and ATC after RGB8 turns the
    // default into testing.
    struct Case
    {
        std::vector<EPixelFormat> formats;
        const char* technique;
    };
    const Case cases[] = {
        {{}, "default"},
        {{PF_RGB8}, "default"},
        {{PF_RGBA8}, "default_alphaBlend"},
        {{PF_RGBA32I}, "default_alphaBlend"},
        {{PF_RGBA4}, "default_alphaBlend"},
        {{PF_DXT5}, "default_alphaBlend"},
        {{PF_PVRTC_2BPP_T}, "default_alphaBlend"},
        {{PF_PVRTC_2BPP_S}, "default"},
        {{PF_ATC_RGBA_EXPLICIT}, "default_alphaTest"},
        {{PF_DXT3}, "default"},
        {{PF_DEPTH16}, "default"},
        {{PF_ATC_RGBA_EXPLICIT, PF_ETC1_ALPHA}, "default_alphaBlend"},
        {{PF_RGB8, PF_ATC_RGBA_EXPLICIT}, "default_alphaTest"},
    };
    for (const Case& c : cases)
    {
        // Labels any failure inside this iteration with the expected technique name.
        SCOPED_TRACE(c.technique);
        // Declared before the material, so the textures are destroyed after it. The material holds
        // only the raw pointers handed to it below.
        std::vector<std::unique_ptr<FormatTexture>> textures;
        Material source;
        source.setShader(Uri("fx:material.fx"), "default");
        Material material;
        // Reading from a stream leaves the technique unfixed, which the explicit choice below
        // relies on.
        readFromFile(material, source);
        for (size_t i = 0; i < c.formats.size(); ++i)
        {
            textures.push_back(std::make_unique<FormatTexture>(c.formats[i]));
            material.setTexture(String(i == 0 ? "u_texture0" : "u_other"), textures.back().get());
        }
        // Binding setters fix the technique; choosing is asked for explicitly here.
        material.resolveResources();
        material.selectTechnique();
        EXPECT_EQ(material.getTechniqueIndex(), techniqueIndex(c.technique));
    }
}

TEST_F(MaterialTest, SetShaderKeepsItsTechniqueAndDerivesTheUniqueId)
{
    Material material;
    // The flags and render group are set before setShader so the test can see which of them
    // survive it.
    material.setShaderFlags(4);
    material.setRenderGroup(3);
    material.setShader(Uri("fx:material.fx"), "default_alphaTest");
    const ResourceHandle handle = make("fx:material.fx", ShaderFxResource::_RTTI()->hash);
    // The unique id is the effect handle's id XORed with the hash of the technique name.
    EXPECT_EQ(material.getUniqueId(), handle.getId() ^ hashstr("default_alphaTest"));
    EXPECT_STREQ(material.getShaderUri().text(), "fx:material.fx");
    material.setTexture("u_texture0", Uri("tex:rgba.dds"));
    // Setting a binding fixes the technique, so the RGBA8 texture does not move it to the blending
    // technique.
    EXPECT_TRUE(material.isTechniqueFixed());
    EXPECT_EQ(material.getTechniqueIndex(), techniqueIndex("default_alphaTest"));
    EXPECT_EQ(material.getShaderFlags(), 4u);
    // The render group set earlier reads back 0 after the shader and binding calls, while the
    // shader flags keep their 4.
    EXPECT_EQ(material.getRenderGroup(), 0u);

    // A technique the effect lacks draws nothing.
    Material missing;
    missing.setShader(Uri("fx:material.fx"), "absent");
    // An unknown technique name leaves the index at -1 but still loads the effect.
    EXPECT_EQ(missing.getTechniqueIndex(), -1);
    EXPECT_NE(missing.getShaderFx(), nullptr);

    // reset keeps name, properties and shader flags and drops the rest.
    material.setName("kept");
    material.setProperties("glossy");
    material.setViewFlags(2);
    // After reset, the view flags go back to all ones, and the unique id, bindings, effect and
    // technique index are cleared.
    material.reset();
    EXPECT_STREQ(material.getName().c_str(), "kept");
    EXPECT_EQ(material.getNameHash(), hashstr("kept"));
    EXPECT_STREQ(material.getProperties().c_str(), "glossy");
    EXPECT_EQ(material.getShaderFlags(), 4u);
    EXPECT_EQ(material.getViewFlags(), 0xFFFFFFFFu);
    EXPECT_EQ(material.getUniqueId(), 0u);
    EXPECT_EQ(material.getResourceCount(), 0u);
    EXPECT_EQ(material.getShaderFx(), nullptr);
    EXPECT_EQ(material.getTechniqueIndex(), -1);
}

TEST_F(MaterialTest, BindingsAreReplacedByNameAndIndexedAccessCheckedAgainstTheCount)
{
    FormatTexture object(PF_RGBA8);
    Material material;
    material.setTexture("u_texture0", Uri("tex:rgba.dds"));
    material.setFlipbook("u_frames", Uri("tex:book.flip"));
    // The same name replaces the existing binding in place. The count stays 2, and the slot
    // changes from a URI texture to an object with no handle.
    material.setTexture("u_texture0", &object);
    ASSERT_EQ(material.getResourceCount(), 2u);
    EXPECT_STREQ(material.getResourceName(0), "u_texture0");
    EXPECT_EQ(material.getResourceType(0), u32(Material::BINDING_TEXTURE_OBJECT));
    EXPECT_FALSE(material.getResourceHandle(0));
    EXPECT_EQ(material.getResource(0)->texture, &object);
    EXPECT_EQ(material.getResourceType(1), u32(Material::BINDING_FLIPBOOK));

    // Indices past the count (2, 7, 99) give an empty name, BINDING_NONE, an empty URI, an empty
    // handle and a null binding instead of failing.
    EXPECT_STREQ(material.getResourceName(2), "");
    EXPECT_EQ(material.getResourceType(7), u32(Material::BINDING_NONE));
    EXPECT_TRUE(material.getResourceUri(2).isEmpty());
    EXPECT_FALSE(material.getResourceHandle(99));
    EXPECT_EQ(material.getResource(2), nullptr);

    // An unknown hash appends an empty binding.
    Material::ResourceBinding* added = material.getResourceBinding(hashstr("u_new"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(material.getResourceCount(), 3u);
    EXPECT_EQ(added->type, u32(Material::BINDING_NONE));
    EXPECT_EQ(added->parameterIndex, -1);
}

TEST_F(MaterialTest, ApplyPublishesParameterValuesAndBindsTextures)
{
    Material material;
    material.setShader(Uri("fx:material.fx"), "default");
    material.setTexture("u_texture0", Uri("tex:rgba.dds"));
    // u_missing names no parameter of the effect, so its binding keeps parameterIndex -1.
    material.setTexture("u_missing", Uri("tex:rgba.dds"));
    const int tint = material.getIndexOfParameter("u_tint");
    ASSERT_GE(tint, 0);
    const Vector4 value(0.25f, 0.5f, 0.75f, 1.0f);
    // Writes into the material's own parameter block. Nothing reaches the effect until
    // applyToShader.
    ASSERT_TRUE(material.getParameters().write(tint, &value, sizeof(value)));
    EXPECT_EQ(material.getResource(1)->parameterIndex, -1);

    material.applyToShader();
    ShaderFx* fx = material.getShaderFx();
    ASSERT_NE(fx, nullptr);
    // The index the material gave for u_tint is used directly on the effect's parameter list, so
    // the two share numbering.
    const ShaderParam* tintParam = fx->getParameters().getParam(u32(tint));
    ASSERT_NE(tintParam, nullptr);
    Vector4 published;
    // The parameter's slot holds the raw Vector4 bytes that applyToShader published.
    std::memcpy(&published, tintParam->slot(), sizeof(published));
    EXPECT_EQ(published.x, 0.25f);
    EXPECT_EQ(published.z, 0.75f);
    const ShaderParam* sampler = fx->getParameters().findParam(hashstr("u_texture0"));
    ASSERT_NE(sampler, nullptr);
    const Texture* bound = nullptr;
    // A sampler's slot holds the bound Texture pointer itself.
    std::memcpy(&bound, sampler->slot(), sizeof(bound));
    // make yields the resource that the binding's URI loaded, so the pointer in the slot must be
    // its texture.
    TextureResource* texture =
        make("tex:rgba.dds", TextureResource::_RTTI()->hash).getResource<TextureResource>();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(bound, texture->getTexture());
}

TEST_F(MaterialTest, StreamRoundTripKeepsTheStoredFieldsAndCutRecordsFail)
{
    Material source;
    source.setName("hull");
    source.setProperties("metal=1");
    source.setShader(Uri("fx:material.fx"), "default_alphaTest");
    source.setViewFlags(0x0Fu);
    source.setRenderGroup(5);
    source.setShaderFlags(4);
    source.setTexture("u_texture0", Uri("tex:rgba.dds"));
    source.setFlipbook("u_frames", Uri("tex:book.flip"));
    MemoryStream out;
    ASSERT_TRUE(source.write(&out));

    Material read;
    MemoryStream in;
    copyPrefix(out, out.size(), in);
    ASSERT_TRUE(read.read(&in));
    EXPECT_STREQ(read.getName().c_str(), "hull");
    EXPECT_EQ(read.getNameHash(), hashstr("hull"));
    EXPECT_STREQ(read.getProperties().c_str(), "metal=1");
    EXPECT_EQ(read.getViewFlags(), 0x0Fu);
    EXPECT_STREQ(read.getShaderUri().text(), "fx:material.fx");
    EXPECT_STREQ(read.getTechniqueName().c_str(), "default_alphaTest");
    // The render group, shader flags and unique id are not part of the stream form, so they read
    // back as 0.
    EXPECT_EQ(read.getRenderGroup(), 0u);
    EXPECT_EQ(read.getShaderFlags(), 0u);
    EXPECT_EQ(read.getUniqueId(), 0u);
    ASSERT_EQ(read.getResourceCount(), 2u);
    EXPECT_STREQ(read.getResourceName(0), "u_texture0");
    EXPECT_EQ(read.getResourceType(0), u32(Material::BINDING_TEXTURE));
    EXPECT_STREQ(read.getResourceUri(0).text(), "tex:rgba.dds");
    EXPECT_EQ(read.getResource(0)->nameHash, hashstr("u_texture0"));
    // A binding read from the stream is not tied to any effect parameter yet.
    EXPECT_EQ(read.getResource(0)->parameterIndex, -1);
    EXPECT_STREQ(read.getResourceName(1), "u_frames");
    EXPECT_EQ(read.getResourceType(1), u32(Material::BINDING_FLIPBOOK));

    // Every shorter record is refused without harm.
    for (u32 length = 0; length < out.size(); ++length)
    {
        Material cut;
        MemoryStream part;
        copyPrefix(out, length, part);
        EXPECT_FALSE(cut.read(&part)) << length;
        EXPECT_LE(cut.getResourceCount(), 2u);
    }
}

TEST_F(MaterialTest, CopiesShareHandlesAndKeepParameterValues)
{
    Material source;
    source.setShader(Uri("fx:material.fx"), "default");
    source.setTexture("u_texture0", Uri("tex:rgba.dds"));
    const int tint = source.getIndexOfParameter("u_tint");
    const Vector4 value(1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(source.getParameters().write(tint, &value, sizeof(value)));
    const u32 shaderRefs = source.getShaderHandle().getReferenceCount();
    // The same subtraction is applied to the copy's count below, so only the difference of one
    // between them matters.
    const u32 textureRefs = source.getResourceHandle(0).getReferenceCount() - 1;
    {
        // Copying takes one more reference on both the shader handle and the texture handle.
        Material copy = source;
        EXPECT_EQ(copy.getShaderHandle().getReferenceCount(), shaderRefs + 1);
        EXPECT_EQ(copy.getResourceHandle(0).getReferenceCount() - 1, textureRefs + 1);
        Vector4 copied;
        // The tint value is found at the effect's offset for that parameter inside the copy's own
        // value buffer.
        std::memcpy(&copied,
                    copy.getParameters().getValues() +
                        source.getShaderFx()->getParameters().getParam(u32(tint))->offset,
                    sizeof(copied));
        EXPECT_EQ(copied.x, 1.0f);
    }
    // Leaving the scope destroys the copy, which gives its shader reference back.
    EXPECT_EQ(source.getShaderHandle().getReferenceCount(), shaderRefs);
}
} // namespace
} // namespace ZORBEL::test
