/*
 * Drives one linked GL program. linkTechnique reflects the program's active attributes and
 * uniforms into a parameter block and sorts the uniforms into value bindings and sampler bindings.
 * It also lays out a byte shadow of the uniform values last sent. Before a draw, syncParameters,
 * syncBuffers and syncTextures each send only what changed. They check the parameters' change
 * counters, the shadow, and the device's GLStateCache, whose epoch marks when recorded GL state
 * stops being trusted. The glUniform calls act on the current program, so set must come before
 * syncParameters and syncTextures. Every sync returns at once until linkTechnique has been given a
 * block.
 */
#include "graphics/gl/ShaderGL.h"

#include "core/Log.h"
#include "core/String.h"
#include "graphics/BufferObject.h"
#include "graphics/RenderDevice.h"
#include "graphics/SamplerState.h"
#include "graphics/ShaderParamBlock.h"
#include "graphics/Technique.h"
#include "graphics/gl/GLStateCache.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "graphics/gl/Texture2DArrayGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
// Float-based parameter types give GL_FLOAT for vertex attribute pointers, and every other type,
// bools included, gives GL_INT.
GLenum componentType(u32 paramType)
{
    return ShaderParam::getTypeInfo(paramType).baseType == SPB_FLOAT ? GL_FLOAT : GL_INT;
}

// The parameter slot holds a raw Texture pointer. memcpy reads it out of byte storage without
// relying on the slot's alignment. A slot that is not there gives null.
const Texture* boundTexture(const ShaderParam& param)
{
    const u8* slot = param.slot();
    if (!slot)
        return nullptr;
    const Texture* texture = nullptr;
    std::memcpy(&texture, slot, sizeof(texture));
    return texture;
}

// Entry i goes with values[i], so this order must match the GLSamplerCache index constants
// MIN_FILTER to WRAP_R.
const GLenum SAMPLER_PARAMETERS[GLSamplerCache::PARAMETER_COUNT] = {
    GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};

// The value of each sampler parameter in SAMPLER_PARAMETERS order; 0 for one left as it is.
void samplerValues(const SamplerState& state, u32 mipCount, i32 (&values)[GLSamplerCache::PARAMETER_COUNT])
{
    // With a single level the min filter must not be a mipmap mode, because GL treats a texture
    // with a mipmap filter and an incomplete chain as incomplete. Example: filterModeMin set,
    // filterModeMip clear and 4 levels give GL_LINEAR_MIPMAP_NEAREST.
    if (mipCount == 1)
        values[GLSamplerCache::MIN_FILTER] = state.filterModeMin ? GL_LINEAR : GL_NEAREST;
    else if (state.filterModeMin)
        values[GLSamplerCache::MIN_FILTER] =
            state.filterModeMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        values[GLSamplerCache::MIN_FILTER] =
            state.filterModeMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    values[GLSamplerCache::MAG_FILTER] = state.filterModeMag ? GL_LINEAR : GL_NEAREST;

    // WRAP_S + i relies on WRAP_S, WRAP_T and WRAP_R being consecutive indices.
    const u32 modes[3] = {state.addressModeS, state.addressModeT, state.addressModeR};
    for (u32 i = 0; i < 3; ++i)
    {
        // "clamptoborder" has no OpenGL ES 3.0 equivalent and leaves the wrap mode as it is.
        i32& value = values[GLSamplerCache::WRAP_S + i];
        switch (modes[i])
        {
        case SAMPLER_ADDRESS_WRAP:
            value = GL_REPEAT;
            break;
        case SAMPLER_ADDRESS_CLAMP:
            value = GL_CLAMP_TO_EDGE;
            break;
        case SAMPLER_ADDRESS_MIRROR:
            value = GL_MIRRORED_REPEAT;
            break;
        // 0 means no value; setSamplerState skips it and samplerHolds does not check it.
        default:
            value = 0;
            break;
        }
    }
}

// True only when the texture's cache belongs to this epoch and every non-zero wanted value equals
// the recorded one. After an epoch change, equal values still return false, so they are sent
// again.
bool samplerHolds(const GLSamplerCache& cache, u32 epoch,
                  const i32 (&values)[GLSamplerCache::PARAMETER_COUNT])
{
    if (cache.epoch != epoch)
        return false;
    for (u32 i = 0; i < GLSamplerCache::PARAMETER_COUNT; ++i)
    {
        if (values[i] && cache.values[i] != values[i])
            return false;
    }
    return true;
}

