#pragma once

// The engine's story-play command line, built from the start arguments the details screen sets.
// Story play splits the line at every blank and drops double quotes, so no quoting can carry a
// blank through: an argument, root or shared path that would split or change is refused instead.

#include <string>
#include <vector>

namespace ZORBEL
{

struct PlayerCommandLine
{
    // Empty when refused.
    std::string text;
    bool ok = false;
    // What was refused, for the error alert: the argument or path as given.
    std::string refused;
};

// A value story play gives back unchanged after its split: no blank, double quote or control
// byte, and not empty.
bool isCommandLineSafe(const std::string& value);

// Every argument from the second on (the first is the program's name or "dummy_arg"), each
// followed by a blank. When the arguments hold "-package": "-root" and contentPath unless they
// hold "-root", and " -shared" and sharedDir unless they hold "-shared". Refused when an argument
// is not command-line safe, the value after "-package" is not a safe name, or an appended path is
// not command-line safe.
PlayerCommandLine buildPlayerCommandLine(const std::vector<std::string>& arguments,
                                         const std::string& contentPath, const std::string& sharedDir);

// The pieces story play makes of a command line: split at blanks, double quotes dropped, empty
// pieces left out.
std::vector<std::string> splitAsStoryPlay(const std::string& commandLine);

} // namespace ZORBEL
