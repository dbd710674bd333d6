/*
 * Decides from three connection flags whether a download may start, and maps a refusal to the key
 * of the alert that explains it.
 */
#include "shell/core/DownloadGate.h"

namespace ZORBEL
{

EDownloadGate downloadGate(bool internetActive, bool hostActive, bool downloadOnlyOnWifi)
{
    if (internetActive || (hostActive && !downloadOnlyOnWifi))
    {
        return DOWNLOAD_GATE_ALLOWED;
    }
    // Reached only without internet: (false, true, true) gives WIFI_NEEDED, and any call with the
    // host silent gives CONNECTION_NEEDED.
    return hostActive ? DOWNLOAD_GATE_WIFI_NEEDED : DOWNLOAD_GATE_CONNECTION_NEEDED;
}

const char* downloadGateMessageKey(EDownloadGate gate)
{
    switch (gate)
    {
    case DOWNLOAD_GATE_WIFI_NEEDED:
        return "network_wifi_connection_needed";
    case DOWNLOAD_GATE_CONNECTION_NEEDED:
        return "network_connection_needed";
    case DOWNLOAD_GATE_ALLOWED:
        break;
    }
    return nullptr;
}

} // namespace ZORBEL