// linkTechnique refuses units at or above MAX_SAMPLERS, and syncBuffers walks only locations below
// MAX_ATTRIBUTE_LOCATIONS. These checks keep every index into the cache arrays in range.
static_assert(GLStateCache::MAX_UNITS >= Technique::MAX_SAMPLERS, "every sampler unit has a cache entry");
static_assert(GLStateCache::MAX_ATTRIBUTES >= ShaderGL::MAX_ATTRIBUTE_LOCATIONS,
              "every attribute location has a cache entry");
} // namespace

ShaderGL::ShaderGL(u32 program, RenderDeviceGL* device) : m_program(program), m_device(device) {}

GLStateCache* ShaderGL::stateCache() const
{
    // With no device there is no cache, and each sync then sends every call.
    return m_device ? m_device->stateCache() : nullptr;
}

// Types that have no mapping give 0. The sync switches send nothing for a parameter of type 0.
u32 ShaderGL::paramTypeOf(GLenum type)
{
    switch (type)
    {
    case GL_INT:
        return SPT_INT;
    case GL_INT_VEC2:
        return SPT_INT2;
    case GL_INT_VEC3:
        return SPT_INT3;
    case GL_INT_VEC4:
        return SPT_INT4;
    case GL_FLOAT:
        return SPT_FLOAT;
    case GL_FLOAT_VEC2:
        return SPT_FLOAT2;
    case GL_FLOAT_VEC3:
        return SPT_FLOAT3;
    case GL_FLOAT_VEC4:
        return SPT_FLOAT4;
    case GL_FLOAT_MAT2:
        return SPT_MATRIX2;
    case GL_FLOAT_MAT3:
        return SPT_MATRIX3;
    case GL_FLOAT_MAT4:
        return SPT_MATRIX4;
    case GL_BOOL:
        return SPT_BOOL;
    case GL_BOOL_VEC2:
        return SPT_BOOL2;
    case GL_BOOL_VEC3:
        return SPT_BOOL3;
    case GL_BOOL_VEC4:
        return SPT_BOOL4;
    case GL_SAMPLER_2D:
        return SPT_SAMPLER_2D;
    case GL_SAMPLER_CUBE:
        return SPT_SAMPLER_CUBE;
    case GL_SAMPLER_EXTERNAL_OES:
        return SPT_SAMPLER_EXTERNAL;
    case GL_SAMPLER_2D_ARRAY:
        return SPT_SAMPLER_2D_ARRAY;
    default:
        return 0;
    }
}

// The glUseProgram call is skipped only when the cache both knows the current program and records
// this one.
void ShaderGL::set()
{
    GLStateCache* cache = stateCache();
    if (cache && cache->programKnown && cache->program == m_program)
        return;
    glUseProgram(m_program);
    if (cache)
    {
        cache->program = m_program;
        cache->programKnown = true;
    }
}

