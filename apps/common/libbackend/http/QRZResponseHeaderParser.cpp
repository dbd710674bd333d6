/*
 * Turns response header lines, fed one at a time, into a QRZHTTPURLResponse and works out where a
 * redirect leads. feedLine starts a fresh response on each status line that statusOf accepts. It
 * passes the non-blank lines after it to addField. On the blank line it either drops the block
 * (status below 200) or moves it into m_done for takeResponse. m_lastName links a folded
 * continuation line to the field before it, m_fields caps the fields per block, and both are reset
 * with each status line. QRZRedirectURL works on a finished response and relies on
 * QRZURL::resolve.
 */
#include "libbackend/http/QRZResponseHeaderParser.h"

#include <cctype>

namespace ZORBEL
{

namespace
{
std::string_view trimmed(std::string_view text)
{
    // Only blanks and tabs go from the front, while CR and LF also go from the back, so a raw
    // header line with its line ending can be trimmed directly.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    {
        text.remove_suffix(1);
    }
    return text;
}

// "HTTP/1.1 200 OK", "HTTP/2 204": the three-digit code, or -1.
int statusOf(std::string_view line)
{
    if (line.substr(0, 5) != "HTTP/")
    {
        return -1;
    }
    // Example: "HTTP/1.1 200 OK" has its first space at 8, digits 9 to 11 give 200 and index 12 is
    // a blank, so 200 is returned; "HTTP/1.1 2000" fails the check after the digits and gives -1.
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4)
    {
        return -1;
    }
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
        {
            return -1;
        }
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > space + 4 && line[space + 4] != ' ' && line[space + 4] != '\r' &&
        line[space + 4] != '\n')
    {
        return -1;
    }
    // Codes 000 to 099 are refused, so a returned code is either -1 or between 100 and 999.
    return status >= 100 ? status : -1;
}
} // namespace

void QRZResponseHeaderParser::addField(std::string_view line)
{
    // Once the cap is reached, later fields and folded lines of this block are dropped silently.
    if (m_fields >= MAX_FIELDS)
    {
        return;
    }
    // feedLine passes only non-empty text, so front() is valid. With no earlier field (m_lastName
    // empty), a line starting with a blank is read as an ordinary field instead.
    if ((line.front() == ' ' || line.front() == '\t') && !m_lastName.empty())
    {
        // An obsolete folded line continues the previous field.
        auto it = m_current.headers.find(m_lastName);
        // A continuation that would push the value past MAX_LINE_LENGTH is dropped, and
        // continuations never count against MAX_FIELDS.
        if (it != m_current.headers.end() && it->second.size() + line.size() < MAX_LINE_LENGTH)
        {
            it->second += " " + std::string(trimmed(line));
        }
        return;
    }
    std::size_t colon = line.find(':');
    // A line with no colon, or with a colon first, is ignored without counting as a field.
    if (colon == std::string_view::npos || colon == 0)
    {
        return;
    }
    std::string name(trimmed(line.substr(0, colon)));
    std::string value(trimmed(line.substr(colon + 1)));
    if (name.empty())
    {
        return;
    }
    ++m_fields;
    m_lastName = name;
    // Each Set-Cookie value is kept separately here, even when the joined header below has no room
    // left.
    if (QRZEqualsIgnoringCase(name, "Set-Cookie"))
    {
        m_current.setCookies.push_back(value);
    }
    auto [it, inserted] = m_current.headers.emplace(name, value);
    // A repeated name keeps its first spelling as the map key, since names compare without case.
    // Later values are appended, and a value that would make the joined text reach MAX_LINE_LENGTH
    // is left out of headers.
    if (!inserted && it->second.size() + value.size() < MAX_LINE_LENGTH)
    {
        it->second += (QRZEqualsIgnoringCase(name, "Set-Cookie") ? "\n" : ", ") + value;
    }
}

bool QRZResponseHeaderParser::feedLine(std::string_view line, const QRZURL& url)
{
    // An overlong line is dropped without touching the block state.
    if (line.size() > MAX_LINE_LENGTH)
    {
        return false;
    }
    // A status line anywhere, even inside an unfinished block, discards the block in progress and
    // starts a new one.
    int status = statusOf(line);
    if (status > 0)
    {
        m_current = QRZHTTPURLResponse();
        m_current.url = url;
        m_current.statusCode = status;
        m_lastName.clear();
        m_fields = 0;
        m_inBlock = true;
        return false;
    }
    // Lines before the first status line, or after a block's blank line, are ignored.
    if (!m_inBlock)
    {
        return false;
    }
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\r' || content.back() == '\n'))
    {
        content.remove_suffix(1);
    }
    if (!content.empty())
    {
        addField(content);
        return false;
    }
    m_inBlock = false;
    // A 1xx block such as 100 Continue ends here and is discarded, and the next status line starts
    // over.
    if (m_current.statusCode < 200)
    {
        return false;
    }
    m_done = std::move(m_current);
    m_current = QRZHTTPURLResponse();
    return true;
}

bool QRZIsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<QRZURL> QRZRedirectURL(const QRZURL& answeringURL, const QRZHTTPURLResponse& response)
{
    std::optional<std::string> location = response.valueForHTTPHeaderField("Location");
    if (!location || location->empty())
    {
        return std::nullopt;
    }
    std::optional<QRZURL> target = answeringURL.resolve(*location);
    if (!target || (!target->isHTTP() && !target->isHTTPS()))
    {
        return std::nullopt;
    }
    bool upgrade = answeringURL.isHTTP() && target->isHTTPS();
    target->scheme = upgrade ? "https" : answeringURL.scheme;
    return target;
}

} // namespace ZORBEL
