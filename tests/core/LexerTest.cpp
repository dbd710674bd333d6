#include "core/Lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
struct Token
{
    ELexType type;
    std::string text;
};

bool operator==(const Token& a, const Token& b)
{
    return a.type == b.type && a.text == b.text;
}

std::ostream& operator<<(std::ostream& os, const Token& t)
{
    return os << "{0x" << std::hex << static_cast<unsigned>(t.type) << std::dec << ", \"" << t.text << "\"}";
}

// Lexes until (and including) the first LEX_END or LEX_ERROR, checking nextToken's result on the way.
std::vector<Token> lexAll(const std::string& source)
{
    Lexer lexer(source.data(), static_cast<unsigned>(source.size()));
    std::vector<Token> tokens;
    for (int guard = 0; guard < 1000; ++guard)
    {
        const bool ok = lexer.nextToken();
        tokens.push_back({lexer.m_type, lexer.m_text});
        EXPECT_EQ(ok, lexer.m_type != LEX_END && lexer.m_type != LEX_ERROR) << source;
        if (!ok)
            break;
    }
    return tokens;
}

struct StreamCase
{
    const char* source;
    std::vector<Token> expected;
};
} // namespace

TEST(Lexer, TokenStreams)
{
    const StreamCase cases[] = {
        // The character that ends an operator run is consumed.
        {"a+=b", {{LEX_IDENTIFIER, "a"}, {LEX_OPERATOR, "+="}, {LEX_END, ""}}},
        {"a += b", {{LEX_IDENTIFIER, "a"}, {LEX_OPERATOR, "+="}, {LEX_IDENTIFIER, "b"}, {LEX_END, ""}}},
        {"x>>=1;", {{LEX_IDENTIFIER, "x"}, {LEX_OPERATOR, ">>="}, {LEX_PUNCTUATION, ";"}, {LEX_END, ""}}},
        {"1.5f;", {{LEX_FLOAT, "1.5"}, {LEX_PUNCTUATION, ";"}, {LEX_END, ""}}},
        {"5f", {{LEX_INTEGER, "5"}, {LEX_IDENTIFIER, "f"}, {LEX_END, ""}}},
        {"1.2.3", {{LEX_FLOAT, "1.2.3"}, {LEX_END, ""}}},
        {"42 7.", {{LEX_INTEGER, "42"}, {LEX_FLOAT, "7."}, {LEX_END, ""}}},
        {"_x9 9x", {{LEX_IDENTIFIER, "_x9"}, {LEX_INTEGER, "9"}, {LEX_IDENTIFIER, "x"}, {LEX_END, ""}}},
        {"abc", {{LEX_IDENTIFIER, "abc"}, {LEX_END, ""}}},
        {"#({[,;\\]})",
         {{LEX_PUNCTUATION, "#"},
          {LEX_PUNCTUATION, "("},
          {LEX_PUNCTUATION, "{"},
          {LEX_PUNCTUATION, "["},
          {LEX_PUNCTUATION, ","},
          {LEX_PUNCTUATION, ";"},
          {LEX_PUNCTUATION, "\\"},
          {LEX_PUNCTUATION, "]"},
          {LEX_PUNCTUATION, "}"},
          {LEX_PUNCTUATION, ")"},
          {LEX_END, ""}}},
        {"\"hello world\" x", {{LEX_STRING, "hello world"}, {LEX_IDENTIFIER, "x"}, {LEX_END, ""}}},
        {"\"\"", {{LEX_STRING, ""}, {LEX_END, ""}}},
        {"\"a\r\nb\"", {{LEX_STRING, "a\r\nb"}, {LEX_END, ""}}}, // line breaks stay in the text
        // An escaped quote stays in the text with its backslash and does not end the literal.
        {"\"a\\\"b\" c", {{LEX_STRING, "a\\\"b"}, {LEX_IDENTIFIER, "c"}, {LEX_END, ""}}},
        {"\"unterminated", {{LEX_ERROR, "unterminated"}}},
        {"'a' '' 'ab'", {{LEX_CHAR, "a"}, {LEX_CHAR, ""}, {LEX_ERROR, "ab"}}},
        {"'a", {{LEX_ERROR, "a"}}},
        {"=>", {{LEX_ERROR, "=>"}}},
        {"+++", {{LEX_ERROR, "+++"}}},
        {"$", {{LEX_ERROR, "$"}}},
        {"@", {{LEX_ERROR, "@"}}},
        {"`", {{LEX_ERROR, "`"}}},
        {"\x01", {{LEX_ERROR, "\x01"}}},
        {"\xC3\xA9", {{LEX_ERROR, "\xC3"}}},
        {"", {{LEX_END, ""}}},
        {" \t\r\f\n ", {{LEX_END, ""}}},
        // Comments: a slash never starts a token.
        {"/* a */ b // c\n d", {{LEX_IDENTIFIER, "b"}, {LEX_IDENTIFIER, "d"}, {LEX_END, ""}}},
        {"/*/ still inside */ x", {{LEX_IDENTIFIER, "x"}, {LEX_END, ""}}},
        {"/**/x", {{LEX_IDENTIFIER, "x"}, {LEX_END, ""}}},
        {"/* a **/y", {{LEX_IDENTIFIER, "y"}, {LEX_END, ""}}},
        {"/x a */ z", {{LEX_IDENTIFIER, "z"}, {LEX_END, ""}}},
        {"/* unterminated x", {{LEX_END, ""}}},
        {"// only a comment", {{LEX_END, ""}}},
        {"a /", {{LEX_IDENTIFIER, "a"}, {LEX_END, ""}}},
    };
    for (const StreamCase& c : cases)
        EXPECT_EQ(lexAll(c.source), c.expected) << "source: " << c.source;
}

