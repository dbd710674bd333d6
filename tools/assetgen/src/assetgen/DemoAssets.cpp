/*
 * Builds the demo story's assets in code and writes them under one folder: opaque DDS textures, a
 * looping sky movie, models, two animations and a flipbook. Every textured model follows the same
 * path: a material, then addRoot for the root transform and bone group, then the mesh's vertices
 * and indices, then finishMesh to bind every vertex to the root. Extra bones must come after
 * addRoot, since they read its name and parent to index 0. writeAll holds a HandleServices for the
 * whole run so that the materials' URIs can be made into handles. Models and animations are
 * serialised through the engine's own writers, and the first failure ends the run with a message
 * in error.
 */
#include "assetgen/DemoAssets.h"

#include "assetgen/DdsEncoder.h"
#include "assetgen/FlipbookWriter.h"
#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/AnimResource.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/resources/Material.h"
#include "engine/resources/ModelResource.h"
#include "graphics/RenderDevice.h"
#include "graphics/ShaderCombination.h"
#include "math/Quaternion.h"
#include "math/Radian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ZORBEL
{
namespace demoassets
{
namespace
{
constexpr float TWO_PI = 6.28318530718f;
// The story's own effects: "demo.fx" lights its surfaces with the scene's lights, "sky.fx" shows
// the texture as it is. A loaded material picks its technique by its textures' alpha ("default"
// for opaque ones), so the two looks are two effects rather than two techniques.
constexpr const char* LIT_EFFECT_URI = "*:effects/demo.fx";
constexpr const char* UNLIT_EFFECT_URI = "*:effects/sky.fx";
// Subdivision meshes draw refined vertices of their own layout, lit in world space.
constexpr const char* SMOOTH_EFFECT_URI = "*:effects/smooth.fx";
// The actor glow: a screen-covering quad whose material the story layer's vignette feeds.
constexpr const char* GLOW_EFFECT_URI = "*:effects/glow.fx";
// Drawn after everything else, over the frame.
constexpr u32 GLOW_RENDER_GROUP = 1;

// Lit materials use demo.fx with the lighting shader flag, and unlit ones use sky.fx without it.
// Both bind their texture to the sampler named u_texture0.
Material texturedMaterial(const char* name, const char* texture, bool lit)
{
    Material material;
    material.setName(name);
    material.setShader(Uri(lit ? LIT_EFFECT_URI : UNLIT_EFFECT_URI), Material::TECHNIQUE_DEFAULT);
    material.setTexture(String("u_texture0"), Uri(texture));
    if (lit)
        material.setShaderFlags(SCF_LIGHTING);
    return material;
}

// One transform at the origin, named as the model, which the model's one bone group holds.
void addRoot(ModelResource& model, const char* name)
{
    // Pushes one entry onto each of the four parallel per-transform arrays (matrix, full name,
    // short name, parent), which must stay the same length. Parent -1 marks the root, and index 0
    // is the root that the bone helpers read.
    model.getTransforms().pushBack(Matrix4());
    model.getTransformNames().pushBack(String(name));
    model.getSecondNames().pushBack(String(name));
    model.getParents().pushBack(i16(-1));
    // A single entry 0 makes palette slot 0 the root transform, which is the slot finishMesh's
    // blend indices of 0 point at.
    ModelResource::BoneGroup group;
    group.transforms.pushBack(u16(0));
    model.getBoneGroups().pushBack(group);
}

// Every vertex is bound wholly to the root transform. A model instance takes its bounds (and so
// whether the camera sees it) from its skinned meshes, and an animation of the root turns the
// mesh through the palette.
void finishMesh(ModelResource& model, ModelResource::Mesh& mesh)
{
    // Weights and indices grow to match positions, so all vertices must be pushed before this
    // call. Each vertex gets full weight on slot 0.
    for (u32 i = 0; i < mesh.positions.count(); ++i)
    {
        mesh.blendWeights.pushBack(Vector4(1.0f, 0.0f, 0.0f, 0.0f));
        mesh.blendIndices.pushBack(Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    }
    mesh.boneGroup = 0;
    // An identity bind matrix, so the root at the origin leaves vertices where they were built.
    mesh.bindMatrices.pushBack(Matrix4());
    mesh.transformRefs.pushBack(i16(-1));
    // Drawn as triangles with material 0 over the mesh's whole index count, so every builder here
    // uses one material per mesh.
    mesh.primitives.pushBack(ModelResource::Primitive{0, PT_TRIANGLES, 0, mesh.indices.count()});
    model.getMeshes().pushBack(mesh);
}

// Serialises into memory first, so a resource the engine refuses is reported before any file is
// opened. The two messages tell a refusal apart from a disk failure.
template <typename R>
bool writeResource(const R& resource, const std::filesystem::path& path, std::string& error)
{
    MemoryStream out;
    if (!resource.write(&out))
    {
        error = "the engine's writer refused " + path.string();
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // good() reports a failed open and a failed write alike.
    if (!file.good())
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Keeps bytes 0 to 2 of each RGBA pixel and drops alpha; a trailing partial pixel is ignored. A
// 64x64 texture's 16384 RGBA bytes become 12288.
bool writeDds(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
              const std::filesystem::path& path, std::string& error)
{
    // The demo's textures are opaque: stored without their alpha.
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4)
        rgb.insert(rgb.end(), pixels.begin() + std::ptrdiff_t(i), pixels.begin() + std::ptrdiff_t(i + 3));
    // encodeDdsRgb8 returns empty when the size is not width*height*3, so a width or height that
    // doesn't match the pixels becomes an error below.
    const std::vector<uint8_t> dds = encodeDdsRgb8(rgb.data(), rgb.size(), width, height);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(dds.data()), std::streamsize(dds.size()));
    if (dds.empty() || !file.good())
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace

// Initialises the locator only when nothing has yet, and records that in m_owned so that the
// destructor tears down only what this object set up.
HandleServices::HandleServices()
{
    m_owned = !Locator::isInitialized() && Locator::initialize();
    // The engine caches are filled only when empty, keeping whatever an earlier owner put there.
    if (!EngineLocator::m_cachedUriMgr)
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
    if (!EngineLocator::m_cachedResourceMgr)
        EngineLocator::m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
    // Handles are made by creating (not loading) a resource of the class.
    m_factory = Locator::getGeneric<ResourceFactoryService>() != nullptr;
}

// Returns early when another owner initialised the locator. Otherwise it ends EngineLocator before
// Locator, the reverse of setup.
HandleServices::~HandleServices()
{
    if (!m_owned)
        return;
    EngineLocator::terminate();
    Locator::terminate();
}

// All three must be present; writeAll refuses to run otherwise, as the models' materials hold
// handles made through these services.
bool HandleServices::ready() const
{
    return m_factory && EngineLocator::m_cachedUriMgr && EngineLocator::m_cachedResourceMgr;
}

// An RGBA equirectangular sky with row 0 at the top.
std::vector<uint8_t> skyPixels(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // v runs from 0 at the top row to 1 at the bottom. A one-row image divides by 1 rather
            // than by zero.
            const float v = float(y) / float(height > 1 ? height - 1 : 1);
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Deep blue overhead, pale at the horizon, a warm ground below.
            const bool ground = v > 0.5f;
            // t restarts in each half: in the sky, v 0..0.5 maps to t 0..1, brightening from blue;
            // on the ground, v 0.5..1 maps to t 0..1, darkening. For example, v 0.25 gives t 0.5
            // and RGB (115, 140, 190).
            const float t = ground ? (v - 0.5f) * 2.0f : v * 2.0f;
            p[0] = uint8_t(ground ? 150 - 80 * t : 30 + 170 * t);
            p[1] = uint8_t(ground ? 120 - 60 * t : 60 + 160 * t);
            p[2] = uint8_t(ground ? 80 - 40 * t : 140 + 100 * t);
            p[3] = 255;
            // Lines every 30 degrees of longitude and latitude, a 512th of the width thick.
            const uint32_t thick = width / 512 ? width / 512 : 1;
            // A pixel is on a line when stepping thick pixels right (or down) crosses a twelfth of
            // the width (or a sixth of the height). At width 2048, thick is 4 and a boundary falls
            // at 170.67, so columns 167 to 170 are drawn white.
            const bool line = (x * 12 / width) != ((x + thick) * 12 / width) ||
                              (y * 6 / height) != ((y + thick) * 6 / height);
            if (line)
                p[0] = p[1] = p[2] = 255;
        }
    return pixels;
}

namespace
{
// How fast the clouds drift, in sky pixels a second of a 1024-wide movie (about 3.5 degrees).
constexpr float CLOUD_DRIFT = 10.0f;
// The share of the loop at whose end the drifted clouds blend back into where they started.
constexpr float CLOUD_RETURN_FROM = 2.0f / 3.0f;

// Hermite step: 0 at edge0, 1 at edge1, clamped outside. edge0 may exceed edge1 for a falling
// step, as in the sky band's 0.49 to 0.4. The edges must differ.
float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A cloud cover over the sky: value noise of three octaves on lattices that wrap around the sky,
// so that it joins itself at the seam behind the viewer; 0..1 per pixel.
std::vector<float> cloudCover(uint32_t width, uint32_t height)
{
    // The octave weights sum to 1.0, so with lattice values in 0..1 the cover also stays in 0..1.
    std::vector<float> cover(size_t(width) * height, 0.0f);
    // A fixed seed gives the same clouds on every run, so the generated movie repeats exactly.
    uint32_t seed = 0x2545f491u;
    // An xorshift32 step; the low 16 bits are scaled to 0..1.
    const auto next = [&seed]()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed & 0xffffu) / 65535.0f;
    };
    const struct
    {
        uint32_t cells;
        float weight;
    } OCTAVES[] = {{6, 0.6f}, {12, 0.28f}, {24, 0.12f}};
    for (const auto& octave : OCTAVES)
    {
        const uint32_t cellsX = octave.cells;
        // Half as many cells down as around makes the cells square on a 2:1 image; at least 1.
        const uint32_t cellsY = std::max(1u, octave.cells / 2);
        // cellsY+1 rows, because latitude doesn't wrap and the bottom edge needs its own lattice
        // row. Columns wrap through x1, so they need no extra one.
        std::vector<float> lattice(size_t(cellsX) * (cellsY + 1));
        for (float& value : lattice)
            value = next();
        for (uint32_t y = 0; y < height; ++y)
        {
            // fy runs from 0 to just under cellsY; clamping y0 to cellsY-1 keeps y0+1 a valid row.
            const float fy = float(y) * float(cellsY) / float(height);
            const uint32_t y0 = std::min(uint32_t(fy), cellsY - 1);
            const float ty = smoothstep(0.0f, 1.0f, fy - float(y0));
            for (uint32_t x = 0; x < width; ++x)
            {
                const float fx = float(x) * float(cellsX) / float(width);
                const uint32_t x0 = std::min(uint32_t(fx), cellsX - 1);
                // Past the last cell, x1 wraps to column 0, so values at the right edge meet those
                // at the left.
                const uint32_t x1 = (x0 + 1) % cellsX;
                // Easing the fraction hides the lattice's grid lines that a linear blend would
                // show. At width 1024 with 6 cells, x 512 gives fx 3.0, x0 3 and tx 0.
                const float tx = smoothstep(0.0f, 1.0f, fx - float(x0));
                const auto at = [&](uint32_t lx, uint32_t ly) { return lattice[size_t(ly) * cellsX + lx]; };
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
                const float bottom = at(x0, y0 + 1) + (at(x1, y0 + 1) - at(x0, y0 + 1)) * tx;
                cover[size_t(y) * width + x] += octave.weight * (top + (bottom - top) * ty);
            }
        }
    }
    return cover;
}
} // namespace

// Computes the still sky and cloud cover once and shares them with the returned callable through
// shared_ptr. Copies of the callable are then cheap and outlive this call, and each pixel only
// samples and blends.
moviewriter::PixelFunction skyMoviePixels(uint32_t width, uint32_t height, uint32_t frameCount,
                                          uint32_t framesPerSecond)
{
    const auto sky = std::make_shared<const std::vector<uint8_t>>(skyPixels(width, height));
    const auto cover = std::make_shared<const std::vector<float>>(cloudCover(width, height));
    // The loop's length in seconds, guarded against zero: 60 frames at 30 fps gives 2 s.
    const float loopSeconds = float(std::max(1u, frameCount)) / float(std::max(1u, framesPerSecond));
    // The drift scales with width: 10 px a second at 1024, 20 at 2048.
    const float drift = CLOUD_DRIFT * float(width) / 1024.0f;
    return [=](uint32_t frame, uint32_t x, uint32_t y, uint8_t rgb[3])
    {
        const uint8_t* base = &(*sky)[(size_t(y) * width + x) * 4];
        // The cover where it has drifted to, and over the loop's last part blended into the
        // cover drifting one loop behind it, which at the loop's end is where it started.
        const float phase = float(frame % std::max(1u, frameCount)) / float(std::max(1u, frameCount));
        // shift grows to drift*loopSeconds as the phase nears 1: 20 px at 1024 wide over 2 s.
        const float shift = drift * phase * loopSeconds;
        // back is 0 until two thirds of the loop, then rises to 1 at its end.
        const float back = smoothstep(CLOUD_RETURN_FROM, 1.0f, phase);
        const auto sample = [&](float offset)
        {
            // Reads the cover offset pixels to the left, wrapping around, and interpolates
            // linearly between neighbours. x1 wraps to 0, so a fractional position past the last
            // column blends with the first.
            float fx = std::fmod(float(x) - offset, float(width));
            if (fx < 0.0f)
                fx += float(width);
            const uint32_t x0 = std::min(uint32_t(fx), width - 1);
            const uint32_t x1 = (x0 + 1) % width;
            const float t = fx - float(x0);
            const float* row = &(*cover)[size_t(y) * width];
            return row[x0] + (row[x1] - row[x0]) * t;
        };
        // The second sample lies one loop's drift behind, so as back nears 1 the cover approaches
        // frame 0's, and the last frame leads back into the first. At 1024 wide and phase 0.5,
        // shift is 10 and back is 0, so only the drifted cover counts.
        const float density = (1.0f - back) * sample(shift) + back * sample(shift - drift * loopSeconds);
        // Clouds in the sky, thinning out towards the horizon and the zenith; grey where thin,
        // white where thick.
        const float v = float(y) / float(height > 1 ? height - 1 : 1);
        // Rises over v 0.02..0.14 and falls to 0 by v 0.49, so no cloud reaches the ground half.
        const float band = smoothstep(0.49f, 0.4f, v) * smoothstep(0.02f, 0.14f, v);
        // Alpha tops out at 0.9, so the sky always shows a little through the thickest cloud.
        const float alpha = 0.9f * band * smoothstep(0.38f, 0.72f, density);
        const float white = smoothstep(0.5f, 0.9f, density);
        // Pale grey-blue for thin cloud, near white for thick.
        const float cloud[3] = {200.0f + 48.0f * white, 204.0f + 44.0f * white, 216.0f + 36.0f * white};
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t(std::lround(float(base[c]) + (cloud[c] - float(base[c])) * alpha));
    };
}

// cells is the side of one square in pixels, not their number: 64 px with 16 gives 4x4 squares,
// and 0 is treated as 1. Colour a goes where x/cell+y/cell is even, b where it is odd.
std::vector<uint8_t> checkerPixels(uint32_t width, uint32_t height, uint32_t cells, const uint8_t a[4],
                                   const uint8_t b[4])
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    const uint32_t cell = cells ? cells : 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(&pixels[(size_t(y) * width + x) * 4], ((x / cell + y / cell) & 1) ? b : a, 4);
    return pixels;
}

// A grid of rings+1 by segments+1 vertices. The first and last columns coincide in space with u 0
// and 1, so the texture wraps without a seam, and each pole is a row of coincident vertices.
void makeInsideSphere(ModelResource& model, float radius, uint32_t rings, uint32_t segments,
                      const char* texture)
{
    model.getMaterials().pushBack(texturedMaterial("sky", texture, false));
    addRoot(model, "sky");
    ModelResource::Mesh mesh;
    for (uint32_t r = 0; r <= rings; ++r)
    {
        const float v = float(r) / float(rings);
        const float polar = v * TWO_PI * 0.5f;
        for (uint32_t s = 0; s <= segments; ++s)
        {
            const float u = float(s) / float(segments);
            const float azimuth = u * TWO_PI;
            // polar 0 is +Y (the top, v 0) and polar pi is -Y; azimuth 0 points along +Z.
            const Vector3 n(std::sin(polar) * std::sin(azimuth), std::cos(polar),
                            std::sin(polar) * std::cos(azimuth));
            mesh.positions.pushBack(n * radius);
            // Inwards: the viewer is inside.
            mesh.normals.pushBack(n * -1.0f);
            mesh.texcoords[0].pushBack(Vector2(u, v));
        }
    }
    const uint32_t row = segments + 1;
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s)
        {
            // u16 indices limit the grid to 65536 vertices; here it holds 25*49 = 1225.
            const u16 a = u16(r * row + s);
            const u16 b = u16(a + row);
            // Wound to face the centre.
            for (u16 index : {a, u16(a + 1), b, u16(a + 1), u16(b + 1), b})
                mesh.indices.pushBack(index);
        }
    finishMesh(model, mesh);
}

