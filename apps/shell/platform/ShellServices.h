#pragma once

// Hands the engine the shell's analytics and audio state as the client library's C record. Both
// objects must outlive every engine played until removeShellServices. Main thread only.

namespace ZORBEL
{

class IAudio;
class IOSAnalytics;

// A null part answers as a device without the shell.
void installShellServices(IOSAnalytics* analytics, IAudio* audio);
void removeShellServices();

} // namespace ZORBEL