TEST(Lexer, EveryOperatorIsRecognised)
{
    // "/" and "/=" are operators too, but a slash at the start of a token always opens a comment.
    const char* operators[] = {"+",   "++", "+=", "-", "--", "-=", "->", "*", "*=", ">>", ">>=", "<<",
                               "<<=", "=",  "==", "!", "!=", ">",  ">=", "<", "<=", "&",  "&=",  "&&",
                               "|",   "|=", "||", "^", "^=", "~",  "~=", "%", "%=", ".",  "?",   ":"};
    for (const char* op : operators)
    {
        const std::string source = std::string("a") + op + " b";
        const std::vector<Token> tokens = lexAll(source);
        ASSERT_GE(tokens.size(), 3u) << op;
        EXPECT_EQ(tokens[1], (Token{LEX_OPERATOR, op})) << op;
        EXPECT_EQ(tokens[2], (Token{LEX_IDENTIFIER, "b"})) << op;
    }
    for (const char* bad : {"<>", "!!", "=<", "**", "->>", "::", "..", "?:"})
    {
        const std::string source = std::string("a") + bad + " b";
        EXPECT_EQ(lexAll(source)[1], (Token{LEX_ERROR, bad})) << bad;
    }
}

TEST(Lexer, CountsLines)
{
    struct Case
    {
        const char* source;
        const char* identifier;
        unsigned line;
    };
    const Case cases[] = {
        {"// comment\ny", "y", 2},
        {"\n\r\n  z", "z", 3},
        {"/*\n\n*/ w", "w", 3},
        {"/\n*/ v", "v", 2}, // the line feed right after the opening slash still counts
        {"\"a\nb\" c", "c", 2},
        {"'\n' d", "d", 2},
        {"x", "x", 1},
        // A line break inside a literal counts once, also when written CR LF.
        {"\"a\r\nb\" c", "c", 2},
        {"/* a\r\n */ e", "e", 2},
    };
    for (const Case& c : cases)
    {
        Lexer lexer(c.source, static_cast<unsigned>(std::strlen(c.source)));
        while (lexer.nextToken() && !lexer.tokenIs(LEX_IDENTIFIER, c.identifier, false))
        {
        }
        EXPECT_TRUE(lexer.tokenIs(LEX_IDENTIFIER, c.identifier, false)) << c.source;
        EXPECT_EQ(lexer.m_line, c.line) << c.source;
    }
}

TEST(Lexer, ReadsOnlyTheGivenLength)
{
    // The bytes past the length belong to someone else: they must not be read.
    const char source[] = "abcdef 12345 \"xyz\"";
    {
        Lexer lexer(source, 3);
        EXPECT_TRUE(lexer.nextToken());
        EXPECT_STREQ(lexer.m_text, "abc");
        EXPECT_FALSE(lexer.nextToken());
        EXPECT_EQ(lexer.m_type, LEX_END);
        EXPECT_EQ(lexer.m_pos, source + 3);
    }
    {
        Lexer lexer(source + 7, 2);
        EXPECT_TRUE(lexer.nextToken());
        EXPECT_EQ(lexer.m_type, LEX_INTEGER);
        EXPECT_STREQ(lexer.m_text, "12");
    }
    {
        Lexer lexer(source + 13, 3); // "xy with the closing quote out of reach
        EXPECT_FALSE(lexer.nextToken());
        EXPECT_EQ(lexer.m_type, LEX_ERROR);
    }
    {
        // A NUL inside the text ends the input.
        const char withNul[] = {'a', '\0', 'b'};
        Lexer lexer(withNul, 3);
        EXPECT_TRUE(lexer.nextToken());
        EXPECT_STREQ(lexer.m_text, "a");
        EXPECT_FALSE(lexer.nextToken());
        EXPECT_EQ(lexer.m_type, LEX_END);
    }
    {
        Lexer lexer(nullptr, 100);
        EXPECT_FALSE(lexer.nextToken());
        EXPECT_EQ(lexer.m_type, LEX_END);
    }
}

