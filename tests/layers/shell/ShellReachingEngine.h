#pragma once

// Not compiled: the layer check's fixture of a shell header that reaches into the engine past the
// client library.
#include "engine/Engine.h"
