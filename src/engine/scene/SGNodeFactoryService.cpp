#include "engine/scene/SGNodeFactoryService.h"

namespace ZORBEL
{
SGNodeFactoryService::SGNodeFactoryService() = default;

SGNodeFactoryService::~SGNodeFactoryService() = default;
} // namespace ZORBEL
