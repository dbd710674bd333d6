#pragma once
// A header of low, reached only through mid's private dependency.
#include "low/Low.h"
