#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"
#include "core/Types.h"

class StatLogger;

namespace ZORBEL
{
// Owns the statistics loggers and has the statistics tracker write its report when the engine
// shuts down with statistics logging on ("-statlogger on").
class StatManager : public Service<StatManager>
{
    ZORBEL_RTTI(StatManager, IService)

public:
    static constexpr u32 DEFAULT_CAPACITY = 1000;

    StatManager();
    ~StatManager() override;

    // Reports (when the engine's statistics logging is on), then destroys every logger.
    bool onShutdown() override;

    // Loggers are made by the statistics tools themselves; this creates none.
    StatLogger* createStatLogger();

    u32 getLoggerCount() const { return m_loggers.count(); }

private:
    void destroyLoggers();

    // Kept for the service's layout; nothing reads them yet.
    [[maybe_unused]] u32 m_count = 0;
    [[maybe_unused]] u32 m_capacity = DEFAULT_CAPACITY;
    TArray<StatLogger*> m_loggers;
};
} // namespace ZORBEL
