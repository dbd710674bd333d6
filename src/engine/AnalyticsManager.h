#pragma once

#include "core/MemoryStream.h"
#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// The engine's place for analytics. Usage hits are sent by the platform's analytics library,
// which the scripts reach through their platform module; this service keeps a stream for them
// and otherwise does what every service does by default.
class AnalyticsManager : public Service<AnalyticsManager>
{
    ZORBEL_RTTI(AnalyticsManager, IService)

public:
    AnalyticsManager();
    ~AnalyticsManager() override;

private:
    MemoryStream m_stream;
};
} // namespace ZORBEL
