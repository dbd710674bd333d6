#pragma once

// Describes an exception for a crash hit: its type's name, then "\nTrace:" and one symbol per call
// frame. Frame lines are written "index image address symbol + offset"; the symbol is read back
// from the fourth field.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace ZORBEL
{

class QRWExceptionParser
{
public:
    // name, then for the frame lines from the third on "\nTrace:" (once) and "\n" + symbol, cut to
    // maxLength characters (0 = no limit).
    static std::string exceptionDescription(const std::string& name,
                                            const std::vector<std::string>& frameLines, size_t maxLength);
    // The same for a thrown type with the calling thread's stack.
    static std::string exceptionDescription(const std::type_info& type, size_t maxLength);
    // The exception being handled (inside a catch block or a terminate handler); "" when none.
    static std::string currentExceptionDescription(size_t maxLength);

    // The symbol of a frame line: field 4, joined with field 5 by a blank unless field 5 is "+".
    // Nothing for fewer than four fields or for the "+[NSException" frames of the old layout.
    static std::optional<std::string> symbolFromStackFrame(std::string_view line);

    // The calling thread's stack as frame lines (from backtrace(), symbols by dladdr, demangled).
    static std::vector<std::string> currentStackFrames();
    // One frame line for a code address. Blanks inside a demangled name are removed or made "_",
    // so the symbol stays one field.
    static std::string formatStackFrame(size_t index, const void* address);
    static std::string demangle(const char* name);
};

} // namespace ZORBEL
