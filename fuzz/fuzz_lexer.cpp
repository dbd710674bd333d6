// The effect lexer over untrusted source text held without a terminator, as the effect compiler
// drives it: whole token streams, and the compiler's mix of token, character and step-back calls.

#include "FuzzSupport.h"

#include "core/Lexer.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace ZORBEL;

namespace
{
void checkState(const Lexer& lexer, const char* source, size_t size, u32 lineFeeds)
{
    FUZZ_CHECK(lexer.m_pos >= source && lexer.m_pos <= source + size);
    FUZZ_CHECK(std::strlen(lexer.m_text) <= Lexer::MAX_TOKEN_LENGTH);
    FUZZ_CHECK(lexer.m_line >= 1 && lexer.m_line - 1 <= lineFeeds);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the source's size: a read past its end is an overflow.
    std::unique_ptr<char[]> source(new char[size ? size : 1]);
    if (size)
        std::memcpy(source.get(), data, size);
    const u32 lineFeeds = static_cast<u32>(std::count(data, data + size, '\n'));

    // Every token consumes at least one character, so the stream ends within size tokens.
    {
        Lexer lexer(source.get(), static_cast<unsigned>(size));
        size_t tokens = 0;
        for (;;)
        {
            const char* before = lexer.m_pos;
            const bool ok = lexer.nextToken();
            checkState(lexer, source.get(), size, lineFeeds);
            FUZZ_CHECK(ok == (lexer.type() != LEX_END && lexer.type() != LEX_ERROR));
            if (!ok)
                break;
            FUZZ_CHECK(lexer.m_pos > before);
            FUZZ_CHECK(++tokens <= size);
        }
    }

    // The compiler's calls, chosen by the source bytes themselves, carrying on past errors.
    Lexer lexer(source.get(), static_cast<unsigned>(size));
    char previous[Lexer::MAX_TOKEN_LENGTH + 1] = {};
    for (size_t i = 0; i < 2 * size + 4; ++i)
    {
        const u8 op = size ? data[i % size] : 0;
        switch (op % 7)
        {
        case 0:
        case 1:
            std::strcpy(previous, lexer.text());
            lexer.nextToken();
            break;
        case 2:
            lexer.nextNonWhitespaceChar();
            break;
        case 3:
            lexer.readChar();
            break;
        case 4:
            lexer.giveBack();
            break;
        case 5:
            lexer.tokenIs(static_cast<ELexType>(LEX_END + op % 9), (op & 0x10) ? previous : nullptr,
                          op & 0x20);
            break;
        default:
            lexer.nextTokenIs(static_cast<ELexType>(LEX_END + op % 9), previous, op & 0x20);
            break;
        }
        checkState(lexer, source.get(), size, lineFeeds);
    }
    return 0;
}
