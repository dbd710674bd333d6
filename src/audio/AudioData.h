#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// The mixer's data for one sound file, made and destroyed only by the audio device.
class AudioData : public NonCopyable
{
public:
    explicit AudioData(const char* path) : m_path(path ? path : "") {}
    virtual ~AudioData() = default;

    const String& getPath() const { return m_path; }
    // Bytes found by the last prefetch; 0 before one.
    u32 getSize() const { return m_size; }
    void setSize(u32 size) { m_size = size; }

private:
    String m_path;
    u32 m_size = 0;
};
} // namespace ZORBEL
