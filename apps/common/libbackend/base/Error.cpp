/*
 * Looks up userInfo values and derives an error's readable description from them.
 */
#include "libbackend/base/Error.h"

#include <cinttypes>
#include <cstdio>

namespace ZORBEL
{

const std::any* Error::valueForKey(const std::string& key) const
{
    auto found = userInfo.find(key);
    return found == userInfo.end() ? nullptr : &found->second;
}

std::string Error::stringForKey(const std::string& key) const
{
    const std::any* value = valueForKey(key);
    if (!value)
    {
        return std::string();
    }
    // Texts stored either as std::string or as const char* are accepted; a null pointer reads as
    // empty.
    if (const std::string* text = std::any_cast<std::string>(value))
    {
        return *text;
    }
    if (const char* const* text = std::any_cast<const char*>(value))
    {
        return *text ? std::string(*text) : std::string();
    }
    return std::string();
}

std::string Error::description() const
{
    std::string text = stringForKey(ERROR_DESCRIPTION_KEY);
    if (!text.empty())
    {
        return text;
    }
    text = "The operation couldn't be completed. ";
    std::string reason = failureReason();
    if (!reason.empty())
    {
        return text + reason;
    }
    char code_[32];
    // With neither description nor reason, domain "X" and code 5 give "The operation couldn't be
    // completed. (X error 5.)".
    std::snprintf(code_, sizeof(code_), "%" PRId64, code);
    return text + "(" + domain + " error " + code_ + ".)";
}

} // namespace ZORBEL
