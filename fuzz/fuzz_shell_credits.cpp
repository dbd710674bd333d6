// The credits text's bold runs: any bytes split into runs without reading past the input (the
// view is the fuzzer's own exact buffer), no run is empty, and the runs joined give the text up to
// its first zero byte with every tag taken out.

#include "FuzzSupport.h"

#include "shell/core/CreditsRuns.h"

#include <string>
#include <string_view>

using namespace ZORBEL;

namespace
{
std::string withoutTags(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::string out;
    for (std::size_t at = 0; at < text.size();)
    {
        if (text.substr(at).starts_with("<b>"))
        {
            at += 3;
        }
        else if (text.substr(at).starts_with("</b>"))
        {
            at += 4;
        }
        else
        {
            out += text[at++];
        }
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<CreditsRun> runs = parseCreditsRuns(text);
    std::string joined;
    for (const CreditsRun& run : runs)
    {
        FUZZ_CHECK(!run.text.empty());
        joined += run.text;
    }
    FUZZ_CHECK(joined == withoutTags(text));
    return 0;
}
