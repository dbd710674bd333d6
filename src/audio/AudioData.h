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

    // Where the data lives besides its path; null for data the mixer reads itself.
    virtual const char* getLocation() const { return nullptr; }
    virtual u32 getFormat() const { return 1; }
    // Loads the data into the mixer and takes its voice; false when either fails.
    virtual bool prefetch() = 0;

    const String& getPath() const { return m_path; }

private:
    String m_path;
};
} // namespace ZORBEL