// Four vertices per face, none shared, so each face keeps its own normal and full 0..1 texcoords:
// 24 vertices and 36 indices.
void makeBox(ModelResource& model, float halfSize, const char* texture)
{
    model.getMaterials().pushBack(texturedMaterial("box", texture, true));
    addRoot(model, "box");
    ModelResource::Mesh mesh;
    const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& n : normals)
    {
        // Two axes across the face, chosen so that (u x v) points along n.
        const Vector3 u = std::fabs(n.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(n.z + n.y, 0, -n.x);
        // v is n x u. For n = +X, u is (0,0,-1) and v is (0,1,0).
        const Vector3 v(n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x);
        const u16 base = u16(mesh.positions.count());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            // Corners at n plus or minus u and v, scaled by halfSize, give a cube whose side is
            // 2*halfSize.
            mesh.positions.pushBack((n + u * c[0] + v * c[1]) * halfSize);
            mesh.normals.pushBack(n);
            mesh.texcoords[0].pushBack(Vector2((c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f));
        }
        // Two triangles, 0-1-2 and 0-2-3, over the face's four corners.
        for (u16 index : {base, u16(base + 1), u16(base + 2), base, u16(base + 2), u16(base + 3)})
            mesh.indices.pushBack(index);
    }
    finishMesh(model, mesh);
}

