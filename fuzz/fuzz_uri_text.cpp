// Uri over untrusted text: the split into scheme, path and fragment, the copies, and the
// serialised form written and read back.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "core/String.h"
#include "core/Uri.h"

#include <cstring>
#include <memory>
#include <string>

using namespace ZORBEL;

namespace
{
std::string orEmpty(const char* text)
{
    return text ? text : "";
}

// The URI of `measured` (the text up to its first NUL) as Uri.h describes it.
void checkParsed(const Uri& uri, const std::string& measured)
{
    FUZZ_CHECK(uri.text() == measured);
    FUZZ_CHECK(uri.length() == measured.size());
    FUZZ_CHECK(uri.isEmpty() == measured.empty());
    if (measured.empty())
    {
        FUZZ_CHECK(!uri.isValid() && uri.hash() == 0 && uri.kind() == Uri::KIND_OTHER);
        return;
    }
    FUZZ_CHECK(uri.hash() == hashstr(measured.c_str()));
    const size_t colon = measured.find(':');
    FUZZ_CHECK(uri.isValid() == (colon != std::string::npos));
    if (!uri.isValid())
    {
        FUZZ_CHECK(!uri.scheme() && !uri.path() && !uri.fragment());
        return;
    }
    FUZZ_CHECK(orEmpty(uri.scheme()) == measured.substr(0, colon));
    const size_t sharp = measured.find('#', colon + 1);
    if (sharp == std::string::npos)
    {
        FUZZ_CHECK(!uri.fragment());
        FUZZ_CHECK(orEmpty(uri.path()) == measured.substr(colon + 1));
    }
    else
    {
        FUZZ_CHECK(orEmpty(uri.path()) == measured.substr(colon + 1, sharp - colon - 1));
        FUZZ_CHECK(orEmpty(uri.fragment()) == measured.substr(sharp + 1));
    }
    FUZZ_CHECK(uri.kind() <= Uri::KIND_OTHER);
}

void checkSame(const Uri& a, const Uri& b)
{
    FUZZ_CHECK(std::strcmp(a.text(), b.text()) == 0);
    FUZZ_CHECK(a.isValid() == b.isValid() && a.hash() == b.hash() && a.kind() == b.kind());
    FUZZ_CHECK(a.length() == b.length() && a.bufferSize() == b.bufferSize());
    FUZZ_CHECK(orEmpty(a.scheme()) == orEmpty(b.scheme()) && orEmpty(a.path()) == orEmpty(b.path()));
    FUZZ_CHECK((a.fragment() == nullptr) == (b.fragment() == nullptr));
    FUZZ_CHECK(orEmpty(a.fragment()) == orEmpty(b.fragment()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string measured = text.c_str();

    // The whole text, terminated.
    const Uri whole(text.c_str());
    checkParsed(whole, measured);

    // A counted text in a block of exactly its size, with no terminator behind it: the parse
    // must stop at the count.
    if (size > 0)
    {
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), data, size);
        const Uri counted(exact.get(), static_cast<u32>(size));
        checkSame(counted, whole);
        // A shorter count cuts the text.
        const u32 cut = static_cast<u32>(data[0]) % size + 1;
        const Uri prefix(exact.get(), cut);
        checkParsed(prefix, std::string(text.data(), cut).c_str());
    }

    // Copies, self-assignment and assignment over a URI held on the heap.
    Uri copy(whole);
    checkSame(copy, whole);
    const Uri& self = copy;
    copy = self;
    checkSame(copy, whole);
    Uri other(std::string(300, 'x').append(":long").c_str());
    other = whole;
    checkSame(other, whole);

    // Written and read back, the record gives the same URI and nothing more.
    MemoryStream stream;
    FUZZ_CHECK(whole.write(&stream) == 1);
    const u32 written = stream.size();
    FUZZ_CHECK(stream.setPosition(0));
    Uri back;
    FUZZ_CHECK(back.read(&stream) == 1);
    FUZZ_CHECK(stream.getPosition() == written);
    checkSame(back, whole);
    FUZZ_CHECK(back.isInline() == (whole.isInline()));

    // Splitting a scratch copy in place, scheme only.
    std::string scratch = text;
    Uri splitter;
    FUZZ_CHECK(splitter.splitUri(scratch.data(), true) == (measured.find(':') != std::string::npos));
    return 0;
}
