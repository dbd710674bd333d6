#include "engine/scene/SGNodeFactoryService.h"

#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"

namespace ZORBEL
{
// Registers the two node classes that create can make; any other hash gives null until
// registerClass adds it.
SGNodeFactoryService::SGNodeFactoryService()
{
    m_factory.registerClass<SGTransform>();
    m_factory.registerClass<SGModelInstance>();
}

SGNodeFactoryService::~SGNodeFactoryService() = default;
} // namespace ZORBEL
