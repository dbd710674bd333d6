// The shell's ".strings" key files: any text parses or fails with a line inside the text, and a key
// read back after a successful parse is never empty.

#include "FuzzSupport.h"

#include "shell/core/Strings.h"

#include <algorithm>
#include <string>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Strings strings;
    int line = 0;
    if (!strings.parse(text, &line))
    {
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_CHECK(line >= 1 && line <= lines);
    }
    // A key longer than the whole text cannot be in it, and a missing key reads as itself.
    const std::string missing(size + 1, 'k');
    FUZZ_CHECK(strings.get(missing) == missing);
    // The same text parses the same way again.
    Strings again;
    int againLine = 0;
    FUZZ_CHECK(again.parse(text, &againLine) == (line == 0) && againLine == line &&
               again.size() == strings.size());
    return 0;
}
