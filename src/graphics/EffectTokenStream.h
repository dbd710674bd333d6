#pragma once

#include "core/Lexer.h"
#include "core/Types.h"

namespace ZORBEL
{
// The effect compiler's view of a lexer: once the lexer meets the end of the text or a character
// it does not accept, the stream is over for good (reading on would lex past the bad character).
class EffectTokenStream
{
public:
    EffectTokenStream(const char* text, u32 length) : m_lexer(text, length) {}

    // Reads the next token; false once the stream is over.
    bool next()
    {
        if (m_ended)
            return false;
        if (!m_lexer.nextToken())
        {
            m_ended = true;
            return false;
        }
        return true;
    }
    // Reads the next token and tests it; word texts are compared ignoring case when asked.
    bool nextIs(ELexType type, const char* text = nullptr, bool ignoreCase = false)
    {
        return next() && m_lexer.tokenIs(type, text, ignoreCase);
    }
    // Tests the current token (false once the stream is over).
    bool is(ELexType type, const char* text = nullptr, bool ignoreCase = false) const
    {
        return !m_ended && m_lexer.tokenIs(type, text, ignoreCase);
    }
    bool isWord(const char* word) const { return is(LEX_IDENTIFIER, word, true); }

    // The current token's text; empty once the stream is over at its end.
    const char* text() const { return m_lexer.text(); }
    u32 line() const { return m_lexer.line(); }
    bool ended() const { return m_ended; }
    // For readers that take raw characters (code blocks) or step back over an operator's
    // consumed character (signed numbers).
    Lexer& lexer() { return m_lexer; }
    void end() { m_ended = true; }

private:
    Lexer m_lexer;
    bool m_ended = false;
};
} // namespace ZORBEL
