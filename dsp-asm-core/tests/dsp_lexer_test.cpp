/*
 * Checks how source text becomes tokens, which line and column each token carries, and how bad
 * input is reported. Tokens are compared through their debug text, joined into one string. An
 * error does not end the lexing: it goes to the sink, at most one for a line, and later tokens
 * still appear. The last test lexes the same text in stretches and expects the same tokens as one
 * full pass.
 */
#include "dsp-asm-core/src/dsp_lexer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dsp_asm_core {
namespace {

// A single space separates the forms and none follows the last, so an expected list can be written
// as one plain string.
std::string dump(const std::vector<DspToken>& tokens) {
    std::string out;
    for (const DspToken& token : tokens) {
        if (!out.empty()) out += ' ';
        out += dsp_token_debug(token);
    }
    return out;
}

// For valid text only: an error in the sink fails the test even when the tokens look right.
std::string lex_dump(std::string_view text) {
    DspDiagnosticSink sink;
    const std::string out = dump(lex_dsp_source(text, "t.asm", ';', sink));
    EXPECT_EQ(sink.error_count(), 0u) << text;
    return out;
}

TEST(DspLexer, TokensByTheirDebugForms) {
    struct Case {
        std::string_view text;
        std::string_view tokens;
    };
    // Characters in quotes are packed into one number, the first one highest: "ab" is $61 * 256 +
    // $62 = 24930, and an empty pair of quotes is 0. A fraction needs a digit after its point, so
    // "1." splits into 1 and a name, and exponents are not read. Leading zeros don't count against
    // the range of a binary literal. The byte $1A ends the input, so the junk after it raises no
    // error.
    const Case cases[] = {
        {"$1F %101 'A' \"ab\" ''", "Num(31) Num(5) Num(65) Num(24930) Num(0) Eof"},
        {"'a;b'", "Num(6372194) Eof"},
        {"'ABCDEFGHI'", "Num(4774735094265366601) Eof"},  // only the last eight bytes stay
        {"\"it's\"", "Num(1769219955) Eof"},
        {"0.5 .5", "Float(0.5) Float(0.5) Eof"},
        {"1. ", "Num(1) Ident(\".\") Eof"},
        {"1.5e3", "Float(1.5) Ident(\"e3\") Eof"},
        {"#<<5", "Hash Shl Num(5) Eof"},
        {"a==b", "Ident(\"a\") EqEq Ident(\"b\") Eof"},
        {"a=b", "Ident(\"a\") EqEq Ident(\"b\") Eof"},
        {"a!=b <= >= < > >>", "Ident(\"a\") Ne Ident(\"b\") Le Ge Lt Gt Shr Eof"},
        {"@cvi(x)", "Ident(\"@cvi\") LParen Ident(\"x\") RParen Eof"},
        {"rs.b .loop a10 _x.1", "Ident(\"rs.b\") Ident(\".loop\") Ident(\"a10\") Ident(\"_x.1\") Eof"},
        {"x:(r0)+,-#*/&|^~", "Ident(\"x\") Colon LParen Ident(\"r0\") RParen Plus Comma Minus "
                             "Hash Star Slash Amp Pipe Caret Tilde Eof"},
        {" move a,x0 ; copy it\n", "Ident(\"move\") Ident(\"a\") Comma Ident(\"x0\") Newline Eof"},
        {"nop\r\n", "Ident(\"nop\") Newline Eof"},
        {"nop", "Ident(\"nop\") Eof"},
        {"; only a comment", "Eof"},
        {"nop\x1A$ junk !", "Ident(\"nop\") Eof"},
        {"$7FFFFFFFFFFFFFFF", "Num(9223372036854775807) Eof"},
        {"9223372036854775807", "Num(9223372036854775807) Eof"},
        {"%0000000000000000000000000000000000000000000000000000000000000000001", "Num(1) Eof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lex_dump(c.text), c.tokens);
    }
}

TEST(DspLexer, PositionsCountLinesAndBytes) {
    DspDiagnosticSink sink;
    const auto empty = lex_dsp_source("", "t.asm", ';', sink);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind(), DspTokenKind::Eof);
    EXPECT_EQ(empty[0].line(), 1u);
    EXPECT_EQ(empty[0].column(), 0u);

    // A tab is one byte of column; a Newline carries the line it ends.
    const auto tokens = lex_dsp_source("a\tb\n  c ; x\n", "t.asm", ';', sink);
    ASSERT_EQ(tokens.size(), 6u);
    struct Where {
        std::uint32_t line;
        std::uint32_t column;
    };
    const Where expected[] = {{1, 0}, {1, 2}, {1, 3}, {2, 2}, {2, 7}, {3, 0}};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].line(), expected[i].line);
        EXPECT_EQ(tokens[i].column(), expected[i].column);
    }
    EXPECT_EQ(sink.error_count(), 0u);
}

