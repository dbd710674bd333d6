#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
// A store of linked program binaries keyed by the hash of their sources. This one keeps nothing:
// every program is compiled from source, which every driver supports. A binary cache can be put
// behind the same operations without touching the device.
class ShaderCache : public NonCopyable
{
public:
    ShaderCache() = default;

    // Prepares the store; nothing to prepare here.
    void generate() {}
    // Forgets every stored binary.
    void clear() {}
    // Stores the linked program's binary under key.
    void writeProgramBinary(u32 /*key*/, u32 /*program*/) {}
    // Makes a program from the binary stored under key; false when none is stored.
    bool readProgramBinary(u32 /*key*/, u32& /*program*/) { return false; }
};
} // namespace ZORBEL
