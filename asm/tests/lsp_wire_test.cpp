/*
 * Pins the JSON form of the language-server messages in both directions. The writing tests compare
 * whole strings, so key order and the treatment of absent fields are part of the contract. The
 * reading tests send text through `parsed` and then through one of the `*_from_json` readers,
 * which gives an empty result for a shape it refuses. Since `parsed` itself expects valid JSON, a
 * refusal seen in these tests comes from the reader and not from the parser.
 */
#include <gtest/gtest.h>

#include <string>

#include "asm/src/lsp/wire_json.hpp"

namespace {

namespace lsp = asm_tool::lsp;
using lsp::Json;

// A bad text is recorded with EXPECT_TRUE because the ASSERT macros need a function that returns
// void. The default Json handed back then lets the calling test go on without reading an empty
// result.
Json parsed(std::string_view text) {
    auto value = lsp::parse_json_message(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

TEST(LspWire, WrittenRecordsKeepTheirKeysInByteOrder) {
    // The two empty optionals must leave no `detail` or `children` key at all. Keys come out
    // sorted whatever the field order, so `end` stands before `start` inside each range.
    lsp::DocumentSymbol symbol{"start", std::nullopt, 12, {{0, 0}, {0, 5}}, {{0, 0}, {0, 5}},
                               std::nullopt};
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(symbol)),
              R"({"kind":12,"name":"start","range":{"end":{"character":5,"line":0},"start":{"character":0,"line":0}},)"
              R"("selectionRange":{"end":{"character":5,"line":0},"start":{"character":0,"line":0}}})");
    symbol.detail = "label";
    // A list that is present but empty must be written as [], unlike the empty optional above,
    // which drops the key.
    symbol.children = std::vector<lsp::DocumentSymbol>{};
    const Json with_children = lsp::to_json(symbol);
    EXPECT_EQ(with_children["children"], Json::array());
    EXPECT_EQ(with_children["detail"], "label");

    // The fields are given as range, severity, code, source and message, yet the text must run
    // code, message, range, severity, source.
    const lsp::Diagnostic diagnostic{{{1, 2}, {1, 3}}, 2, "branch-range", "re-rov", "far"};
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(diagnostic)),
              R"({"code":"branch-range","message":"far","range":{"end":{"character":3,"line":1},)"
              R"("start":{"character":2,"line":1}},"severity":2,"source":"re-rov"})");
    // With only the message set, the three empty optionals vanish, while the range is no optional
    // and is still written, with zeros.
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(lsp::Diagnostic{{}, std::nullopt, std::nullopt,
                                                                   std::nullopt, "m"})),
              R"({"message":"m","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}})");

    // Sorting also reaches the nested record: `documentation` leads the item, and `kind` stands
    // before `value` inside it.
    const lsp::CompletionItem item{"d0", 6, std::nullopt, lsp::MarkupContent{"markdown", "x"},
                                   std::nullopt, std::nullopt};
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(item)),
              R"({"documentation":{"kind":"markdown","value":"x"},"kind":6,"label":"d0"})");
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(lsp::Hover{{"plaintext", "v"}, std::nullopt})),
              R"({"contents":{"kind":"plaintext","value":"v"}})");

    // Absent capabilities are written as null.
    EXPECT_EQ(lsp::compact_json_text(lsp::to_json(lsp::InitializeResult{})),
              R"({"capabilities":{"completionProvider":null,"definitionProvider":null,)"
              R"("documentSymbolProvider":null,"hoverProvider":null,"referencesProvider":null,)"
              R"("textDocumentSync":null}})");
}

TEST(LspWire, EnvelopesAreWrittenInTheirOwnOrder) {
    // Envelopes go through `to_json_text`, not `compact_json_text`: sorting would put `id` before
    // `jsonrpc`, but `jsonrpc` has to come first. The quote inside the id must come out escaped.
    EXPECT_EQ(lsp::to_json_text(lsp::success_response(lsp::Id{"a\"b"}, Json::array())),
              R"({"jsonrpc":"2.0","id":"a\"b","result":[]})");
    EXPECT_EQ(lsp::to_json_text(lsp::error_response(lsp::Id{std::int64_t{-4}}, -32601, "x")),
              R"({"jsonrpc":"2.0","id":-4,"error":{"code":-32601,"message":"x"}})");
    // Control characters are escaped; bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(lsp::to_json_text(lsp::new_notification("m", Json("\x01\t\x1f\xFF\u00E9"))),
              "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\\u0001\\t\\u001f\xEF\xBF\xBD\u00E9\"}");
}

