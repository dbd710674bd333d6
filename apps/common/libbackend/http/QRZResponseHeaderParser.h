#pragma once

// Response header blocks as libcurl hands them over, one line at a time: the status line, the
// fields (continuation lines folded in), the blank line that ends the block. Informational blocks
// (1xx) are skipped. Also the redirect rule: which URL a redirect response leads to.

#include "libbackend/http/QRZURLRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

class QRZResponseHeaderParser
{
public:
    // Lines longer than this, or blocks with more fields, are dropped: a peer cannot make the
    // fetcher keep an unbounded header.
    static constexpr std::size_t MAX_LINE_LENGTH = 64 * 1024;
    static constexpr std::size_t MAX_FIELDS = 1000;

    // Takes one line (with or without its CR LF). Returns true when it ended a final (non-1xx)
    // block, whose response is then in takeResponse().
    bool feedLine(std::string_view line, const QRZURL& url);
    QRZHTTPURLResponse takeResponse() { return std::move(m_done); }
    // Whether a block is under way (a status line seen and not yet ended).
    bool inBlock() const { return m_inBlock; }

private:
    void addField(std::string_view line);

    QRZHTTPURLResponse m_current;
    QRZHTTPURLResponse m_done;
    std::string m_lastName;
    std::size_t m_fields = 0;
    bool m_inBlock = false;
};

// Redirect statuses the fetcher follows.
bool QRZIsRedirectStatus(int status);
// Where a redirect leads: Location resolved against the URL that answered; the answering URL's
// scheme is kept, except that "http" is upgraded to "https" when the Location asks for it (never
// the other way). Nothing when Location is missing or does not resolve to an http(s) URL.
std::optional<QRZURL> QRZRedirectURL(const QRZURL& answeringURL, const QRZHTTPURLResponse& response);

} // namespace ZORBEL
