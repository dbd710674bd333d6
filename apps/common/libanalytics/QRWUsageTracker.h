#pragma once

// Records which library operations the application used, as one character per call; every hit
// carries the sequence gathered since the previous hit ("&_u").

#include <string>

namespace ZORBEL
{

class QRWUsageTracker
{
public:
    // Appends the code of the operation (its selector name, such as "send:") when the table has
    // one; any thread.
    static void trackAction(const char* operation);
    // The same with the code looked up already (codeForOperation); 0 records nothing.
    static void trackCode(char code);
    // "." and the sequence gathered so far, or "" when nothing was; starts a new sequence.
    static std::string getUsageSequence();
    // The code of an operation, or 0 when it has none.
    static char codeForOperation(const char* operation);
};

} // namespace ZORBEL
