#include "engine/resources/ResourceFactoryService.h"

namespace ZORBEL
{
ResourceFactoryService::ResourceFactoryService() = default;

ResourceFactoryService::~ResourceFactoryService() = default;
} // namespace ZORBEL
