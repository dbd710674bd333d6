#pragma once
// The lower library of the fixture: includes nothing of the fixture.
#include <cstdint>
