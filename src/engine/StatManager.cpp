/*
 * Keeps a list of logger pointers and deletes them in destroyLoggers. Both shutdown and
 * destruction call it, and the second call finds the list already empty.
 */
#include "engine/StatManager.h"

#include "engine/Engine.h"
#include "stattracker/StatLogger.h"
#include "stattracker/StatTracker.h"

namespace ZORBEL
{
StatManager::StatManager() = default;

StatManager::~StatManager()
{
    destroyLoggers();
    // Frees the list's own storage once its entries are deleted.
    m_loggers.deallocate();
}

bool StatManager::onShutdown()
{
    const Engine* engine = Engine::getInstance();
    if (engine && engine->getStatLogger())
        StatTracker::report(StatTracker::global());
    destroyLoggers();
    return true;
}

StatLogger* StatManager::createStatLogger()
{
    return nullptr;
}

void StatManager::destroyLoggers()
{
    for (u32 i = 0; i < m_loggers.count(); ++i)
        delete m_loggers[i];
    m_loggers.clear();
}
} // namespace ZORBEL