TEST(LspWire, IdsAreIntegersOrTexts) {
    // This is 2^63 - 1, the largest signed 64-bit value. The first refused text below is one
    // higher and must be turned down rather than wrapped or rounded.
    EXPECT_EQ(lsp::id_from_json(parsed("9223372036854775807")),
              lsp::Id{std::int64_t{9223372036854775807}});
    EXPECT_EQ(lsp::id_from_json(parsed("-1")), lsp::Id{std::int64_t{-1}});
    // A quoted number stays a text, so the ids 7 and "7" remain different.
    EXPECT_EQ(lsp::id_from_json(parsed("\"7\"")), lsp::Id{"7"});
    // 1e3 and 2.0 have whole values but are refused because of how they are written.
    for (const char* refused : {"9223372036854775808", "1e3", "2.0", "null", "[1]", "{}", "false"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(lsp::id_from_json(parsed(refused)));
    }
}

TEST(LspWire, ParamsAreReadByKeyOrByPosition) {
    // The readers take an object by key or an array by position, and the two forms may be mixed
    // between levels of one message.
    struct ParamsReadCase {
        const char* json;
        bool readable;
    };
    // Unknown keys of an object are ignored, but an array must have exactly as many elements as
    // the record has fields: [3] is too short for a position, and a trailing 5 makes the params
    // too long. 4294967295, the largest unsigned 32-bit value, is still a valid line, while 1e2 is
    // refused although it equals 100.
    const ParamsReadCase hover_cases[] = {
        {R"({"textDocument":{"uri":"u","x":[1]},"position":{"line":3,"character":4},"extra":"s"})", true},
        {R"([{"uri":"u"},[3,4]])", true},
        {R"([["u"],{"line":3,"character":4}])", true},
        {R"([{"uri":"u"},[3,4],5])", false},
        {R"([{"uri":"u"},[3]])", false},
        {R"([{"uri":"u"}])", false},
        {R"({"textDocument":{"uri":"u"}})", false},
        {R"({"textDocument":{"uri":7},"position":[0,0]})", false},
        {R"({"textDocument":{"uri":"u"},"position":{"line":4294967295,"character":0}})", true},
        {R"({"textDocument":{"uri":"u"},"position":{"line":1e2,"character":0}})", false},
        {R"("u")", false},
        {"null", false},
    };
    for (const ParamsReadCase& c : hover_cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(lsp::position_params_from_json(parsed(c.json)).has_value(), c.readable);
    }
    // The table checks only whether a text is readable, so the order of the positional values is
    // checked here: line first, then character.
    const auto positional = lsp::position_params_from_json(parsed(R"([{"uri":"u"},[3,4]])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->position, (lsp::Position{3, 4}));
    // A key given twice keeps its second value.
    const auto twice = lsp::position_params_from_json(
        parsed(R"({"textDocument":{"uri":"a","uri":"b"},"position":[1,2]})"));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->text_document.uri, "b");

    // The context may be missing, null or left off the end of the array, and it may be empty,
    // because its flag can be left out too. Once the flag is given it must be a boolean, so null
    // and 1 are refused.
    const ParamsReadCase reference_cases[] = {
        {R"({"textDocument":{"uri":"u"},"position":[0,0]})", true},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":null})", true},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":{}})", true},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":[]})", true},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":[true]})", true},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":[null]})", false},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":{"includeDeclaration":null}})", false},
        {R"({"textDocument":{"uri":"u"},"position":[0,0],"context":{"includeDeclaration":1}})", false},
        {R"([{"uri":"u"},[0,0]])", true},
    };
    for (const ParamsReadCase& c : reference_cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(lsp::reference_params_from_json(parsed(c.json)).has_value(), c.readable);
    }
    const auto declared = lsp::reference_params_from_json(
        parsed(R"({"textDocument":{"uri":"u"},"position":[0,0],"context":{"includeDeclaration":true}})"));
    // The context is an optional inside an optional result, so both must be present before the
    // flag is read.
    ASSERT_TRUE(declared && declared->context);
    EXPECT_TRUE(declared->context->include_declaration);
}

TEST(LspWire, DocumentNotificationsReadTheirRecords) {
    // The version is a signed 32-bit number: -2147483648 is the smallest that fits, and 2147483648
    // below is one past the largest and is refused.
    const auto opened = lsp::did_open_from_json(parsed(
        R"({"textDocument":{"uri":"file:///a.s","languageId":"m68k","version":-2147483648,"text":"x"}})"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->text_document.version, -2147483648);
    EXPECT_FALSE(lsp::did_open_from_json(parsed(
        R"({"textDocument":{"uri":"file:///a.s","languageId":"m68k","version":2147483648,"text":"x"}})")));
    // A missing `languageId` refuses the whole message; no default is filled in.
    EXPECT_FALSE(lsp::did_open_from_json(
        parsed(R"({"textDocument":{"uri":"file:///a.s","version":1,"text":"x"}})")));

    // The first change has no range and the second a null one, and both must read as no range. The
    // third gives its start by key and its end by position, which together make {0, 1} to {0, 2}.
    const auto changed = lsp::did_change_from_json(parsed(
        R"({"textDocument":{"uri":"u","version":2},"contentChanges":[{"text":"a"},{"range":null,"text":"b"},)"
        R"({"range":{"start":{"line":0,"character":1},"end":[0,2]},"text":"c"}]})"));
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->content_changes.size(), 3u);
    EXPECT_FALSE(changed->content_changes[0].range);
    EXPECT_FALSE(changed->content_changes[1].range);
    EXPECT_EQ(changed->content_changes[2].range, (lsp::Range{{0, 1}, {0, 2}}));
    // The changes must be a list: an object in that place is refused, but a list with nothing in
    // it is accepted.
    EXPECT_FALSE(lsp::did_change_from_json(
        parsed(R"({"textDocument":{"uri":"u","version":2},"contentChanges":{}})")));
    EXPECT_TRUE(lsp::did_change_from_json(
        parsed(R"({"textDocument":{"uri":"u","version":2},"contentChanges":[]})")));
}

}  // namespace
