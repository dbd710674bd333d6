// ZipArchive over untrusted archive bytes (it opens only paths, so the bytes go to a file in the
// scratch directory first); reads and seeks take their sizes from the same bytes.

#include "FuzzSupport.h"
#include "ZipFuzz.h"

#include "core/ZipArchive.h"

#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = scratchFile("raw.zip");
    if (!writeFile(s_path, data, size))
        return 0;
    ZipArchive archive;
    if (!archive.open(s_path.c_str()))
        return 0;
    FuzzInput in(data, size);
    exerciseArchive(archive, in);
    archive.close();
    FUZZ_CHECK(!archive.isOpen() && archive.getCount() == 0);
    return 0;
}
