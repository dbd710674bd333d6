/*
 * Tokenizes by the first character of each token. nextNonWhitespaceChar skips blanks and comments
 * and counts lines. nextToken then picks identifier, number, punctuation, operator, string or char
 * from that first character and reads the rest with readChar. It uses giveBack to step back over a
 * terminator it should not keep. giveBack only undoes a read that advanced, so reading past the
 * end and stepping back never moves m_pos. appendText caps the token text, but the source is still
 * consumed to the token's end.
 */
#include "core/Lexer.h"

#include <strings.h>

#include <cstring>

namespace ZORBEL
{
namespace
{
// Character classes by the C locale, written out so the host locale cannot change them.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isIdentifierChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '_';
}

bool isPunctuation(char c)
{
    switch (c)
    {
    case '#':
    case '(':
    case ')':
    case ',':
    case ';':
    case '[':
    case '\\':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

bool isOperatorChar(char c)
{
    switch (c)
    {
    case '?':
    case ':':
    case '!':
    case '=':
    case '+':
    case '-':
    case '*':
    case '/':
    case '.':
    case '>':
    case '<':
    case '&':
    case '|':
    case '%':
    case '^':
    case '~':
        return true;
    default:
        return false;
    }
}

// This is the whole operator set. A run of operator characters is an operator only when its full
// text matches one entry, so "+-" becomes an error rather than two tokens.
const char* const s_operators[] = {
    "+",  "++",  "+=", "-",  "--", "-=", "->", "*",  "*=", "/",  "/=", ">>", ">>=",
    "<<", "<<=", "=",  "==", "!",  "!=", ">",  ">=", "<",  "<=", "&",  "&=", "&&",
    "|",  "|=",  "||", "^",  "^=", "~",  "~=", "%",  "%=", ".",  "?",  ":",
};

bool isOperator(const char* text)
{
    for (const char* op : s_operators)
    {
        if (std::strcmp(op, text) == 0)
            return true;
    }
    return false;
}
} // namespace

// A null text gets length 0, so readChar returns NUL at once and the first token is LEX_END.
Lexer::Lexer(const char* text, unsigned length) : m_pos(text), m_source(text), m_length(text ? length : 0)
{
    clearText();
}

void Lexer::clearText()
{
    m_text[0] = '\0';
    m_textLength = 0;
}

void Lexer::appendText(char c)
{
    // The last array slot is kept for the terminator: m_text holds at most MAX_TOKEN_LENGTH
    // characters plus NUL.
    if (m_textLength >= MAX_TOKEN_LENGTH)
        return;
    m_text[m_textLength++] = c;
    m_text[m_textLength] = '\0';
}

char Lexer::readChar()
{
    // m_pos is public, so it is checked against both ends of the source on every read.
    if (m_source && m_pos >= m_source && m_pos < m_source + m_length)
    {
        m_lastReadAdvanced = true;
        return *m_pos++;
    }
    m_lastReadAdvanced = false;
    return '\0';
}

void Lexer::giveBack()
{
    // Only one step back is allowed per advancing read; a second giveBack without a read in
    // between does nothing.
    if (m_lastReadAdvanced)
    {
        --m_pos;
        m_lastReadAdvanced = false;
    }
}

bool Lexer::skipLineComment()
{
    for (;;)
    {
        const char c = readChar();
        if (c == '\0')
            return false;
        if (c == '\n')
        {
            ++m_line;
            return true;
        }
    }
}

bool Lexer::skipBlockComment()
{
    for (;;)
    {
        const char c = readChar();
        if (c == '\0')
            return false;
        if (c == '\n')
        {
            ++m_line;
            continue;
        }
        if (c == '*')
        {
            const char next = readChar();
            if (next == '/')
                return true;
            // The next character may be a star of its own or a line feed: look at it again.
            giveBack();
        }
    }
}

char Lexer::nextNonWhitespaceChar()
{
    for (;;)
    {
        const char c = readChar();
        switch (c)
        {
        case ' ':
        case '\t':
        case '\r':
        case '\f':
            continue;
        case '\n':
            ++m_line;
            continue;
        case '/':
        {
            const char next = readChar();
            // A lone slash at the very end ends the input instead of becoming a token.
            if (next == '\0')
                return '\0';
            bool closed;
            if (next == '/')
            {
                closed = skipLineComment();
            }
            else
            {
                // The character after the slash belongs to the opener, so "/*/" does not close.
                if (next == '\n')
                    ++m_line;
                closed = skipBlockComment();
            }
            // A comment that runs into the end of the input (or a NUL) ends the input.
            if (!closed)
                return '\0';
            continue;
        }
        default:
            return c;
        }
    }
}

bool Lexer::nextToken()
{
    clearText();
    const char c = nextNonWhitespaceChar();

    if (c == '\0')
    {
        m_type = LEX_END;
        return false;
    }

    // Identifiers start with a letter or underscore and continue over letters, digits and
    // underscores; the first other character is given back for the next token.
    if (isLetter(c) || c == '_')
    {
        appendText(c);
        for (;;)
        {
            const char n = readChar();
            if (!isIdentifierChar(n))
            {
                giveBack();
                break;
            }
            appendText(n);
        }
        m_type = LEX_IDENTIFIER;
        return true;
    }

    if (isDigit(c))
    {
        // Digits and dots gather into one token. For "3.5f" the text is "3.5", the type is
        // LEX_FLOAT and the f is consumed. For "12;" the type is LEX_INTEGER and the semicolon is
        // given back for the next token.
        bool isFloat = false;
        appendText(c);
        for (;;)
        {
            const char n = readChar();
            if (isDigit(n))
            {
                appendText(n);
            }
            else if (n == '.')
            {
                isFloat = true;
                appendText(n);
            }
            else
            {
                // A float's "f" suffix is eaten; any other ending character is looked at again.
                if (!(isFloat && n == 'f'))
                    giveBack();
                break;
            }
        }
        m_type = isFloat ? LEX_FLOAT : LEX_INTEGER;
        return true;
    }

    if (isPunctuation(c))
    {
        appendText(c);
        m_type = LEX_PUNCTUATION;
        return true;
    }

    if (isOperatorChar(c))
    {
        // The character that ends the run is consumed; the effect parser steps back where it
        // needs it. An over-long run cannot be an operator, so its cut text stays an error.
        bool tooLong = false;
        // For "+=1" the run is "+=", which is LEX_OPERATOR, and the 1 has been read past, so m_pos
        // points just after it.
        appendText(c);
        for (;;)
        {
            const char n = readChar();
            if (!isOperatorChar(n))
                break;
            // tooLong is set once a character arrives that appendText will drop, so a cut run can
            // never match a short operator by accident.
            if (m_textLength >= MAX_TOKEN_LENGTH)
                tooLong = true;
            appendText(n);
        }
        m_type = (!tooLong && isOperator(m_text)) ? LEX_OPERATOR : LEX_ERROR;
        return m_type == LEX_OPERATOR;
    }

    // The surrounding quotes are not kept in m_text, and line feeds inside the literal still
    // advance m_line.
    if (c == '"')
    {
        for (;;)
        {
            const char n = readChar();
            if (n == '\0')
            {
                m_type = LEX_ERROR;
                return false;
            }
            if (n == '"')
                break;
            if (n == '\n')
                ++m_line;
            appendText(n);
            if (n == '\\')
            {
                // The escaped character is kept with its backslash; an escaped quote does not
                // end the literal.
                const char escaped = readChar();
                if (escaped == '\0')
                {
                    m_type = LEX_ERROR;
                    return false;
                }
                if (escaped == '\n')
                    ++m_line;
                appendText(escaped);
            }
        }
        m_type = LEX_STRING;
        return true;
    }

    // A char literal holds at most one character between its quotes; an empty pair '' is also
    // LEX_CHAR, with empty text.
    if (c == '\'')
    {
        u32 count = 0;
        for (;;)
        {
            const char n = readChar();
            if (n == '\0')
            {
                m_type = LEX_ERROR;
                return false;
            }
            if (n == '\'')
                break;
            if (n == '\n')
                ++m_line;
            appendText(n);
            ++count;
        }
        m_type = count <= 1 ? LEX_CHAR : LEX_ERROR;
        return m_type == LEX_CHAR;
    }

    // Any other character becomes a one-character LEX_ERROR token and has already been consumed.
    appendText(c);
    m_type = LEX_ERROR;
    return false;
}

bool Lexer::tokenIs(ELexType type, const char* text, bool ignoreCase) const
{
    if (m_type != type)
        return false;
    // A null text matches any token of the given kind.
    if (!text)
        return true;
    return ignoreCase ? strcasecmp(m_text, text) == 0 : std::strcmp(m_text, text) == 0;
}

bool Lexer::nextTokenIs(ELexType type, const char* text, bool ignoreCase)
{
    // A failed lex still leaves m_type set to LEX_END or LEX_ERROR, so the caller can tell the two
    // apart afterwards.
    if (!nextToken())
        return false;
    return tokenIs(type, text, ignoreCase);
}
} // namespace ZORBEL
