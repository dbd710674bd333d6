// Version texts: whatever parses prints a text that parses back to an equal, valid version, and the
// parse never keeps more of the tag than its limit or any white space.

#include "FuzzSupport.h"

#include "libcontent/Version.h"

#include <cstring>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text ends at its first NUL, as a String holds it.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    const Version version{String(text.c_str())};
    FUZZ_CHECK(version.tag().length() <= Version::MAX_TAG_LENGTH);
    FUZZ_CHECK(!std::strpbrk(version.tag().c_str(), " \t\n\v\f\r"));
    if (!version.isValid())
    {
        FUZZ_CHECK(version.major() == 0 && version.minor1() == 0 && version.minor2() == 0 &&
                   !version.tag().hasText());
        FUZZ_CHECK(version.str() == "0.0.0");
        return 0;
    }
    const Version again(version.str());
    FUZZ_CHECK(again.isValid());
    FUZZ_CHECK(again == version);
    FUZZ_CHECK(!(again < version) && !(version < again));
    return 0;
}
