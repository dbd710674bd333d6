#pragma once

// Uncaught-exception reporting: a terminate handler that reports the exception as a fatal
// exception hit through the default tracker, then hands over to the handler installed before. The
// report is bounded so that a dying process never hangs: the tracker's lock is waited for at most
// 1 s, the hit is sent once straight from the dying thread with a 4 s transfer limit, and only when
// that send fails is it stored for the next run; at most 5 s in all.

#include <chrono>
#include <exception>

namespace ZORBEL
{

class QRW;

class QRWCrashReporter
{
public:
    static constexpr std::chrono::milliseconds TOTAL_BUDGET{5000};
    static constexpr std::chrono::milliseconds LOCK_TIMEOUT{1000};
    static constexpr long SEND_TIMEOUT_MS = 4000;

    // Installs the handler (once: the handler before it is remembered only the first time) and
    // reports through facade.
    static void install(QRW* facade);
    // Puts the remembered handler back when ours is installed.
    static void uninstall();
    static bool isInstalled();
    static QRW* facade();

    // The terminate handler.
    [[noreturn]] static void onTerminate();
};

} // namespace ZORBEL
