#pragma once
// A lower library's header that includes a header of the library above it.
#include "high/High.h"
