// The analytics store's parameter texts, as read back from disk: current texts and the older
// file's, which are converted. Whatever is accepted is a map of texts that writes back and reads
// again unchanged.

#include "libanalytics/QRWStoredHit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace ZORBEL;

namespace
{
void roundTrip(const QRWHitParameters& accepted)
{
    std::string written = QRWStoredHitCodec::encodeParameters(accepted);
    if (written.size() > QRWStoredHitCodec::MAX_PARAMETERS_TEXT)
        return;
    QRWHitParameters again;
    if (!QRWStoredHitCodec::decodeParameters(written, again) || again != accepted)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    QRWHitParameters parameters;
    bool current = QRWStoredHitCodec::decodeParameters(text, parameters);
    if (current)
        roundTrip(parameters);

    QRWHitParameters converted;
    if (QRWStoredHitCodec::convertOlderParameters(text, "http://collector/collect", "3.0", converted))
    {
        if (converted.at("useSecure") != "0" || converted.at("qrwVersion") != "3.0")
            std::abort();
        for (const auto& [name, value] : converted)
        {
            if (name != "useSecure" && name != "qrwVersion" && name.front() != '&')
                std::abort();
        }
        roundTrip(converted);
    }
    else if (current)
        std::abort(); // what the current reader accepts, the older reader converts
    return 0;
}