// Bindings are cleared first, so relinking with a null block leaves no bindings and every sync
// returns early.
void ShaderGL::linkTechnique(ShaderParamBlock* block, Technique* technique)
{
    m_block = block;
    m_attributes.clear();
    m_uniforms.clear();
    m_textures.clear();
    if (!block)
        return;
    set();
    GLint uniformCount = 0;
    GLint attributeCount = 0;
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &uniformCount);
    glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &attributeCount);
    // Counts are clamped at 0 so a failed query does not turn into a huge reservation.
    m_attributes.reserve(u32(attributeCount > 0 ? attributeCount : 0), false);
    m_uniforms.reserve(u32(uniformCount > 0 ? uniformCount : 0), false);

    // One byte past MAX_NAME_LENGTH is left for the terminator; sizeof(name), which is 257, is
    // passed as the buffer size.
    char name[MAX_NAME_LENGTH + 1];
    for (GLint i = 0; i < attributeCount; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(m_program, GLuint(i), GLsizei(sizeof(name)), &length, &size, &type, name);
        // Terminates at the returned length, clamped to the last byte. A length of 300 would write
        // the terminator at name[256].
        name[length < GLsizei(sizeof(name)) ? length : GLsizei(sizeof(name)) - 1] = '\0';
        // GL reports the array size of the attribute; anything below 1 counts as a single element.
        const u32 index = block->addParam(hashstr(name), paramTypeOf(type), true, u32(size > 0 ? size : 1));
        // A location of -1 from glGetAttribLocation is kept but ignored by syncBuffers. The change
        // count starts at 0.
        m_attributes.pushBack(ParamBinding{index, glGetAttribLocation(m_program, name), 0});
    }

    for (GLint i = 0; i < uniformCount; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_program, GLuint(i), GLsizei(sizeof(name)), &length, &size, &type, name);
        if (length < 0)
            length = 0;
        if (length >= GLsizei(sizeof(name)))
            length = GLsizei(sizeof(name)) - 1;
        name[length] = '\0';
        // Drivers name arrays after their first element ("u_lightPosition[0]"); the effect knows
        // them by the bare name.
        if (length >= 4 && name[length - 1] == ']')
        {
            // The shortest such name is four characters, as in "a[0]". The last '[' is cut, so
            // "u_m[0]" becomes "u_m" and the hash matches the effect's name.
            if (char* bracket = std::strrchr(name, '['))
                *bracket = '\0';
        }
        const u32 paramType = paramTypeOf(type);
        const u32 index = block->addParam(hashstr(name), paramType, false, u32(size > 0 ? size : 1));
        const GLint location = glGetUniformLocation(m_program, name);
        if (type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE ||
            type == GL_SAMPLER_2D_ARRAY)
        {
            // By default a sampler's unit is its position among the samplers kept so far, so the
            // third gets unit 2. The technique's textureUnits table, looked up by the name's hash,
            // can replace that unit.
            u32 unit = m_textures.count();
            if (technique)
                technique->textureUnits.find(hashstr(name), &unit);
            // The technique has sampler states for these units only; a unit beyond them would
            // read past the states and bind a unit the device may not have.
            if (unit >= Technique::MAX_SAMPLERS)
            {
                // The parameter stays in the block but gets no binding, so it is never bound.
                Log::error("Sampler \"%s\" asks for texture unit %u; units 0 to %u are available.", name,
                           unit, Technique::MAX_SAMPLERS - 1);
                continue;
            }
            m_textures.pushBack(TextureBinding{index, location, 0, unit});
        }
        else
        {
            m_uniforms.pushBack(ParamBinding{index, location, 0});
        }
    }

    // Room for every uniform's last sent bytes, laid out once; without it each value is sent.
    u32 total = 0;
    // Offsets are laid out back to back. If the first uniform takes 16 bytes and the second 128,
    // they start at 0 and 16, and total becomes 144.
    for (ParamBinding& binding : m_uniforms)
    {
        const ShaderParam* param = block->getParam(binding.index);
        binding.uploadedOffset = total;
        binding.uploadedBytes = param ? param->elementBytes() * param->count : 0;
        total += binding.uploadedBytes;
    }
    m_uploaded.clear();
    m_uploaded.reserve(total, false);
    m_uploaded.setCount(total);
    // If the array could not grow to total, every uploadedBytes is zeroed. syncParameters then
    // never uses the shadow and sends each changed value.
    if (m_uploaded.count() != total)
    {
        for (ParamBinding& binding : m_uniforms)
            binding.uploadedBytes = 0;
    }
}

