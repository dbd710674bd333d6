#pragma once

// The feedback form's texts: the device summary as the five-line HTML fragment the mail carries,
// the same summary as plain text for the screen, the machine's display name, and the mailto:
// address that hands subject, recipient and body to the user's mail program.

#include <cstdint>
#include <optional>
#include <string>

namespace ZORBEL
{

struct DeviceSummary
{
    // The localised "v", a blank and the version number, as one text.
    std::string versionText;
    // When the application was built, for example "Fri Jul 24 12:27:08 2015".
    std::string buildTime;
    // The machine identifier ("x86_64") and the system's name and version.
    std::string machine;
    std::string systemName;
    std::string systemVersion;
    // The current date and time, already formatted for the user's locale.
    std::string time;
    // Bytes of the file system holding the home directory; none when it cannot be asked.
    std::optional<std::uint64_t> totalDiskSpace;
    std::optional<std::uint64_t> freeDiskSpace;
};

// The display name of a machine identifier: a known phone, tablet or player, "Simulator" for a
// desktop processor ("i386", "x86_64"), otherwise "Unknown: " and the identifier.
std::string platformString(const std::string& machine);

// Five lines, each ending in "<br>", the last followed by one more "<br>".
std::string platformDetails(const DeviceSummary& summary);

// The fragment without "<b>" and "</b>", each "<br>" a line break.
std::string htmlToPlainText(const std::string& html);

// "mailto:" the address, with the subject and the body (its "<br>" as line breaks) as
// percent-encoded query fields; line breaks travel as CR LF.
std::string feedbackMailtoUrl(const std::string& address, const std::string& subject,
                              const std::string& htmlBody);

// The machine identifier, system name and version from uname, and the disk sizes of the file
// system holding home (nothing for a size that cannot be read).
void readDeviceFacts(const std::string& home, DeviceSummary& summary);

} // namespace ZORBEL
