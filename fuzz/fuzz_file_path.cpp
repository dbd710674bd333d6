// FilePath over untrusted path text: the split into directory, name and extension, and copies.

#include "FuzzSupport.h"

#include "core/FilePath.h"

#include <string>

using ZORBEL::FilePath;

namespace
{
std::string orEmpty(const char* text)
{
    return text ? text : "";
}

// Checks the parts against the header's description of them.
void checkParts(const FilePath& path, const std::string& given)
{
    const std::string whole = given.find('/') == std::string::npos ? "./" + given : given;
    FUZZ_CHECK(path.path() && whole == path.path());
    FUZZ_CHECK(path.directory() != nullptr);
    if (whole == "/")
    {
        FUZZ_CHECK(orEmpty(path.directory()) == "/");
        FUZZ_CHECK(!path.name() && !path.extension() && !path.fileName());
        return;
    }
    const size_t slash = whole.rfind('/');
    const std::string fileName = whole.substr(slash + 1);
    FUZZ_CHECK(path.fileName() && fileName == path.fileName());
    FUZZ_CHECK(orEmpty(path.directory()) == (slash == 0 ? "/" : whole.substr(0, slash)));
    FUZZ_CHECK(path.name() != nullptr);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
    {
        FUZZ_CHECK(!path.extension());
        FUZZ_CHECK(fileName == path.name());
    }
    else
    {
        FUZZ_CHECK(path.extension() && fileName.substr(dot + 1) == path.extension());
        FUZZ_CHECK(fileName.substr(0, dot) == path.name());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path ends at its first NUL, as a C string does.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string given = text.c_str();

    FilePath path(given.c_str());
    checkParts(path, given);

    const FilePath copy(path);
    checkParts(copy, given);

    // Assignment over a path already held, and a re-parse replacing it.
    FilePath other("seed/other.txt");
    other = path;
    checkParts(other, given);
    const FilePath& self = other;
    other = self;
    checkParts(other, given);
    FUZZ_CHECK(path.parse(given.c_str()));
    checkParts(path, given);
    FUZZ_CHECK(!path.parse(nullptr));
    FUZZ_CHECK(!path.path() && !path.directory() && !path.name() && !path.extension() && !path.fileName());
    return 0;
}