// Adds five children of the root, each named with its path from the root and a short name of
// prefix plus suffix: on the watcher, "box/Boycentre" and so on. The offsets are in the root's
// space. None joins the bone group, so no vertex is skinned to them.
void addGlowBones(ModelResource& model, const char* prefix, float halfSize)
{
    const struct
    {
        const char* suffix;
        float x, y;
    } bones[] = {
        {"centre", 0.0f, 0.0f},          {"height", 0.0f, 0.0f},          {"up", 0.0f, halfSize},
        {"glowTL", -halfSize, halfSize}, {"glowBR", halfSize, -halfSize},
    };
    const std::string root = model.getTransformNames()[0].c_str();
    for (const auto& bone : bones)
    {
        const std::string leaf = std::string(prefix) + bone.suffix;
        Matrix4 at;
        at.setTranslation(Vector3(bone.x, bone.y, 0.0f));
        model.getTransforms().pushBack(at);
        model.getTransformNames().pushBack(String((root + "/" + leaf).c_str()));
        model.getSecondNames().pushBack(String(leaf.c_str()));
        model.getParents().pushBack(i16(0));
    }
}

// One child of the root at the given height; the spinner gets "box/Boydepth" at y -0.25.
void addDepthBone(ModelResource& model, const char* name, float height)
{
    const std::string root = model.getTransformNames()[0].c_str();
    Matrix4 at;
    at.setTranslation(Vector3(0.0f, height, 0.0f));
    model.getTransforms().pushBack(at);
    model.getTransformNames().pushBack(String((root + "/" + name).c_str()));
    model.getSecondNames().pushBack(String(name));
    model.getParents().pushBack(i16(0));
}

