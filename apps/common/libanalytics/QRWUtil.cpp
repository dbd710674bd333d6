/*
 * Formats analytics errors and the current exception as short one-line texts.
 */
#include "libanalytics/QRWUtil.h"

#include "libanalytics/QRWExceptionParser.h"

#include <cstdio>

namespace ZORBEL
{

std::string QRWUtil::descriptionFromError(const QRWError& error)
{
    char code[32];
    // Code -999 in domain "QRWURLConnection" with "cancelled" gives "QRWURLConnection -999:
    // cancelled".
    std::snprintf(code, sizeof(code), " %ld: ", error.code);
    return error.domain + code + error.description;
}

std::string QRWUtil::descriptionFromCurrentException()
{
    return QRWExceptionParser::currentExceptionDescription(EXCEPTION_DESCRIPTION_LENGTH);
}

} // namespace ZORBEL