void ShaderGL::syncParameters()
{
    if (!m_block)
        return;
    // What the program holds is trusted only within the cache's epoch, as the sampler units are.
    GLStateCache* cache = stateCache();
    // A new epoch marks every shadow as unsent. A parameter whose counter moves after that is sent
    // even when its bytes equal the shadow.
    if (cache && cache->epoch != m_uploadedEpoch)
    {
        m_uploadedEpoch = cache->epoch;
        for (ParamBinding& binding : m_uniforms)
            binding.uploaded = false;
    }
    for (ParamBinding& binding : m_uniforms)
    {
        const ShaderParam* param = m_block->getParam(binding.index);
        // Nothing is read or sent while the parameter's change counter equals the one last seen
        // for this binding.
        if (!param || param->changeCount == binding.changeCount)
            continue;
        binding.changeCount = param->changeCount;
        const u8* data = param->slot();
        if (!data)
            continue;
        const u32 bytes = param->elementBytes() * param->count;
        // The shadow is used only with a cache, and only when the size equals what was laid out at
        // link time. A zero size or a different one (a failed layout or a changed count) is sent
        // without being recorded.
        u8* uploaded = cache && bytes != 0 && bytes == binding.uploadedBytes
                           ? m_uploaded.data() + binding.uploadedOffset
                           : nullptr;
        if (uploaded)
        {
            // The first upload, with uploaded still false, always sends. After that, identical
            // bytes are skipped.
            if (binding.uploaded && std::memcmp(uploaded, data, bytes) == 0)
                continue;
            std::memcpy(uploaded, data, bytes);
            binding.uploaded = true;
        }
        const GLint location = binding.location;
        const GLsizei count = GLsizei(param->count);
        // The slot is read as GLint for int and bool types, so the block must store bools as
        // 32-bit integers.
        const auto* ints = reinterpret_cast<const GLint*>(data);
        const auto* floats = reinterpret_cast<const GLfloat*>(data);
        switch (param->type)
        {
        case SPT_INT:
        case SPT_BOOL:
            glUniform1iv(location, count, ints);
            break;
        case SPT_INT2:
        case SPT_BOOL2:
            glUniform2iv(location, count, ints);
            break;
        case SPT_INT3:
        case SPT_BOOL3:
            glUniform3iv(location, count, ints);
            break;
        case SPT_INT4:
        case SPT_BOOL4:
            glUniform4iv(location, count, ints);
            break;
        case SPT_FLOAT:
            glUniform1fv(location, count, floats);
            break;
        case SPT_FLOAT2:
            glUniform2fv(location, count, floats);
            break;
        case SPT_FLOAT3:
            glUniform3fv(location, count, floats);
            break;
        case SPT_FLOAT4:
            glUniform4fv(location, count, floats);
            break;
        case SPT_MATRIX2:
            // No transpose is asked for, so matrices must already be stored column-major.
            glUniformMatrix2fv(location, count, GL_FALSE, floats);
            break;
        case SPT_MATRIX3:
            glUniformMatrix3fv(location, count, GL_FALSE, floats);
            break;
        case SPT_MATRIX4:
            glUniformMatrix4fv(location, count, GL_FALSE, floats);
            break;
        default:
            break;
        }
    }
}

