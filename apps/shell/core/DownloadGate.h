#pragma once

// Whether a download may start on the network the shell sees, and which alert explains a refusal.

namespace ZORBEL
{

enum EDownloadGate : int
{
    DOWNLOAD_GATE_ALLOWED = 0,
    // Only the catalogue's host answers and the user asked for downloads on Wi-Fi only.
    DOWNLOAD_GATE_WIFI_NEEDED = 1,
    DOWNLOAD_GATE_CONNECTION_NEEDED = 2,
};

// The internet wins whatever the Wi-Fi setting says; the setting matters only when the host alone
// answers.
EDownloadGate downloadGate(bool internetActive, bool hostActive, bool downloadOnlyOnWifi);

// The alert's message key of a refusal; null for DOWNLOAD_GATE_ALLOWED.
const char* downloadGateMessageKey(EDownloadGate gate);

} // namespace ZORBEL
