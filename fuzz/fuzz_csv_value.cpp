// CSV::parseValue over untrusted cell texts, and the typed cells it gives formatted into buffers
// of every small size and combined with each other.

#include "FuzzSupport.h"

#include "csv/CSV.h"

#include <cstring>
#include <string>

namespace
{
// Same type and same text, so that NaN components compare as equal.
bool sameCell(const CSV::Variant& a, const CSV::Variant& b)
{
    char left[512];
    char right[512];
    a.format(left, sizeof(left));
    b.format(right, sizeof(right));
    return a.getType() == b.getType() && std::strcmp(left, right) == 0;
}

void checkCell(const CSV::Variant& cell)
{
    const uint32_t type = cell.getType();
    FUZZ_CHECK(type <= CSV::TYPE_TEXT);
    FUZZ_CHECK(CSV::Variant::kindOf(type) <= 5);
    FUZZ_CHECK(cell.getComponentCount() == CSV::Variant::componentsOf(type));
    FUZZ_CHECK(cell.getComponentCount() <= 4);
    FUZZ_CHECK(std::strlen(cell.getText()) <= CSV::MAX_TEXT_LENGTH);
    for (uint32_t i = 0; i < 5; ++i)
    {
        cell.getBool(i);
        cell.getFloat(i);
        cell.getInt(i);
        cell.getUInt(i);
    }

    // Cut to the buffer and always terminated.
    char out[512];
    const uint32_t full = cell.format(out, sizeof(out));
    FUZZ_CHECK(full < sizeof(out) && std::strlen(out) == full);
    for (uint32_t size = 1; size <= full + 1 && size < 64; ++size)
    {
        char small[64];
        std::memset(small, 'x', sizeof(small));
        const uint32_t length = cell.format(small, size);
        FUZZ_CHECK(length < size && std::strlen(small) == length);
        FUZZ_CHECK(std::memcmp(small, out, length) == 0);
        FUZZ_CHECK(small[size] == 'x');
    }
    FUZZ_CHECK(cell.format(out, 0) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two cell texts, split at the first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string first = bytes.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : bytes.substr(split + 1).c_str();

    const CSV::Variant a = CSV::parseValue(first.c_str());
    const CSV::Variant b = CSV::parseValue(second.c_str());
    FUZZ_CHECK(a.isEmpty() == first.empty());
    checkCell(a);
    checkCell(b);
    // Equality is symmetric (a NaN component makes a cell unequal even to itself).
    FUZZ_CHECK((a == b) == (b == a));

    CSV::Variant sum = a;
    sum += b;
    FUZZ_CHECK(sum.getType() == a.getType());
    checkCell(sum);
    sum += sum;
    checkCell(sum);
    ++sum;
    --sum;
    checkCell(sum);
    CSV::Variant copied;
    copied.copy(b);
    FUZZ_CHECK(sameCell(copied, b));
    return 0;
}
