/*
 * Turns the calling thread's stack and the exception being handled into text for a crash hit.
 * backtrace() gives up to 64 return addresses, and dladdr names each address's image and symbol.
 * demangle makes the symbol readable, and oneField squeezes blanks out so that every frame line
 * splits into fixed blank-separated fields. symbolFromStackFrame reads the symbol back from those
 * fields, and exceptionDescription joins the symbols after the type's name, cut to a length.
 */
#include "libanalytics/QRWExceptionParser.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZORBEL
{

namespace
{
constexpr int MAX_FRAMES = 64;

// Removes a blank that follows ",", ">" or "(" or precedes ")", ">", "&" or "*", and turns any
// other blank into "_": "std::map<int, long>" becomes "std::map<int,long>" and "foo(char const*)"
// becomes "foo(char_const*)". Blanks at either end are dropped, because the missing neighbour
// counts as "," before and ">" after.
std::string oneField(std::string symbol)
{
    std::string result;
    result.reserve(symbol.size());
    for (size_t i = 0; i < symbol.size(); ++i)
    {
        char c = symbol[i];
        if (c != ' ' && c != '\t')
        {
            result.push_back(c);
            continue;
        }
        // "a, b" and "> >" lose the blank; a blank between two words becomes "_".
        char before = result.empty() ? ',' : result.back();
        char after = i + 1 < symbol.size() ? symbol[i + 1] : '>';
        if (before == ',' || before == '>' || before == '(' || after == '>' || after == ')' || after == '&' ||
            after == '*')
            continue;
        result.push_back('_');
    }
    return result;
}
} // namespace

std::string QRWExceptionParser::demangle(const char* name)
{
    if (!name)
        return std::string();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer and status 0 on success; a name that is not a
    // mangled C++ name, such as a plain C symbol, fails and is returned unchanged.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return name;
    std::string result = demangled;
    std::free(demangled);
    return result;
}

std::string QRWExceptionParser::formatStackFrame(size_t index, const void* address)
{
    Dl_info info = {};
    const char* image = "???";
    std::string symbol;
    uintptr_t offset = 0;
    if (::dladdr(address, &info) != 0)
    {
        if (info.dli_fname && *info.dli_fname)
        {
            const char* slash = std::strrchr(info.dli_fname, '/');
            image = slash ? slash + 1 : info.dli_fname;
        }
        if (info.dli_sname)
        {
            symbol = oneField(demangle(info.dli_sname));
            // Offset from the start of the nearest exported symbol; the image-relative branch
            // below leaves the offset at 0.
            offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
        else if (info.dli_fbase)
        {
            // Without an exported name, the address inside its image, for addr2line.
            char text[32];
            std::snprintf(text, sizeof(text), "0x%" PRIxPTR,
                          reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase));
            symbol = text;
        }
    }
    if (symbol.empty())
        symbol = "???";
    char line[96];
    // The index padded to 4, the image (made one field by oneField) padded to 36, then the
    // 16-digit hex address, so that symbolFromStackFrame finds the symbol as field 4 and "+" as
    // field 5.
    std::snprintf(line, sizeof(line), "%-4zu%-36s0x%016" PRIxPTR " ", index, oneField(image).c_str(),
                  reinterpret_cast<uintptr_t>(address));
    return std::string(line) + symbol + " + " + std::to_string(offset);
}

std::vector<std::string> QRWExceptionParser::currentStackFrames()
{
    void* addresses[MAX_FRAMES];
    // backtrace fills at most MAX_FRAMES addresses, innermost call first.
    int count = ::backtrace(addresses, MAX_FRAMES);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        lines.push_back(formatStackFrame(static_cast<size_t>(i), addresses[i]));
    return lines;
}

std::optional<std::string> QRWExceptionParser::symbolFromStackFrame(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    // Splits on blanks, tabs and line breaks, keeping at most five fields; the rest of the line,
    // such as the offset, is never read.
    while (i < line.size() && fields.size() < 5)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    // Besides lines that are too short, a line whose fourth field is "+[NSException" yields
    // nothing, so those frames are left out of the trace.
    if (fields.size() < 4 || fields[3] == "+[NSException")
        return std::nullopt;
    // A line of exactly four fields has no fifth to join: its symbol is field 4 alone.
    if (fields.size() == 4 || fields[4] == "+")
        return std::string(fields[3]);
    return std::string(fields[3]) + " " + std::string(fields[4]);
}

std::string QRWExceptionParser::exceptionDescription(const std::string& name,
                                                     const std::vector<std::string>& frameLines,
                                                     size_t maxLength)
{
    std::string text = name;
    bool traced = false;
    // Starts at the third line, skipping the two innermost frame lines.
    for (size_t i = 2; i < frameLines.size(); ++i)
    {
        // The length is checked only before each frame, so the last append may overshoot and the
        // cut below trims it. Name "std::bad_alloc" with maxLength 20 passes 20 characters once
        // "\nTrace:" and the first symbol are added, the loop stops, and the result is cut to
        // "std::bad_alloc\nTrace".
        if (maxLength > 0 && text.size() >= maxLength)
            break;
        std::optional<std::string> symbol = symbolFromStackFrame(frameLines[i]);
        if (!symbol)
            continue;
        // "\nTrace:" is added only before the first readable symbol, so a stack with none gives
        // just the name.
        if (!traced)
        {
            text += "\nTrace:";
            traced = true;
        }
        text += "\n" + *symbol;
    }
    if (maxLength > 0 && text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

std::string QRWExceptionParser::exceptionDescription(const std::type_info& type, size_t maxLength)
{
    return exceptionDescription(demangle(type.name()), currentStackFrames(), maxLength);
}

std::string QRWExceptionParser::currentExceptionDescription(size_t maxLength)
{
    // Null when no exception is being handled on this thread.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return std::string();
    return exceptionDescription(*type, maxLength);
}

} // namespace ZORBEL
