#pragma once

// Errors of the analytics library and their one-line descriptions.

#include <string>

namespace ZORBEL
{

struct QRWError
{
    std::string domain;
    long code = 0;
    std::string description;
};

class QRWUtil
{
public:
    static constexpr size_t EXCEPTION_DESCRIPTION_LENGTH = 150;

    // "domain code: description".
    static std::string descriptionFromError(const QRWError& error);
    // The exception being handled, at most 150 characters (QRWExceptionParser); "" outside a
    // handler.
    static std::string descriptionFromCurrentException();
};

} // namespace ZORBEL
