#pragma once

#include "core/RTTI.h"
#include "engine/resources/Resource.h"

#include <memory>

namespace ZORBEL
{
class VideoCube;

// A video cube opened from a directory of face files. It loads only once a cube has been
// attached; none is attached by the engine, so loading one through the manager fails.
class VideoCubeResource : public Resource
{
    ZORBEL_RTTI(VideoCubeResource, Resource)

public:
    VideoCubeResource();
    ~VideoCubeResource() override;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;
    virtual void prefetch(u32 /*group*/) {}

    VideoCube* getVideoCube() const { return m_cube.get(); }

private:
    std::unique_ptr<VideoCube> m_cube;
};
} // namespace ZORBEL
