/*
 * Keeps the installed opener in a file-level pointer. current() falls back to a function-local
 * DesktopUrlOpener, and ScopedUrlOpener swaps the pointer in and restores the earlier one.
 */
#include "shell/ui/kit/UrlOpener.h"

#include <QDesktopServices>

namespace ZORBEL
{

namespace
{
UrlOpener* s_installed = nullptr;
} // namespace

UrlOpener& UrlOpener::current()
{
    static DesktopUrlOpener s_desktop;
    return s_installed ? *s_installed : s_desktop;
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

ScopedUrlOpener::ScopedUrlOpener(UrlOpener& opener) : m_previous(s_installed)
{
    s_installed = &opener;
}

ScopedUrlOpener::~ScopedUrlOpener()
{
    s_installed = m_previous;
}

} // namespace ZORBEL