// Only positions are pushed, a quad from -1 to 1 in x and y at z 0, with no normals or texcoords;
// its material names no texture.
void makeGlowPlane(ModelResource& model)
{
    Material material;
    material.setName("Mat_Quad");
    material.setShader(Uri(GLOW_EFFECT_URI), Material::TECHNIQUE_DEFAULT);
    // The render group orders it after the rest of the frame.
    material.setRenderGroup(GLOW_RENDER_GROUP);
    model.getMaterials().pushBack(material);
    addRoot(model, "glow");
    ModelResource::Mesh mesh;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
        mesh.positions.pushBack(Vector3(c[0], c[1], 0.0f));
    for (u16 index : {u16(0), u16(1), u16(2), u16(0), u16(2), u16(3)})
        mesh.indices.pushBack(index);
    finishMesh(model, mesh);
}

// A two-transform skeleton: the root, and a tip one unit up as its child. Control points are
// blended between the two by height.
void makeSubdivisionModel(ModelResource& model, const subdivblob::ControlMesh& control, int levels,
                          const std::vector<Material>& materials)
{
    for (const Material& material : materials)
        model.getMaterials().pushBack(material);
    Matrix4 tip;
    tip.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    model.getTransforms().pushBack(Matrix4());
    model.getTransforms().pushBack(tip);
    model.getTransformNames().pushBack(String("root"));
    model.getTransformNames().pushBack(String("root/tip"));
    model.getSecondNames().pushBack(String("root"));
    model.getSecondNames().pushBack(String("tip"));
    model.getParents().pushBack(-1);
    model.getParents().pushBack(0);
    ModelResource::BoneGroup group;
    // Sized first: growing a u16 array twice trips a false bounds warning in GCC 12.
    group.transforms.reserve(2, false);
    group.transforms.setCount(2);
    group.transforms[0] = 0;
    group.transforms[1] = 1;
    model.getBoneGroups().pushBack(group);

    ModelResource::Mesh mesh;
    mesh.transformRefs.pushBack(-1);
    for (size_t i = 0; i + 2 < control.positions.size(); i += 3)
    {
        const Vector3 p(control.positions[i], control.positions[i + 1], control.positions[i + 2]);
        mesh.positions.pushBack(p);
        const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Normals point from the origin through each control point; +Z stands in for a point at
        // the origin.
        mesh.normals.pushBack(len > 0.0f ? p * (1.0f / len) : Vector3(0, 0, 1));
        const float t = p.y <= 0.0f ? 0.0f : (p.y >= 1.0f ? 1.0f : p.y);
        // The tip's weight is y clamped to 0..1: y 0.4 gives 0.6 root and 0.4 tip, and y 1.2 gives
        // all tip.
        mesh.blendWeights.pushBack(Vector4(1.0f - t, t, 0.0f, 0.0f));
        mesh.blendIndices.pushBack(Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    }
    // Each bind matrix undoes its transform's rest placement: identity for the root, down one unit
    // for the tip one unit up. At rest, skinning leaves the points in place.
    Matrix4 toTip;
    toTip.setTranslation(Vector3(0.0f, -1.0f, 0.0f));
    mesh.bindMatrices.pushBack(Matrix4());
    mesh.bindMatrices.pushBack(toTip);
    mesh.boneGroup = 0;
    // One primitive per material index up to the highest used by any face. Their index counts are
    // 0, and the mesh gets no index array of its own; its surface lies in the subdivision bytes.
    int materialCount = 0;
    for (int m : control.faceMaterial)
        materialCount = m + 1 > materialCount ? m + 1 : materialCount;
    for (int m = 0; m < materialCount; ++m)
        mesh.primitives.pushBack(ModelResource::Primitive{u16(m), PT_TRIANGLES, 0, 0});
    const std::vector<uint8_t> blob = subdivblob::makeCatmarkBlob(control, levels);
    for (uint8_t b : blob)
        mesh.subdivision.pushBack(b);
    model.getMeshes().pushBack(mesh);
    // Bounds are computed here alone, from the control positions.
    model.computeModelBounds();
}

// An upright quad in XY facing +Z; writeAll makes it 2.2 units square.
void makeScreen(ModelResource& model, float halfWidth, float halfHeight, const char* texture)
{
    model.getMaterials().pushBack(texturedMaterial("screen", texture, true));
    addRoot(model, "screen");
    ModelResource::Mesh mesh;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
    {
        mesh.positions.pushBack(Vector3(c[0] * halfWidth, c[1] * halfHeight, 0.0f));
        mesh.normals.pushBack(Vector3(0, 0, 1));
        // Rows of the frames run top first.
        mesh.texcoords[0].pushBack(Vector2((c[0] + 1) * 0.5f, (1 - c[1]) * 0.5f));
    }
    for (u16 index : {u16(0), u16(1), u16(2), u16(0), u16(2), u16(3)})
        mesh.indices.pushBack(index);
    finishMesh(model, mesh);
}

// An 8-column grid of square cells in which each frame fills one more cell, with a growing bar
// along the bottom row of cells.
FlipbookSource countingFlipbook(uint32_t frames, uint32_t size, float framesPerSecond)
{
    FlipbookSource source;
    source.width = size;
    source.height = size;
    source.framesPerSecond = framesPerSecond;
    const uint32_t columns = 8;
    // rows is taken before frames is clamped. At size 256 with 48 frames, the cells are 32 px and
    // rows is 6, so cell row 6 stays background and row 7 holds the bar.
    const uint32_t rows = (frames + columns - 1) / columns;
    // 48 frames at most keep the background ramp below in range.
    frames = frames > 48 ? 48 : frames;
    const uint32_t cell = size / columns;
    for (uint32_t f = 0; f < frames; ++f)
    {
        FlipbookFrameSource frame;
        frame.pixels.resize(size_t(size) * size * 4);
        for (uint32_t y = 0; y < size; ++y)
        {
            for (uint32_t x = 0; x < size; ++x)
            {
                uint8_t* p = &frame.pixels[(size_t(y) * size + x) * 4];
                const uint32_t column = x / cell;
                const uint32_t row = y / cell;
                const uint32_t index = row * columns + column;
                const bool border = x % cell < 2 || y % cell < 2;
                // The background warms frame by frame, so that the whole panel changes.
                const uint8_t DARK[3] = {uint8_t(20 + f * 4), 30, uint8_t(160 - f * 2)};
                static const uint8_t COUNTED[3] = {40, 140, 220};
                static const uint8_t CURRENT[3] = {250, 210, 40};
                static const uint8_t BAR[3] = {230, 80, 60};
                static const uint8_t LINE[3] = {10, 10, 10};
                const uint8_t* rgb = DARK;
                // Earlier frames' cells are counted and the current frame's cell is highlighted.
                if (row < rows && index < f)
                    rgb = COUNTED;
                if (row < rows && index == f)
                    rgb = CURRENT;
                // A bar along the bottom grows with the count.
                if (y >= size - cell && x * frames < (f + 1) * size)
                    rgb = BAR;
                // Later tests win: the border over the bar, over the cells. The bar covers
                // (f+1)/frames of the width: for f 0 of 48 at size 256, x*48 < 256 lights 6
                // pixels.
                if (border)
                    rgb = LINE;
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                p[3] = 255;
            }
        }
        source.frames.push_back(std::move(frame));
        // One exposure per frame, so that a looping sampler wraps.
        source.exposures.push_back(f);
    }
    return source;
}

// One track named for the transform it drives, holding constant position, scale and visibility and
// five rotation keys about Y. For 120 frames the keys fall at 0, 29, 59, 89 and 119.
void makeSpin(AnimResource& anim, const char* transform, uint32_t frameCount, uint32_t frameRate)
{
    AnimResource::Track track;
    track.name = transform;
    track.nameHash = hashstr(transform);
    const uint32_t keys = 5;
    const uint32_t last = frameCount > 0 ? frameCount - 1 : 0;
    auto append = [&track](AnimResource::Channel& channel, uint32_t frame, const void* value, uint32_t size)
    {
        // The key records the data count before appending, so it points at the first byte of its
        // value.
        channel.keys.pushBack(AnimResource::Key{frame, track.data.count()});
        for (uint32_t i = 0; i < size; ++i)
            track.data.pushBack(static_cast<const u8*>(value)[i]);
    };
    AnimResource::Channel position;
    AnimResource::Channel rotation;
    AnimResource::Channel scale;
    AnimResource::Channel visibility;
    const float origin[3] = {0, 0, 0};
    const float one[3] = {1, 1, 1};
    const u8 visible = 1;
    append(position, 0, origin, 12);
    for (uint32_t k = 0; k < keys; ++k)
    {
        // The last key, at 2π, returns to the first orientation so the spin loops. Components are
        // stored as x, y, z, w, 16 bytes in all.
        const Quaternion q(Vector3(0.0f, 1.0f, 0.0f), Radian(TWO_PI * float(k) / float(keys - 1)));
        const float value[4] = {q.x, q.y, q.z, q.w};
        append(rotation, last * k / (keys - 1), value, 16);
    }
    append(scale, 0, one, 12);
    append(visibility, 0, &visible, 1);
    for (AnimResource::Channel* channel : {&position, &rotation, &scale, &visibility})
        track.channels.pushBack(*channel);
    anim.getTracks().pushBack(track);
    anim.setFrameCount(frameCount);
    anim.setFrameRate(frameRate);
    anim.refreshChecks();
}

// Rings of four vertices at y 0, 0.4, 0.8 and 1.2, where ring r holds vertices 4r to 4r+3. Face 0
// is the bottom cap, face 1 the top, faces 2 to 13 the sides ring by ring: 14 faces in all.
void makeSmooth(ModelResource& model, const char* lowerTexture, const char* upperTexture)
{
    // A box from y 0 to 1.2 in four rings of four vertices (so that the bend curves its sides),
    // its lower part one material and partition, its upper part the other, each face with its own
    // square of the texture (so every edge is a seam).
    subdivblob::ControlMesh control;
    const float h = 0.4f;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}}; // (x, z), turning about +Y
    for (float y : {0.0f, 0.4f, 0.8f, 1.2f})
    {
        for (const auto& c : corners)
        {
            control.positions.push_back(c[0]);
            control.positions.push_back(y);
            control.positions.push_back(c[1]);
        }
    }
    // Counter-clockwise seen from outside: the bottom cap faces -Y, the top +Y, the sides out.
    std::vector<std::array<int, 4>> faces = {{{0, 1, 2, 3}}, {{12, 15, 14, 13}}};
    // The side face of ring r and side s runs from a up to a+4, across to b+4 and down to b.
    for (int ring = 0; ring < 3; ++ring)
    {
        for (int side = 0; side < 4; ++side)
        {
            const int a = ring * 4 + side;
            const int b = ring * 4 + (side + 1) % 4;
            faces.push_back({{a, a + 4, b + 4, b}});
        }
    }
    control.faces = faces;
    control.faceUVs.clear();
    control.faceMaterial.clear();
    control.facePartition.clear();
    for (size_t f = 0; f < faces.size(); ++f)
    {
        const float u0 = float(f % 4) / 4.0f;
        // Each face takes its own quarter-by-quarter square in a 4x4 layout, using 14 of the 16
        // squares. Face 5 gets u 0.25..0.5 and v 0.25..0.5.
        const float v0 = float(f / 4) / 4.0f;
        control.faceUVs.push_back({u0, v0, u0 + 0.25f, v0, u0 + 0.25f, v0 + 0.25f, u0, v0 + 0.25f});
        // The bottom cap and the lowest ring below, the rest above.
        const bool lower = f == 0 || (f >= 2 && f < 6);
        control.faceMaterial.push_back(lower ? 0 : 1);
        control.facePartition.push_back(lower ? 0 : 1);
    }
    control.frameIndices = {0, 1};
    std::vector<Material> materials(2);
    const char* names[2] = {"smooth_lower", "smooth_upper"};
    const char* textures[2] = {lowerTexture, upperTexture};
    for (size_t i = 0; i < 2; ++i)
    {
        materials[i].setName(names[i]);
        materials[i].setShader(Uri(SMOOTH_EFFECT_URI), Material::TECHNIQUE_DEFAULT);
        materials[i].setTexture(String("u_texture0"), Uri(textures[i]));
        materials[i].setShaderFlags(SCF_LIGHTING);
    }
    makeSubdivisionModel(model, control, 2, materials);
}

