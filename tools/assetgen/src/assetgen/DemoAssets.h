#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/MovieWriter.h"
#include "assetgen/SubdivisionBlob.h"

namespace ZORBEL
{
class AnimResource;
class Material;
class ModelResource;
struct FlipbookSource;

// The demo story's assets, made from nothing but code: textures as pixels, models and animations
// through the engine's own writers.
namespace demoassets
{
// A material names its effect and textures through resource handles, which the engine's resource
// manager makes and its URI manager remembers the text of; without both, a material written or
// read would name nothing. Starts the two and the resource factory (nothing is loaded, no device is needed)
// unless an engine already runs, and stops what it started.
class HandleServices
{
public:
    HandleServices();
    ~HandleServices();
    HandleServices(const HandleServices&) = delete;
    HandleServices& operator=(const HandleServices&) = delete;

    bool ready() const;

private:
    bool m_owned = false;
    bool m_factory = false;
};

// An equirectangular sky: a vertical gradient with a grid of latitude and longitude lines, so
// that turning the view shows.
std::vector<uint8_t> skyPixels(uint32_t width, uint32_t height);
// The moving sky's frames (8-bit RGB through the movie writer): skyPixels' sky under soft clouds
// that drift slowly east, so little from frame to frame that the picture looks still. Frame
// frameCount is frame 0 again, so the movie loops without a jump.
moviewriter::PixelFunction skyMoviePixels(uint32_t width, uint32_t height, uint32_t frameCount,
                                          uint32_t framesPerSecond);
// A two-colour checker of cells pixels square.
std::vector<uint8_t> checkerPixels(uint32_t width, uint32_t height, uint32_t cells, const uint8_t a[4],
                                   const uint8_t b[4]);

// A UV sphere of the given radius with its faces turned inwards, for surroundings seen from its
// centre; texture coordinates wrap the equirectangular sky around it.
void makeInsideSphere(ModelResource& model, float radius, uint32_t rings, uint32_t segments,
                      const char* texture);
// An axis-aligned box of the given half size with outward faces, one material with the texture.
void makeBox(ModelResource& model, float halfSize, const char* texture);
// Bones for the actor glow on a model made by makeBox: prefix + "centre", "height", "up" (the
// box's top), "glowTL" and "glowBR" (its top-left and bottom-right front corners), under its root.
void addGlowBones(ModelResource& model, const char* prefix, float halfSize);
// A bone named name under the root, height up from it: the story layer's particles controller
// tints an emitter by the height of such a bone plus one.
void addDepthBone(ModelResource& model, const char* name, float height);
// The glow quad: corners at -1 and 1 in x and y, one material "Mat_Quad" with the story's glow
// effect, drawn after the rest of the frame.
void makeGlowPlane(ModelResource& model);
// A model of one subdivision mesh over the control mesh refined to `levels`: transforms "root" and
// "root/tip" (one unit up +Y), vertices blended from the root to the tip as their height goes
// from 0 to 1, one primitive per material the control mesh uses. `materials` are the model's.
void makeSubdivisionModel(ModelResource& model, const subdivblob::ControlMesh& control, int levels,
                          const std::vector<Material>& materials);
// The demo's smooth shape: a subdivided box 1.2 high on two bones, its lower and upper parts two
// materials with the two textures, drawn with the story's subdivision effect.
void makeSmooth(ModelResource& model, const char* lowerTexture, const char* upperTexture);
// A sway of the transform about Z and back over frameCount frames, kept one unit up.
void makeBend(AnimResource& anim, const char* transform, uint32_t frameCount, uint32_t frameRate);
// A flat panel facing +Z, one material "screen" with the texture, for a flipbook to show on.
void makeScreen(ModelResource& model, float halfWidth, float halfHeight, const char* texture);
// The demo's screen: frames of size x size RGBA8 counting up, a cell lit per frame and a bar
// growing along the bottom, with one exposure per frame.
FlipbookSource countingFlipbook(uint32_t frames, uint32_t size, float framesPerSecond);
// A turn about +Y over frameCount frames at frameRate, for the track named transform.
void makeSpin(AnimResource& anim, const char* transform, uint32_t frameCount, uint32_t frameRate);

// Writes every asset under directory (textures/, models/, anims/, flipbooks/, movies/), starting
// HandleServices itself; false with the failing file in error.
bool writeAll(const std::string& directory, std::string& error);
} // namespace demoassets
} // namespace ZORBEL
