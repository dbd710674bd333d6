/*
 * Builds and checks the engine's story-play command line. Every argument and appended path must
 * pass isCommandLineSafe before it is joined with blanks. splitAsStoryPlay mirrors story play's
 * own split.
 */
#include "shell/core/PlayerCommandLine.h"

#include "shell/core/Files.h"

#include <algorithm>

namespace ZORBEL
{

namespace
{

bool holds(const std::vector<std::string>& arguments, const char* flag)
{
    // Starts at the second element, so the program's name never counts as a flag; an empty vector
    // starts at its end.
    return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), flag) !=
           arguments.end();
}

PlayerCommandLine refuse(const std::string& value)
{
    PlayerCommandLine result;
    result.refused = value;
    return result;
}

} // namespace

bool isCommandLineSafe(const std::string& value)
{
    if (value.empty())
    {
        return false;
    }
    return std::none_of(value.begin(), value.end(),
                        [](char c)
                        {
                            // The byte is read unsigned, so bytes from 0x80 up, as in UTF-8 names,
                            // pass, while blanks, control bytes and 0x7f do not.
                            const unsigned char byte = static_cast<unsigned char>(c);
                            return byte <= 0x20 || byte == 0x7f || c == '"';
                        });
}

PlayerCommandLine buildPlayerCommandLine(const std::vector<std::string>& arguments,
                                         const std::string& contentPath, const std::string& sharedDir)
{
    PlayerCommandLine result;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        if (!isCommandLineSafe(arguments[i]))
        {
            return refuse(arguments[i]);
        }
        if (arguments[i] == "-package")
        {
            // With nothing after "-package", an empty name is checked.
            const std::string name = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
            if (!isSafeName(name))
            {
                return refuse(name);
            }
        }
        result.text += arguments[i];
        result.text += ' ';
    }
    if (holds(arguments, "-package"))
    {
        if (!holds(arguments, "-root"))
        {
            if (!isCommandLineSafe(contentPath))
            {
                return refuse(contentPath);
            }
            // The previous argument already ended in a blank, so "-root" needs none before it.
            // contentPath has none after it, hence the leading blank of " -shared ". For example,
            // dummy_arg, -package, sablo with /c and /s gives "-package sablo -root /c -shared
            // /s".
            result.text += "-root ";
            result.text += contentPath;
        }
        if (!holds(arguments, "-shared"))
        {
            if (!isCommandLineSafe(sharedDir))
            {
                return refuse(sharedDir);
            }
            result.text += " -shared ";
            result.text += sharedDir;
        }
    }
    result.ok = true;
    return result;
}

std::vector<std::string> splitAsStoryPlay(const std::string& commandLine)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : commandLine)
    {
        if (c == ' ')
        {
            if (!piece.empty())
            {
                pieces.push_back(piece);
            }
            piece.clear();
        }
        else if (c != '"')
        {
            // Quotes vanish even inside a piece, so a"b becomes ab, and runs of blanks leave no
            // empty pieces.
            piece += c;
        }
    }
    if (!piece.empty())
    {
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace ZORBEL
