/*
 * Default construction and destruction of the analytics service and its stream.
 */
#include "engine/AnalyticsManager.h"

namespace ZORBEL
{
// Nothing to set up beyond the stream member's own constructor.
AnalyticsManager::AnalyticsManager() = default;

AnalyticsManager::~AnalyticsManager() = default;
} // namespace ZORBEL
