#pragma once

// The shell's file services: the content root the content library keeps its store in, names
// turned into paths, free space for the download check, and the merge of the bundle's preload
// content into an installed package.

#include <cstdint>
#include <optional>
#include <string>

namespace ZORBEL
{

// A name that may become one path component: 1 to 64 bytes of [A-Za-z0-9_.-], not starting with
// "." or "-" (so never "." or ".."). Every path built from a package or resource name goes
// through it; a refused name gives no path.
bool isSafeName(const std::string& name);

// "$XDG_DATA_HOME/zorbel/content" ("~/.local/share" when unset): the content library's root, the
// same default as the desktop host's content root, so the host plays what the shell installed.
// Empty when no data home is known.
std::string defaultContentRoot();

// Creates root with its parents. Returns root, or nothing with error set to the system's reason.
// Marking it excluded from backups has no meaning on Linux and is not done.
std::optional<std::string> getGlintwayDirectory(const std::string& root, std::string* error = nullptr);

// Free bytes for an unprivileged user on the file system that holds path; -1 when unknown.
std::int64_t getFreeDiskSpace(const std::string& path);

// The trusted certificate in the bundle's resources (not checked for existence).
std::string getPublicKey(const std::string& resourcesDir);

// No separate signature file is ever fetched: the content library checks each package's own
// signature members when it installs it. Always empty.
std::optional<std::string> getSignature(const std::string& name);

// Merges the tree below source into destination: directories are created, files copied, and
// nothing that exists in destination is replaced. A directory whose counterpart is not a directory
// (also a link) stops the merge with false. Links in source are skipped and links in destination
// are never followed. A missing source merges nothing and succeeds.
bool mergePreloadPath(const std::string& source, const std::string& destination);

// Merges the bundle's preload directory of package name into the installed package. False for a
// name isSafeName refuses, or when the merge fails.
bool mergePreloadedContent(const std::string& resourcesDir, const std::string& installedPath,
                           const std::string& name);

} // namespace ZORBEL
