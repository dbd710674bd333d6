#pragma once

// Watches whether the collector's host can be reached and tells its delegate (the dispatcher) when
// the status changes, so that dispatching pauses while offline. The platform's watch is reached
// through a table of five functions, which tests replace.

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "libbackend/base/RunLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace ZORBEL
{

class QRWReachabilityChecker;

enum EQRWReachabilityStatus : u32
{
    QRW_REACHABILITY_UNKNOWN = 0,
    QRW_REACHABILITY_NOT_REACHABLE = 1,
    QRW_REACHABILITY_WIFI = 2,
    QRW_REACHABILITY_CELLULAR = 3,
};

class QRWReachabilityDelegate
{
public:
    virtual ~QRWReachabilityDelegate() = default;
    virtual void reachabilityStatusChanged(QRWReachabilityChecker& checker, u32 status) = 0;
};

// A watch target is opaque to the checker.
struct QRWReachabilityApi
{
    std::function<void*(const char* host)> create;
    std::function<bool(void* target, std::function<void(u32 flags)> callback)> setCallback;
    std::function<bool(void* target, RunLoop& loop)> schedule;
    std::function<bool(void* target, RunLoop& loop)> unschedule;
    std::function<void(void* target)> release;

    // The Linux watch (libreachability's table).
    static QRWReachabilityApi platform();
};

class QRWReachabilityChecker : public NonCopyable
{
public:
    // delegate is not owned and outlives the checker (or is cleared first). Callbacks run on loop,
    // the thread that starts and stops the checker.
    QRWReachabilityChecker(QRWReachabilityDelegate* delegate, std::string host,
                           RunLoop& loop = RunLoop::main());
    ~QRWReachabilityChecker();

    // False for an empty host (with the error "Invalid host specified.").
    bool isValid() const { return !m_host.empty(); }
    void setDelegate(QRWReachabilityDelegate* delegate) { m_delegate = delegate; }
    // Only while stopped; else refused with an error.
    bool setReachabilityApi(QRWReachabilityApi api);

    // True when already running.
    bool start();
    void stop();
    bool isActive() const { return m_target != nullptr; }
    u32 reachabilityStatus() const { return m_status; }

    static u32 statusForFlags(u32 flags);
    // The watch's callback: logs, and tells the delegate when the status changes.
    void reachabilityFlagsChanged(u32 flags);

private:
    QRWReachabilityApi m_api;
    std::string m_host;
    RunLoop& m_loop;
    QRWReachabilityDelegate* m_delegate;
    void* m_target = nullptr;
    std::shared_ptr<bool> m_alive;
    u32 m_status = QRW_REACHABILITY_UNKNOWN;
};

} // namespace ZORBEL
