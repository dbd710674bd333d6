#pragma once
// Includes a header of its own library, found next to it.
#include "High.h"