TEST(DspLexer, ErrorsAreReportedAndLexingGoesOn) {
    // Beyond the range of a 64-bit float.
    const std::string huge_fraction = "1" + std::string(400, '0') + ".5 x";
    std::string control_run;
    // Control bytes other than white space, line ends and the DOS end mark.
    for (int i = 0; i < 300; ++i) {
        // The values run through 1 to 31 and start again, and the four bytes with a meaning of
        // their own are replaced by 1. The run starts with byte 1, which is the one the single
        // message names.
        const int byte = 1 + i % 31;
        const bool skipped = byte == '\t' || byte == '\n' || byte == '\r' || byte == 0x1A;
        control_run += static_cast<char>(skipped ? 1 : byte);
    }
    struct Case {
        std::string_view text;
        std::string_view tokens;
        std::vector<std::string> messages;
    };
    // A malformed prefix is dropped and lexing resumes right behind it, so "$G1" still gives the
    // name G1. A literal that is too large is consumed whole and gives no token: $8000000000000000
    // is one above the signed 64-bit maximum. The text with a zero byte passes its length
    // explicitly, because a view built from the bare literal would end before that byte.
    const Case cases[] = {
        {"a!b", "Ident(\"a\") Ident(\"b\") Eof", {"unexpected '!' (use '!=')"}},
        {"$ ", "Eof", {"malformed hex literal after '$'"}},
        {"$G1", "Ident(\"G1\") Eof", {"malformed hex literal after '$'"}},
        {"$8000000000000000 1", "Num(1) Eof", {"hex literal out of range"}},
        {"$FFFFFFFFFFFFFFFFF", "Eof", {"hex literal out of range"}},
        {"%2", "Num(2) Eof", {"malformed binary literal after '%'"}},
        {"%1000000000000000000000000000000000000000000000000000000000000000", "Eof",
         {"binary literal out of range"}},
        {"9223372036854775808", "Eof", {"decimal literal out of range"}},
        {std::string_view(huge_fraction), "Ident(\"x\") Eof", {"invalid fractional literal"}},
        {"\"ab\nnop", "Newline Ident(\"nop\") Eof", {"unterminated char/string literal"}},
        {"'ab", "Eof", {"unterminated char/string literal"}},
        {"@ ", "Eof", {"unexpected character '@'"}},
        // One message per line: the first problem stands for the rest.
        {"a?[b]", "Ident(\"a\") Ident(\"b\") Eof", {"unexpected character '?'"}},
        {"$ ?", "Eof", {"malformed hex literal after '$'"}},
        // No byte outside printable ASCII reaches the message raw.
        {"\xC3\xA9", "Eof", {"unexpected character '\\u{c3}'"}},
        {"\x01", "Eof", {"unexpected character '\\u{1}'"}},
        {"move \x1B[31mx0,a", "Ident(\"move\") Num(31) Ident(\"mx0\") Comma Ident(\"a\") Eof",
         {"unexpected character '\\u{1b}'"}},
        {std::string_view("nop\0", 4), "Ident(\"nop\") Eof", {"unexpected character '\\0'"}},
        {"\x9B", "Eof", {"unexpected character '\\u{9b}'"}},
        {"\x7F", "Eof", {"unexpected character '\\u{7f}'"}},
        {std::string_view(control_run), "Eof", {"unexpected character '\\u{1}'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DspDiagnosticSink sink;
        const auto tokens = lex_dsp_source(c.text, "src.asm", ';', sink);
        EXPECT_EQ(dump(tokens), c.tokens);
        // The sizes must match before the loop, which indexes the sink's items by the expected
        // messages.
        ASSERT_EQ(sink.items().size(), c.messages.size());
        EXPECT_EQ(sink.error_count(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(sink.items()[i].message, c.messages[i]);
            EXPECT_EQ(sink.items()[i].file, "src.asm");
            // The reported line is 1 in each case, also for the unterminated string whose text
            // continues on a second line.
            EXPECT_EQ(sink.items()[i].line, 1u);
            EXPECT_FALSE(sink.items()[i].is_warning);
        }
    }
}

TEST(DspLexer, EachLineHasItsOwnMessage) {
    DspDiagnosticSink sink;
    (void)lex_dsp_source("?\x01\nnop\n\x02\x03\n", "src.asm", ';', sink);
    ASSERT_EQ(sink.items().size(), 2u);
    EXPECT_EQ(sink.items()[0].line, 1u);
    EXPECT_EQ(sink.items()[0].message, "unexpected character '?'");
    EXPECT_EQ(sink.items()[1].line, 3u);
    EXPECT_EQ(sink.items()[1].message, "unexpected character '\\u{2}'");
}

TEST(DspLexer, ErrorsCarryTheirLine) {
    DspDiagnosticSink sink;
    lex_dsp_source("nop\n\n  move !,a\n", "f.asm", ';', sink);
    ASSERT_EQ(sink.items().size(), 1u);
    EXPECT_EQ(sink.items()[0].line, 3u);
}

TEST(DspLexer, ResumesAtLineEndsWithinItsBudget) {
    const std::string text = "a b\nc\n\nd e f\ng";
    DspDiagnosticSink sink;
    DspLexer lexer(text, "t.asm", ';');
    std::vector<DspToken> all;
    std::vector<DspToken> stretch;
    int calls = 0;
    for (bool done = false; !done; ++calls) {
        stretch.clear();
        // The budget of 2 counts tokens, but a stretch goes on to the end of its line. The four
        // stretches are "a b" with its line end, "c" with its line end, the empty line together
        // with "d e f", and "g" with Eof. The call that reaches the end returns true.
        done = lexer.lex_lines(stretch, 2, sink);
        if (!done) {
            // A stretch that isn't the last must end with a Newline, so a caller never receives
            // part of a line.
            ASSERT_EQ(stretch.back().kind(), DspTokenKind::Newline);
        }
        all.insert(all.end(), stretch.begin(), stretch.end());
    }
    EXPECT_EQ(calls, 4);
    // The joined stretches must match a single pass, which shows that no token is lost or repeated
    // where the lexer paused.
    EXPECT_EQ(dump(all), dump(lex_dsp_source(text, "t.asm", ';', sink)));
}

} // namespace
} // namespace dsp_asm_core
