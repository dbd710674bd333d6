#pragma once

// The network status the shell keeps from launch on: one reachability target for the internet
// and one for the catalogue's host, their flags mapped to the three status values, and a signal
// on every report. The download gate and the start-up screen read it. Main thread.

#include "libreachability/Reachability.h"
#include "shell/core/Reachability.h"

#include <QObject>

#include <string>

namespace ZORBEL
{

class ReachabilityHelper : public QObject
{
    Q_OBJECT

public:
    // host: the catalogue's host ("127.0.0.1" for the local catalogue); api: the flag source.
    explicit ReachabilityHelper(std::string host, const ReachabilityApi& api = linuxReachabilityApi(),
                                QObject* parent = nullptr);
    ~ReachabilityHelper() override;

    // Clears the three flags and starts both targets; false when either cannot start.
    bool startHelper();
    void stopHelper();

    bool internetActive() const { return m_state.internetActive(); }
    bool hostActive() const { return m_state.hostActive(); }
    bool firstResponseAvailable() const { return m_state.firstResponseAvailable(); }

signals:
    // After every report of either target, with the flags above updated.
    void changed();

private:
    static void onFlags(ReachabilityTarget* target, ReachabilityFlags flags, void* context);
    void checkNetworkStatus(ReachabilityTarget* target, ReachabilityFlags flags);

    std::string m_host;
    const ReachabilityApi& m_api;
    ReachabilityTarget* m_internet = nullptr; // released through m_api
    ReachabilityTarget* m_hostTarget = nullptr;
    ReachabilityFlags m_internetFlags = 0;
    ReachabilityFlags m_hostFlags = 0;
    ReachabilityState m_state;
};

} // namespace ZORBEL
