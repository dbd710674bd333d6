// RFC 3339 texts through the backend's date-time scanner: parsing never fails hard, and every value
// that formats is a fixed point of format, parse, format. Its moment, where it has one, converts
// back to a value in every zone kind without trouble.

#include "FuzzSupport.h"

#include "libbackend/base/QRNDateTime.h"

#include <string_view>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = QRNDateTime::dateTimeWithRFC3339String(text);
    FUZZ_CHECK(value);
    FUZZ_CHECK(value->milliseconds() >= 0 && value->milliseconds() <= 999);
    std::string formatted = value->stringValue();
    (void)value->description();
    (void)value->timeZone();
    if (!formatted.empty())
    {
        auto again = QRNDateTime::dateTimeWithRFC3339String(formatted);
        FUZZ_CHECK(again->stringValue() == formatted);
    }
    std::optional<QRNDate> date = value->date();
    if (date)
    {
        for (const std::optional<TimeZone>& zone :
             {std::optional<TimeZone>(TimeZone::universal()), std::optional<TimeZone>(TimeZone::local()),
              value->timeZone(), std::optional<TimeZone>()})
        {
            auto back = QRNDateTime::dateTimeWithDate(date, zone);
            FUZZ_CHECK(back);
            (void)back->stringValue();
        }
    }
    value->setHasTime(!value->hasTime());
    (void)value->stringValue();
    return 0;
}
