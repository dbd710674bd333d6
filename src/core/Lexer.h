#pragma once

#include "core/Types.h"

namespace ZORBEL
{
enum ELexType : u32
{
    LEX_END = 0x100,
    LEX_IDENTIFIER = 0x101,
    LEX_STRING = 0x102,
    LEX_FLOAT = 0x103,
    LEX_INTEGER = 0x104,
    LEX_CHAR = 0x105,
    LEX_PUNCTUATION = 0x106,
    LEX_OPERATOR = 0x107,
    LEX_ERROR = 0x108,
};

// Splits a text held in memory into tokens for the effect compiler. It keeps one current token,
// a read position and a line counter; it allocates nothing and never copies the source.
// The compiler reads m_pos, m_line and the raw characters directly (code blocks are taken verbatim,
// and it steps back over the character an operator consumed), so those stay public.
class Lexer
{
public:
    // Longest token text kept; longer tokens are still consumed whole, their text is cut here.
    static constexpr u32 MAX_TOKEN_LENGTH = 67;

    Lexer(const char* text, unsigned length);

    // Lexes the next token into m_type and m_text; true unless it is LEX_END or LEX_ERROR.
    bool nextToken();
    // The current token has that kind and, when text is not null, that text.
    bool tokenIs(ELexType type, const char* text, bool ignoreCase) const;
    // Lexes the next token (it becomes current) and tests it; false for LEX_END and LEX_ERROR.
    bool nextTokenIs(ELexType type, const char* text, bool ignoreCase);
    // Skips blanks, line feeds and comments and returns (consumes) the next other character;
    // NUL at the end of the input.
    char nextNonWhitespaceChar();

    // One raw character: the one at m_pos while it lies inside the source (m_pos advances),
    // otherwise NUL without moving.
    char readChar();
    // Steps back over the character just read; nothing when the last read hit the end.
    void giveBack();

    ELexType type() const { return m_type; }
    const char* text() const { return m_text; }
    u32 line() const { return m_line; }

    ELexType m_type = LEX_END;
    char m_text[MAX_TOKEN_LENGTH + 1];
    const char* m_pos = nullptr;
    u32 m_line = 1;
    const char* m_source = nullptr;
    u32 m_length = 0;

private:
    void clearText();
    // Appends to m_text; characters past MAX_TOKEN_LENGTH are dropped.
    void appendText(char c);
    // Both return false when the end of the input or a NUL came first.
    bool skipLineComment();
    bool skipBlockComment();

    u32 m_textLength = 0;
    bool m_lastReadAdvanced = false;
};
} // namespace ZORBEL
