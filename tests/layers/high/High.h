#pragma once
// The upper library of the fixture: includes the lower one, which it depends on.
#include "low/Low.h"