// Builds a table from location to attribute binding, then walks every location below the limit.
// Locations the program does not feed are disabled as well.
void ShaderGL::syncBuffers()
{
    if (!m_block)
        return;
    // Locations outside the range, including -1 for a name GL did not find, are dropped.
    const ParamBinding* atLocation[MAX_ATTRIBUTE_LOCATIONS] = {};
    for (const ParamBinding& binding : m_attributes)
    {
        if (binding.location >= 0 && u32(binding.location) < MAX_ATTRIBUTE_LOCATIONS)
            atLocation[binding.location] = &binding;
    }
    GLStateCache* cache = stateCache();
    GLuint lastBuffer = 0;
    bool bound = false;
    for (u32 location = 0; location < MAX_ATTRIBUTE_LOCATIONS; ++location)
    {
        const ShaderParam* param =
            atLocation[location] ? m_block->getParam(atLocation[location]->index) : nullptr;
        BufferOffset stream;
        if (param && param->slot())
            std::memcpy(&stream, param->slot(), sizeof(stream));
        // One bit per location; 10 locations fit in the u32 masks.
        const u32 bit = 1u << location;
        // enabled is false whenever the cache does not know the location, so an unknown state
        // always gets the enable or disable call.
        const bool known = cache && (cache->attributeKnown & bit);
        const bool enabled = known && (cache->attributeEnabled & bit);
        if (!stream.buffer)
        {
            // The disable is skipped only when the cache knows the array is already disabled.
            if (known && !enabled)
                continue;
            glDisableVertexAttribArray(location);
            if (cache)
            {
                cache->attributeKnown |= bit;
                cache->attributeEnabled &= ~bit;
            }
            continue;
        }
        if (!enabled)
        {
            glEnableVertexAttribArray(location);
            if (cache)
            {
                cache->attributeKnown |= bit;
                cache->attributeEnabled |= bit;
            }
        }
        // Stride 0 means tightly packed components, and the values are not normalized.
        const GLuint buffer = stream.buffer->id();
        const ShaderParamTypeInfo& info = ShaderParam::getTypeInfo(param->type);
        const GLint components = GLint(info.components);
        const GLenum type = componentType(param->type);
        // With an array buffer bound, GL takes the pointer argument as a byte offset into that
        // buffer.
        const uintptr_t offset = uintptr_t(stream.offset);
        if (cache)
        {
            GLStateCache::AttributePointer& pointer = cache->pointers[location];
            // An identical recorded pointer skips both the buffer bind and the pointer call.
            if (pointer.known && pointer.buffer == buffer && pointer.components == components &&
                pointer.type == type && pointer.offset == offset)
                continue;
            // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at call time, so
            // the bind must come first.
            if (!cache->arrayBufferKnown || cache->arrayBuffer != buffer)
            {
                glBindBuffer(GL_ARRAY_BUFFER, buffer);
                cache->arrayBuffer = buffer;
                cache->arrayBufferKnown = true;
            }
            glVertexAttribPointer(location, components, type, GL_FALSE, 0,
                                  reinterpret_cast<const void*>(offset));
            pointer = GLStateCache::AttributePointer{buffer, components, type, offset, true};
            continue;
        }
        // Without a cache, a bind happens only when the buffer differs from the previous
        // location's within this call. Positions and normals in the same buffer cost one bind.
        if (!bound || buffer != lastBuffer)
        {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            lastBuffer = buffer;
            bound = true;
        }
        glVertexAttribPointer(location, components, type, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
    }
}

void ShaderGL::syncTextures(const SamplerState* states)
{
    if (!m_block)
        return;
    if (GLStateCache* cache = stateCache())
    {
        syncTexturesCached(*cache, states);
        return;
    }
    for (const TextureBinding& binding : m_textures)
    {
        const ShaderParam* param = m_block->getParam(binding.index);
        if (!param)
            continue;
        // states is indexed by unit, and link keeps units below MAX_SAMPLERS, so a non-null array
        // needs MAX_SAMPLERS entries.
        const SamplerState& state = states ? states[binding.unit] : SamplerState::DEFAULT;
        const Texture* texture = boundTexture(*param);
        switch (param->type)
        {
        case SPT_SAMPLER_2D:
        {
            // A missing 2D texture falls back to the device's default texture. A wrong type skips
            // the whole binding, including the unit uniform.
            if (!texture)
                texture = RenderDevice::m_defaultTexture;
            if (!texture || texture->getType() != TT_2D)
                break;
            glUniform1i(binding.location, GLint(binding.unit));
            glActiveTexture(GL_TEXTURE0 + binding.unit);
            // Binding must precede setSamplerState, because glTexParameteri acts on the texture
            // bound to the active unit.
            glBindTexture(GL_TEXTURE_2D, static_cast<const Texture2DGL*>(texture)->id());
            setSamplerState(GL_TEXTURE_2D, state, texture->getMipCount());
            break;
        }
        case SPT_SAMPLER_CUBE:
        {
            glUniform1i(binding.location, GLint(binding.unit));
            glActiveTexture(GL_TEXTURE0 + binding.unit);
            if (!texture || texture->getType() != TT_CUBEMAP)
            {
                // A missing or mistyped cube map unbinds the unit's cube target, so sampling does
                // not read whatever texture was bound there before.
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
                break;
            }
            glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<const TextureCubeMapGL*>(texture)->id());
            setSamplerState(GL_TEXTURE_CUBE_MAP, state, texture->getMipCount());
            break;
        }
        case SPT_SAMPLER_2D_ARRAY:
        {
            glUniform1i(binding.location, GLint(binding.unit));
            glActiveTexture(GL_TEXTURE0 + binding.unit);
            if (!texture || texture->getType() != TT_2D_ARRAY)
            {
                glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
                break;
            }
            glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<const Texture2DArrayGL*>(texture)->id());
            setSamplerState(GL_TEXTURE_2D_ARRAY, state, texture->getMipCount());
            break;
        }
        default:
            break;
        }
    }
}

