#pragma once
// Depends on mid, which depends on low privately: only mid's own headers are in reach.
#include "mid/Mid.h"
