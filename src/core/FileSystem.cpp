#include "core/FileSystem.h"

namespace ZORBEL
{
static_assert(sizeof(FileHandle) == sizeof(void*), "a file handle must hold a pointer");

// Defined here so that the interface's vtable is emitted in one place.
FileSystem::~FileSystem() = default;
} // namespace ZORBEL
