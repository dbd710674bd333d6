#pragma once
// A library that uses the lower one in its sources only: a private dependency.
#include <cstdint>
