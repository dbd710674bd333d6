/*
 * Returns the build-time application id and version as C strings.
 */
#include "libbackend/base/AppInfo.h"

namespace ZORBEL
{

const char* applicationId()
{
    return ZORBEL_APPLICATION_ID;
}

const char* applicationVersion()
{
    return ZORBEL_APPLICATION_VERSION;
}

} // namespace ZORBEL