// Five keys over the frames, as in makeSpin; for 60 frames they fall at 0, 14, 29, 44 and 59.
void makeBend(AnimResource& anim, const char* transform, uint32_t frameCount, uint32_t frameRate)
{
    AnimResource::Track track;
    track.name = transform;
    track.nameHash = hashstr(transform);
    auto append = [&track](AnimResource::Channel& channel, uint32_t frame, const void* value, uint32_t size)
    {
        channel.keys.pushBack(AnimResource::Key{frame, track.data.count()});
        for (uint32_t i = 0; i < size; ++i)
            track.data.pushBack(static_cast<const u8*>(value)[i]);
    };
    AnimResource::Channel position;
    AnimResource::Channel rotation;
    AnimResource::Channel scale;
    AnimResource::Channel visibility;
    // The tip keeps its rest place one unit up and sways about Z, there and back.
    const float up[3] = {0, 1, 0};
    const float one[3] = {1, 1, 1};
    const u8 visible = 1;
    // The constant (0,1,0) matches the tip's rest translation in makeSubdivisionModel, so only the
    // rotation moves it.
    append(position, 0, up, 12);
    const uint32_t last = frameCount > 0 ? frameCount - 1 : 0;
    // In radians: 0.6 rad is about 34 degrees either way, ending where it began so the bend loops.
    const float angles[5] = {0.0f, 0.6f, 0.0f, -0.6f, 0.0f};
    for (uint32_t k = 0; k < 5; ++k)
    {
        const Quaternion q(Vector3(0.0f, 0.0f, 1.0f), Radian(angles[k]));
        const float value[4] = {q.x, q.y, q.z, q.w};
        append(rotation, last * k / 4, value, 16);
    }
    append(scale, 0, one, 12);
    append(visibility, 0, &visible, 1);
    for (AnimResource::Channel* channel : {&position, &rotation, &scale, &visibility})
        track.channels.pushBack(*channel);
    anim.getTracks().pushBack(track);
    anim.setFrameCount(frameCount);
    anim.setFrameRate(frameRate);
    anim.refreshChecks();
}

