#pragma once

// The shell's visible texts: one key file per language, lines of the form
//     "KEY" = "text";
// with /* */ and // comments and the escapes \" \\ \n \t. A key that is missing reads as itself.

#include <string>
#include <unordered_map>

namespace ZORBEL
{

class Strings
{
public:
    Strings() = default;

    // Parses a key file's text. Returns false (keeping the pairs read before the fault) at the
    // first malformed entry, with its line in *errorLine when given.
    bool parse(const std::string& text, int* errorLine = nullptr);
    // Reads "<dir>/<language>.strings"; false when the file cannot be read or does not parse.
    bool load(const std::string& dir, const std::string& language);

    // The text of key, or the key itself when there is none.
    const std::string& get(const std::string& key) const;
    std::size_t size() const { return m_texts.size(); }

private:
    std::unordered_map<std::string, std::string> m_texts;
};

} // namespace ZORBEL
