/*
 * Out-of-line default constructor and destructor of the component factory service.
 */
#include "engine/scene/SGComponentFactoryService.h"

namespace ZORBEL
{
SGComponentFactoryService::SGComponentFactoryService() = default;

SGComponentFactoryService::~SGComponentFactoryService() = default;
} // namespace ZORBEL