// For each binding this resolves the target, the texture name and that texture's sampler cache. It
// then sends the unit uniform once per epoch, binds only when the cache records a different name,
// and sets sampler parameters only when the texture's cache lacks them.
void ShaderGL::syncTexturesCached(GLStateCache& cache, const SamplerState* states)
{
    const u32 epoch = cache.epoch;
    for (TextureBinding& binding : m_textures)
    {
        const ShaderParam* param = m_block->getParam(binding.index);
        if (!param)
            continue;
        const Texture* texture = boundTexture(*param);
        // targetIndex picks the unit's recorded name and its known bit: 0 for 2D, 1 for cube, 2
        // for 2D array.
        GLenum target = 0;
        u32 targetIndex = 0;
        u32 name = 0;
        GLSamplerCache* sampler = nullptr;
        switch (param->type)
        {
        case SPT_SAMPLER_2D:
            if (!texture)
                texture = RenderDevice::m_defaultTexture;
            if (!texture || texture->getType() != TT_2D)
                continue;
            target = GL_TEXTURE_2D;
            name = static_cast<const Texture2DGL*>(texture)->id();
            sampler = &static_cast<const Texture2DGL*>(texture)->samplerCache();
            break;
        case SPT_SAMPLER_CUBE:
            target = GL_TEXTURE_CUBE_MAP;
            targetIndex = 1;
            // A missing or mistyped cube map leaves name 0 and no sampler, so 0 is bound and no
            // parameters are set.
            if (texture && texture->getType() == TT_CUBEMAP)
            {
                name = static_cast<const TextureCubeMapGL*>(texture)->id();
                sampler = &static_cast<const TextureCubeMapGL*>(texture)->samplerCache();
            }
            break;
        case SPT_SAMPLER_2D_ARRAY:
            target = GL_TEXTURE_2D_ARRAY;
            targetIndex = 2;
            if (texture && texture->getType() == TT_2D_ARRAY)
            {
                name = static_cast<const Texture2DArrayGL*>(texture)->id();
                sampler = &static_cast<const Texture2DArrayGL*>(texture)->samplerCache();
            }
            break;
        default:
            continue;
        }

        // The unit is program state: once per program until the cache is invalidated.
        if (binding.unitEpoch != epoch)
        {
            // glUniform1i acts on the current program, so this relies on set having been called
            // for this program.
            glUniform1i(binding.location, GLint(binding.unit));
            binding.unitEpoch = epoch;
        }
        const u32 unit = binding.unit;
        // Needs both the target's known bit and an equal name. For a cube map on unit 3, bit 2 of
        // textureKnown[3] must be set. A recorded 0 also counts as bound.
        const bool bound =
            (cache.textureKnown[unit] & (1u << targetIndex)) && cache.textures[unit][targetIndex] == name;
        // Zeroed so that, with no sampler cache, nothing is compared or sent.
        i32 values[GLSamplerCache::PARAMETER_COUNT] = {};
        const SamplerState& state = states ? states[unit] : SamplerState::DEFAULT;
        if (sampler)
            samplerValues(state, texture->getMipCount(), values);
        const bool samplerSet = !sampler || samplerHolds(*sampler, epoch, values);
        if (bound && samplerSet)
            continue;
        // Parameters go to the texture bound on the active unit.
        if (!cache.activeUnitKnown || cache.activeUnit != unit)
        {
            // The active unit is switched only when a bind or a parameter call is due.
            glActiveTexture(GL_TEXTURE0 + unit);
            cache.activeUnit = unit;
            cache.activeUnitKnown = true;
        }
        if (!bound)
        {
            glBindTexture(target, name);
            cache.textures[unit][targetIndex] = name;
            cache.textureKnown[unit] |= u8(1u << targetIndex);
        }
        // The texture's own cache is passed because GL stores these parameters in the texture
        // object, so they stay valid on any unit it is later bound to.
        if (!samplerSet)
            setSamplerState(target, state, texture->getMipCount(), sampler, epoch);
    }
}

// Computes the wanted values and sends those that are non-zero and differ from the cache.
void ShaderGL::setSamplerState(GLenum target, const SamplerState& state, u32 mipCount, GLSamplerCache* cache,
                               u32 epoch)
{
    i32 values[GLSamplerCache::PARAMETER_COUNT] = {};
    samplerValues(state, mipCount, values);
    // A cache from an older epoch is reset before comparing, so stale values cannot suppress a
    // call.
    if (cache && cache->epoch != epoch)
    {
        *cache = GLSamplerCache();
        cache->epoch = epoch;
    }
    for (u32 i = 0; i < GLSamplerCache::PARAMETER_COUNT; ++i)
    {
        if (!values[i] || (cache && cache->values[i] == values[i]))
            continue;
        glTexParameteri(target, SAMPLER_PARAMETERS[i], values[i]);
        if (cache)
            cache->values[i] = values[i];
    }
}
} // namespace ZORBEL
