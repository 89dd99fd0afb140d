/*
 * Checks the parser's small readers for names, condition and macro texts, and print items against
 * tables of expected results. Most tests hand a table and a lambda to one shared checker, which
 * lexes each text afresh, runs the reader, then compares the value, the text left at the cursor
 * and the diagnostics. The lambda turns the reader's own result type into a list of strings, so
 * unlike readers fit the same table. The macro parameter test has its own loop, since it also
 * checks a token count and an unmoved cursor.
 */
#include "asm-core/src/parse/names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;
using testing_support::rest_of;
using testing_support::tree;

using Names = std::vector<std::string>;
using Messages = std::vector<std::string>;

// Copies the views into owning strings, so a result stays valid after the object that held the
// views is gone.
Names as_strings(const std::vector<std::string_view>& views) {
    return Names(views.begin(), views.end());
}

struct NameCase {
    const char* text;
    Names names;
    const char* rest;
    Messages diagnostics;
};

// Runs a reader that answers a list of names over each case's text.
template <typename Reader>
void check_names(const std::vector<NameCase>& cases, Reader reader) {
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The added blank keeps the text out of the first column; it also shifts source offsets by
        // one.
        auto lexed = lex_text(" " + std::string(c.text));
        // The reader has to run first: the two checks below look at the cursor and the sink it
        // leaves behind.
        EXPECT_EQ(reader(lexed->parser, lexed->sink), c.names);
        EXPECT_EQ(rest_of(*lexed), c.rest);
        EXPECT_EQ(described(lexed->sink), c.diagnostics);
    }
}

const std::string expected_identifier = "error syntax-error: expected identifier";

TEST(NameReaders, SingleNames) {
    // A macro escape joins a name only when it touches it: `name\@` is one name, but in `name \@`
    // the blank ends it. On `1` the reader answers an empty name, reports once and leaves the
    // token unread.
    check_names(
        {
            {"name\\@ x", {"name\\@"}, "x", {}},
            {"name \\@", {"name"}, "\\@", {}},
            {".loc\\1", {".loc\\1"}, "", {}},
            {"\\@x", {"\\@x"}, "", {}},
            {"1", {""}, "1", {expected_identifier}},
        },
        [](Parser& parser, Diagnostics& sink) { return Names{std::string(read_symbol_name(parser, sink))}; });
    // In `. 5` the dot is consumed before the error, so only `5` is left; a plain `5` is left
    // whole and gets the other message.
    check_names(
        {
            {"foo,x", {"foo"}, ",x", {}},
            {".L1", {".L1"}, "", {}},
            {". 5", {""}, "5", {"error syntax-error: expected symbol name"}},
            {"5", {""}, "5", {expected_identifier}},
        },
        [](Parser& parser, Diagnostics& sink) {
            return Names{std::string(read_gas_symbol_name(parser, sink))};
        });
}

TEST(NameReaders, SymbolAndScopeLists) {
    // Empty positions vanish silently, so `a,,b` gives two names. After a comma something must be
    // a name or the list reports it, keeping the names read so far and leaving the offending text
    // at the cursor.
    check_names(
        {
            {"a b", {"a"}, "b", {}},
            {"a,,b", {"a", "b"}, "", {}},
            {"a,.b,c", {"a", ".b", "c"}, "", {}},
            {"a,5", {"a"}, "5", {"error syntax-error: expected symbol name"}},
            {"a,.5", {"a"}, ".5", {"error syntax-error: expected symbol name after '.'"}},
        },
        [](Parser& parser, Diagnostics& sink) { return as_strings(read_symbol_list(parser, sink)); });
    // This reader takes no sink, so the diagnostics column stays empty. A dot joins the name after
    // it even across a blank, and a dot with no name adds nothing.
    check_names(
        {
            {"a,.b,. c,d", {"a", ".b", ".c", "d"}, "", {}},
            {"a,.,d", {"a", "d"}, "", {}},
            {"a 5", {"a"}, "5", {}},
        },
        [](Parser& parser, Diagnostics&) { return read_scope_names(parser); });
}

TEST(NameReaders, ExportListsAndTheirKinds) {
    auto names_of = [](const StatementBody& body) -> Names {
        if (auto* p = body_payload<ExportSymbolsBody>(body)) return as_strings(p->names);
        if (auto* p = body_payload<ImportSymbolsBody>(body)) return as_strings(p->names);
        if (auto* p = body_payload<WeakSymbolsBody>(body)) return as_strings(p->names);
        // A body of another kind must not look like an empty list, which the empty-text case below
        // expects; the marker makes it fail visibly.
        return {"?"};
    };
    // Unlike the symbol list, an empty position here yields an empty name and an error. A leading
    // `1:` is dropped, `\0` comes back as `\@`, and `\@x` is cut to `\@`, which read_symbol_name
    // keeps whole.
    check_names(
        {
            // A trailing comma leaves an empty name, reported at the line end.
            {"a,b,", {"a", "b", ""}, "", {expected_identifier}},
            {"1:foo,bar", {"foo", "bar"}, "", {}},
            {"\\@x,\\3,\\0,\\1", {"\\@", "\\3", "\\@", "\\1"}, "", {}},
            {"5,a", {""}, "5,a", {expected_identifier}},
            {",a", {"", "a"}, "", {expected_identifier}},
            {"", {}, "", {}},
        },
        [&](Parser& parser, Diagnostics& sink) {
            return names_of(read_export_list(parser, sink, ExportMode::Export));
        });

    // The text is the same three times, so only the mode can decide the kind of body. It is lexed
    // again each time because the read before moved the cursor.
    auto lexed = lex_text(" a");
    EXPECT_EQ(body_kind(read_export_list(lexed->parser, lexed->sink, ExportMode::Export)),
              StatementKind::ExportSymbols);
    lexed = lex_text(" a");
    EXPECT_EQ(body_kind(read_export_list(lexed->parser, lexed->sink, ExportMode::Import)),
              StatementKind::ImportSymbols);
    lexed = lex_text(" a");
    EXPECT_EQ(body_kind(read_export_list(lexed->parser, lexed->sink, ExportMode::Weak)),
              StatementKind::WeakSymbols);
}

