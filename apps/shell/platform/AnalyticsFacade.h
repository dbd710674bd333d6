#pragma once

// What the engine-facing analytics entry points ask of the analytics library: set it up once,
// make the default tracker, set its parameters, send hits through it and dispatch. The shell's
// real one is QRWAnalyticsFacade; tests give a recording one.

#include "libanalytics/QRWFields.h"

#include <string>

namespace ZORBEL
{

class IAnalyticsFacade
{
public:
    virtual ~IAnalyticsFacade() = default;
    // Uncaught exceptions tracked, the dispatch interval and the library logger's level.
    virtual void start(double dispatchIntervalSeconds, unsigned logLevel) = 0;
    // Makes the tracker for the id and makes it the default one.
    virtual void createDefaultTracker(const std::string& trackingId, bool allowAdvertisingId) = 0;
    // On the default tracker; nothing without one.
    virtual void setParameter(const std::string& name, const std::string& value) = 0;
    virtual void send(const QRWParameters& hit) = 0;
    virtual void dispatch() = 0;
};

} // namespace ZORBEL