TEST(Lexer, LongTokensAreCutNotOverflowed)
{
    const std::string longWord(10000, 'w');
    const std::string longNumber(5000, '7');
    const std::string longString = "\"" + std::string(3000, 's') + "\"";
    const std::string longOperator(200, '=');
    struct Case
    {
        std::string token;
        ELexType type;
        char fill;
    };
    const Case cases[] = {
        {longWord, LEX_IDENTIFIER, 'w'}, {longNumber, LEX_INTEGER, '7'}, {longNumber + ".5", LEX_FLOAT, '7'},
        {longString, LEX_STRING, 's'},   {longOperator, LEX_ERROR, '='},
    };
    for (const Case& c : cases)
    {
        // Heap-allocated exactly, so a read past the end is caught by the address sanitizer.
        const std::string source = c.token + " ; next";
        std::vector<char> bytes(source.begin(), source.end());
        Lexer lexer(bytes.data(), static_cast<unsigned>(bytes.size()));
        lexer.nextToken();
        EXPECT_EQ(lexer.m_type, c.type) << c.token.substr(0, 10);
        EXPECT_EQ(std::strlen(lexer.m_text), Lexer::MAX_TOKEN_LENGTH);
        EXPECT_EQ(std::string(lexer.m_text), std::string(Lexer::MAX_TOKEN_LENGTH, c.fill));
        // The whole token was consumed: lexing goes on right after it.
        if (c.type != LEX_ERROR)
        {
            EXPECT_TRUE(lexer.nextTokenIs(LEX_PUNCTUATION, ";", false));
            EXPECT_TRUE(lexer.nextTokenIs(LEX_IDENTIFIER, "next", false));
        }
    }
}

TEST(Lexer, TokenIsComparesKindAndText)
{
    const char source[] = "BLEND 12 \"Blend\"";
    Lexer lexer(source, sizeof(source) - 1);
    ASSERT_TRUE(lexer.nextToken());
    EXPECT_TRUE(lexer.tokenIs(LEX_IDENTIFIER, "Blend", true));
    EXPECT_FALSE(lexer.tokenIs(LEX_IDENTIFIER, "Blend", false));
    EXPECT_TRUE(lexer.tokenIs(LEX_IDENTIFIER, "BLEND", false));
    EXPECT_TRUE(lexer.tokenIs(LEX_IDENTIFIER, nullptr, false));
    EXPECT_FALSE(lexer.tokenIs(LEX_STRING, nullptr, true));

    // nextTokenIs always advances, even when the test fails.
    EXPECT_FALSE(lexer.nextTokenIs(LEX_FLOAT, nullptr, false));
    EXPECT_TRUE(lexer.tokenIs(LEX_INTEGER, "12", false));
    EXPECT_TRUE(lexer.nextTokenIs(LEX_STRING, "blend", true));
    // The end is never a match, whatever is asked for.
    EXPECT_FALSE(lexer.nextTokenIs(LEX_END, nullptr, false));
    EXPECT_EQ(lexer.m_type, LEX_END);
}

TEST(Lexer, RawCharacterAccess)
{
    // The effect parser reads past an operator by stepping the position back by one.
    const char source[] = "-1.5 {x}";
    Lexer lexer(source, sizeof(source) - 1);
    ASSERT_TRUE(lexer.nextTokenIs(LEX_OPERATOR, "-", false));
    --lexer.m_pos;
    ASSERT_TRUE(lexer.nextTokenIs(LEX_FLOAT, "1.5", false));

    EXPECT_EQ(lexer.nextNonWhitespaceChar(), '{');
    EXPECT_EQ(lexer.readChar(), 'x');
    lexer.giveBack();
    EXPECT_EQ(lexer.readChar(), 'x');
    EXPECT_EQ(lexer.readChar(), '}');

    // At the end reading gives NUL without moving, and giving back does not step over the last character.
    const char* end = lexer.m_pos;
    EXPECT_EQ(lexer.readChar(), '\0');
    lexer.giveBack();
    EXPECT_EQ(lexer.m_pos, end);
    EXPECT_EQ(lexer.nextNonWhitespaceChar(), '\0');
}
