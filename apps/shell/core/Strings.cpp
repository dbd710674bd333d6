/*
 * Turns a key file's text into the key-to-text map. An anonymous Reader walks the text once, and
 * skipBlank, expect and quoted each advance its one shared position and line count. parse chains
 * them once per entry, load reads the whole file into memory before calling parse, and get answers
 * lookups afterwards.
 */
#include "shell/core/Strings.h"

#include "core/Log.h"

#include <fstream>
#include <sstream>

namespace ZORBEL
{

namespace
{

// Holds a reference to the text, so the string must outlive the Reader; parse's argument does.
class Reader
{
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    // Skips white space and comments; false on an unterminated block comment.
    bool skipBlank()
    {
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos];
            if (c == '\n')
            {
                ++m_line;
                ++m_pos;
            }
            else if (c == ' ' || c == '\t' || c == '\r')
            {
                ++m_pos;
            }
            else if (m_text.compare(m_pos, 2, "//") == 0)
            {
                // Stops before the newline so that the next pass counts the line.
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                {
                    ++m_pos;
                }
            }
            else if (m_text.compare(m_pos, 2, "/*") == 0)
            {
                const std::size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string::npos)
                {
                    // The position stays on the opening marker and the lines inside are not
                    // counted, so the reported error line is the one where the comment starts.
                    return false;
                }
                // Newlines inside the comment are counted here because the position jumps past
                // them.
                for (std::size_t i = m_pos; i < end; ++i)
                {
                    m_line += m_text[i] == '\n';
                }
                m_pos = end + 2;
            }
            else
            {
                break;
            }
        }
        return true;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool expect(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool quoted(std::string& out)
    {
        out.clear();
        if (!expect('"'))
        {
            return false;
        }
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos++];
            if (c == '"')
            {
                return true;
            }
            if (c == '\n')
            {
                // The newline is consumed without being counted, so an error still names the line
                // the text opened on.
                return false; // texts do not run across lines
            }
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
            {
                return false;
            }
            const char escaped = m_text[m_pos++];
            switch (escaped)
            {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '"':
            case '\\':
                out += escaped;
                break;
            default:
                // Any other escape fails the whole entry.
                return false;
            }
        }
        return false;
    }

    int line() const { return m_line; }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

} // namespace

bool Strings::parse(const std::string& text, int* errorLine)
{
    Reader reader(text);
    std::string key;
    std::string value;
    for (;;)
    {
        bool ok = reader.skipBlank();
        // Empty or all-blank text succeeds with nothing added.
        if (ok && reader.atEnd())
        {
            return true;
        }
        // Short-circuits at the first failing step; a failed skipBlank at the top of the loop also
        // lands here.
        ok = ok && reader.quoted(key) && reader.skipBlank() && reader.expect('=') && reader.skipBlank() &&
             reader.quoted(value) && reader.skipBlank() && reader.expect(';');
        if (!ok || key.empty())
        {
            if (errorLine)
            {
                *errorLine = reader.line();
            }
            return false;
        }
        // A repeated key overwrites the earlier one, so the last entry in the file wins.
        m_texts[key] = value;
    }
}

bool Strings::load(const std::string& dir, const std::string& language)
{
    const std::string path = dir + "/" + language + ".strings";
    // Binary mode keeps carriage returns, which skipBlank treats as blanks between entries.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        Log::warning("Strings: cannot read %s", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    int line = 0;
    if (!parse(text.str(), &line))
    {
        Log::warning("Strings: %s:%d is not a \"KEY\" = \"text\"; entry", path.c_str(), line);
        // Pairs parsed before the faulty entry stay in the map.
        return false;
    }
    return true;
}

const std::string& Strings::get(const std::string& key) const
{
    const auto found = m_texts.find(key);
    // For a missing key this is a reference to the caller's own argument, valid only as long as
    // that object lives.
    return found == m_texts.end() ? key : found->second;
}

} // namespace ZORBEL
