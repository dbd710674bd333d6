#pragma once

// Opening a web or mail address outside the application. Screens open addresses through
// UrlOpener::current(): the desktop's opener in the application, a recording one that a test
// installs with ScopedUrlOpener. Main thread only.

#include <QUrl>

namespace ZORBEL
{

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // Hands url to whatever opens it; false when nothing could.
    virtual bool openUrl(const QUrl& url) = 0;

    // The opener installed last, or the desktop's when none is.
    static UrlOpener& current();
};

// Opens addresses with the desktop's handlers (browser, mail program).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override;
};

// Puts opener in place of the current one while it lives, then puts the previous one back.
class ScopedUrlOpener
{
public:
    explicit ScopedUrlOpener(UrlOpener& opener);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener&) = delete;
    ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;

private:
    UrlOpener* m_previous; // not owned
};

} // namespace ZORBEL
