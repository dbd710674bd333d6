#include "core/FileSystem.h"

namespace ZORBEL
{
// The interface has no state of its own; this file anchors its type record and vtable.
static_assert(sizeof(FileHandle) == sizeof(void*), "a file handle must hold a pointer");
} // namespace ZORBEL