TEST(TextReaders, ConditionAndIrpcTexts) {
    // Quotes are stripped, brackets are kept, and a comma outside them ends the text. A number is
    // consumed but gives an empty text, and an unclosed bracket runs to the end without a report.
    check_names(
        {
            {"abc,x", {"abc"}, ",x", {}},
            {"\"x y\"", {"x y"}, "", {}},
            {"'a','b'", {"a"}, ",'b'", {}},
            {"12", {""}, "", {}},
            {"[.name],x", {"[.name]"}, ",x", {}},
            {"[x", {"[x"}, "", {}},
            {",x", {""}, ",x", {}},
        },
        [](Parser& parser, Diagnostics&) { return Names{std::string(read_condition_text(parser))}; });
    // Quotes are optional; unquoted text runs to the line end without its trailing blank, so `1+2
    // ` gives `1+2`.
    check_names(
        {
            {"\"ab\"", {"ab"}, "", {}},
            {"ab", {"ab"}, "", {}},
            {"", {""}, "", {"error syntax-error: expected string after IRPC sym,"}},
            {"1+2 \n x", {"1+2"}, "\n x", {}},
        },
        [](Parser& parser, Diagnostics& sink) { return Names{std::string(read_irpc_text(parser, sink))}; });
}

TEST(TextReaders, IrpValuesAfterTheParameter) {
    // Commas inside parentheses or brackets do not split, so `(1,2)` is one value. Quotes stay
    // part of the value, and empty positions are dropped.
    check_names(
        {
            {"x,a, b ,c", {"a", "b", "c"}, "", {}},
            {"x,a,,b", {"a", "b"}, "", {}},
            {"x,(1,2),[3,4],y \n z", {"(1,2)", "[3,4]", "y"}, "\n z", {}},
            {"x,\"s t\"", {"\"s t\""}, "", {}},
            {"x", {}, "", {}},
        },
        [](Parser& parser, Diagnostics& sink) {
            (void)expect_identifier(parser, sink);
            (void)skip_comma(parser);
            // The values start after the parameter name and its comma, so both are consumed first.
            // For a lone `x` there is no comma to skip and the list is empty.
            return as_strings(split_irp_values(parser));
        });
}

TEST(TextReaders, MacroParameterAtCursor) {
    struct ParameterCase {
        const char* text;
        const char* reference;
        int tokens;
    };
    // The count is in tokens: `\name` is a backslash and a name, `\{name}` adds two braces for
    // four, while `\1` is a single token. A blank inside breaks the reference; an empty text with
    // count 0 means none was found.
    const ParameterCase cases[] = {
        {"\\1 x", "\\1", 1}, {"\\name x", "\\name", 2}, {"\\{name}x", "\\{name}", 4},
        {"\\ name", "", 0},  {"\\{name }", "", 0},      {"x", "", 0},
        {"\\@", "", 0},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto lexed = lex_text(" " + std::string(c.text));
        auto reference = macro_parameter_at_cursor(lexed->parser);
        EXPECT_EQ(reference ? std::string(reference->text) : "", c.reference);
        EXPECT_EQ(reference ? reference->token_count : 0, c.tokens);
        // The function only peeks; a caller that accepts the reference has to step over its tokens
        // itself.
        EXPECT_EQ(lexed->parser.cursor, 0u);
    }
}

TEST(TextReaders, PrintItems) {
    // The `expr` or `text` prefix shows which alternative the item holds, so a string cannot pass
    // for an expression that prints alike.
    auto shown = [](const PrintItem& item) {
        std::string text = std::holds_alternative<Expr>(item.value)
                               ? "expr " + tree(std::get<Expr>(item.value))
                               : "text " + std::string(std::get<std::string_view>(item.value));
        return item.format.empty() ? text : text + " /" + std::string(item.format);
    };
    // A format belongs to one item: in `/x/y n+1,2` the first one wins and `2` has none. After a
    // slash without a format name the error is reported, but the expression is still read.
    check_names(
        {
            {"\"n=\",/x n", {"text n=", "expr n /x"}, "", {}},
            {"/x/y n+1,2", {"expr Add(n,1) /x", "expr 2"}, "", {}},
            {"/ 5", {"expr 5"}, "", {expected_identifier}},
            {"1 2", {"expr 1"}, "2", {}},
            {"", {}, "", {}},
        },
        [&](Parser& parser, Diagnostics& sink) {
            Names names;
            for (const PrintItem& item : read_print_items(parser, sink)) {
                names.push_back(shown(item));
            }
            return names;
        });
}

} // namespace
} // namespace asm_core