// Stops at the first failure, with error describing it; files already written stay.
bool writeAll(const std::string& directory, std::string& error)
{
    namespace fs = std::filesystem;
    // First, so that it outlives the models below and the handles their materials hold.
    const HandleServices services;
    if (!services.ready())
    {
        error = "cannot start the engine's resource services";
        return false;
    }
    const fs::path root(directory);
    std::error_code ec;
    // The folders that the "*:" paths in the models' URIs name.
    for (const char* folder : {"textures", "models", "anims", "flipbooks", "movies"})
        fs::create_directories(root / folder, ec);
    if (ec)
    {
        error = "cannot make folders under " + directory;
        return false;
    }
    const uint8_t warm[4] = {230, 140, 60, 255};
    const uint8_t light[4] = {245, 235, 210, 255};
    const uint8_t cool[4] = {60, 120, 200, 255};
    const uint8_t dark[4] = {25, 35, 60, 255};
    // A 2:1 sky for the equirectangular sphere, and 64x64 checkers with 16 px and 8 px squares.
    if (!writeDds(skyPixels(2048, 1024), 2048, 1024, root / "textures" / "sky.dds", error) ||
        !writeDds(checkerPixels(64, 64, 16, warm, light), 64, 64, root / "textures" / "warm.dds", error) ||
        !writeDds(checkerPixels(64, 64, 8, cool, dark), 64, 64, root / "textures" / "cool.dds", error))
        return false;

    // The moving sky, one loop as long as the ambient bed it keeps in step with (2 s).
    moviewriter::MovieSettings movie;
    movie.width = 1024;
    movie.height = 512;
    movie.framesPerSecond = 30;
    movie.frameCount = 60;
    movie.keyFrameInterval = 30;
    // The writer's own message is kept after the path.
    if (!moviewriter::writeMovie(
            (root / "movies" / "sky.mp4").string(), movie,
            skyMoviePixels(movie.width, movie.height, movie.frameCount, movie.framesPerSecond), error))
    {
        error = "cannot write " + (root / "movies" / "sky.mp4").string() + ": " + error;
        return false;
    }

    // The URIs name textures written above under textures/.
    ModelResource sky;
    makeInsideSphere(sky, 50.0f, 24, 48, "*:textures/sky.dds");
    ModelResource warmBox;
    makeBox(warmBox, 0.5f, "*:textures/warm.dds");
    ModelResource coolBox;
    makeBox(coolBox, 0.5f, "*:textures/cool.dds");
    ModelResource watcher;
    makeBox(watcher, 0.5f, "*:textures/cool.dds");
    // A glow half size equal to the box's 0.5 puts glowTL and glowBR at the box's front-face
    // corners in XY.
    addGlowBones(watcher, "Boy", 0.5f);
    // The spinning box stands in for the story's boy; its depth bone dims the sparks above it.
    ModelResource spinner;
    makeBox(spinner, 0.5f, "*:textures/warm.dds");
    addDepthBone(spinner, "Boydepth", -0.25f);
    ModelResource glowPlane;
    makeGlowPlane(glowPlane);
    ModelResource screen;
    makeScreen(screen, 1.1f, 1.1f, "*:textures/cool.dds");
    AnimResource spin;
    // Targets "box", the root name of every makeBox model: a full turn over 120 frames at 30 fps,
    // or 4 s.
    makeSpin(spin, "box", 120, 30);
    ModelResource smooth;
    makeSmooth(smooth, "*:textures/cool.dds", "*:textures/warm.dds");
    AnimResource bend;
    // Targets "root/tip" of the smooth model: 60 frames at 30 fps, or 2 s.
    makeBend(bend, "root/tip", 60, 30);
    // 48 frames at 20 fps, a 2.4 s count on a 256-pixel square.
    if (!saveFlipbook((root / "flipbooks" / "screen.fbk").string(), countingFlipbook(48, 256, 20.0f)))
    {
        error = "cannot write " + (root / "flipbooks" / "screen.fbk").string();
        return false;
    }
    // && stops at the first failed write, which leaves its message in error.
    return writeResource(sky, root / "models" / "sky.model", error) &&
           writeResource(smooth, root / "models" / "smooth.model", error) &&
           writeResource(bend, root / "anims" / "bend.anim", error) &&
           writeResource(screen, root / "models" / "screen.model", error) &&
           writeResource(warmBox, root / "models" / "warm_box.model", error) &&
           writeResource(coolBox, root / "models" / "cool_box.model", error) &&
           writeResource(watcher, root / "models" / "watcher.model", error) &&
           writeResource(spinner, root / "models" / "spinner.model", error) &&
           writeResource(glowPlane, root / "models" / "glow_plane.model", error) &&
           writeResource(spin, root / "anims" / "spin.anim", error);
}
} // namespace demoassets
} // namespace ZORBEL
