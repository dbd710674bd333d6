#pragma once

// The application's identity as peers see it (the HTTP User-Agent): the build's project name and
// version.

namespace ZORBEL
{

const char* applicationId();
const char* applicationVersion();

} // namespace ZORBEL
