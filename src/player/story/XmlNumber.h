#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Decimal numbers of the story documents, read as the C library's atoi reads them (leading white
// space, an optional sign, digits up to the first other character; no digits give 0) but without
// its overflow: the value saturates at the limits of i64. A null text reads as 0.
i64 parseXmlNumber(const char* text);

// The number as a u32, false when it is negative or does not fit.
bool parseXmlCount(const char* text, u32* out);
} // namespace ZORBEL
