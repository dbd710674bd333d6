#include "engine/scene/SGModelInstance.h"

#include "core/String.h"
#include "engine/EngineLocator.h"
#include "engine/ResourceManager.h"
#include "engine/scene/CheckedStream.h"

namespace ZORBEL
{
namespace
{
// Models are loaded by their own resource class, named by hash here.
u32 modelResourceType()
{
    static const u32 s_hash = hashstr("ModelResource");
    return s_hash;
}
} // namespace

void SGModelInstance::setModel(const Uri& uri)
{
    m_model.reset();
    if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr)
        m_model = manager->make(uri, modelResourceType());
}

bool SGModelInstance::read(Stream* stream)
{
    if (!readNode(stream))
        return false;
    CheckedStream in(stream);
    // An empty or unknown model reads as an empty handle; only a cut record fails.
    m_model.read(&in);
    return !in.isShort();
}

bool SGModelInstance::write(Stream* stream) const
{
    if (!writeNode(stream))
        return false;
    CheckedStream out(stream);
    m_model.write(&out);
    return !out.isShort();
}
} // namespace ZORBEL
