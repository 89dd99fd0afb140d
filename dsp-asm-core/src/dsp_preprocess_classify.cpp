/*
 * Sorts a line by trying forms in a fixed order and taking the first that fits. A line that looks
 * like an equ goes through the real DSP parser first; then come the leading keyword, `set` or
 * `macro` as second word, and last the macros table. A form whose operands do not fit answers
 * none, so the line falls through to the next test and in the end becomes a plain line. Operands
 * are copied into the result, which therefore does not depend on the line's text.
 */
#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"

#include <array>

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

// Spellings may share a value: the six comparing forms are all IfCompare and differ in their row's
// test, and `endc` is the same as `endif`.
enum class PreprocessKeyword : std::uint8_t {
    If,
    IfCompare,
    Else,
    Endif,
    Dup,
    Include,
    Define,
    Undef,
    ImportStruct,
    Endm,
};

struct PreprocessKeywordRow {
    std::string_view word;  // lower case
    PreprocessKeyword keyword;
    IfTest test;  // IfCompare only
};

// Words must be in lower case, because the lookup folds the source word and then compares exactly.
constexpr std::array<PreprocessKeywordRow, 16> preprocess_keyword_rows{{
    {"if", PreprocessKeyword::If, IfTest::Ne},
    {"ifne", PreprocessKeyword::IfCompare, IfTest::Ne},
    {"ifeq", PreprocessKeyword::IfCompare, IfTest::Eq},
    {"ifgt", PreprocessKeyword::IfCompare, IfTest::Gt},
    {"iflt", PreprocessKeyword::IfCompare, IfTest::Lt},
    {"ifge", PreprocessKeyword::IfCompare, IfTest::Ge},
    {"ifle", PreprocessKeyword::IfCompare, IfTest::Le},
    {"else", PreprocessKeyword::Else, IfTest::Ne},
    {"endif", PreprocessKeyword::Endif, IfTest::Ne},
    {"endc", PreprocessKeyword::Endif, IfTest::Ne},
    {"dup", PreprocessKeyword::Dup, IfTest::Ne},
    {"include", PreprocessKeyword::Include, IfTest::Ne},
    {"define", PreprocessKeyword::Define, IfTest::Ne},
    {"undef", PreprocessKeyword::Undef, IfTest::Ne},
    {"dsp_import_struct", PreprocessKeyword::ImportStruct, IfTest::Ne},
    {"endm", PreprocessKeyword::Endm, IfTest::Ne},
}};

const PreprocessKeywordRow* find_preprocess_keyword(std::string_view word) {
    char buffer[24];
    const std::string_view folded = dsp56k::fold_into(buffer, word);
    // An empty result counts as no keyword. The longest word in the table has 17 characters, so
    // the 24-byte buffer holds it; a longer new keyword must still fit.
    if (folded.empty()) return nullptr;
    for (const PreprocessKeywordRow& row : preprocess_keyword_rows) {
        if (row.word == folded) return &row;
    }
    return nullptr;
}

bool is_word(std::string_view identifier, std::string_view lower) {
    return dsp56k::equal_ignoring_ascii_case(identifier, lower);
}

// The pieces of a dsp_import_struct operand: cut at ',', ' ' and TAB, each
// trimmed, empty ones dropped.
std::vector<std::string_view> import_struct_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The index runs one past the end so that the end of the text closes the last piece. "a, b" is
    // cut into "a", "" and "b", and the empty one is dropped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ' ' || text[i] == '\t') {
            const std::string_view piece = trim_dsp(text.substr(start, i - start));
            if (!piece.empty()) pieces.push_back(piece);
            start = i + 1;
        }
    }
    return pieces;
}

// The keyword forms; none when the word is no keyword or its operands do not
// fit, so that the second-word and macro tests go on.
std::optional<DspLineKind> classify_keyword(std::string_view word, std::string_view rest) {
    const PreprocessKeywordRow* row = find_preprocess_keyword(word);
    if (row == nullptr) return std::nullopt;
    switch (row->keyword) {
    case PreprocessKeyword::If:
        return DspLineKind{DspIfLine{std::string(trim_dsp(rest))}};
    case PreprocessKeyword::IfCompare:
        return DspLineKind{DspIfCompareLine{row->test, std::string(trim_dsp(rest))}};
    case PreprocessKeyword::Else:
        return DspLineKind{DspElseLine{}};
    case PreprocessKeyword::Endif:
        return DspLineKind{DspEndifLine{}};
    case PreprocessKeyword::Dup:
        return DspLineKind{DspDupLine{std::string(trim_dsp(rest))}};
    case PreprocessKeyword::Include:
        return DspLineKind{DspIncludeLine{std::string(strip_quotes(rest))}};
    case PreprocessKeyword::Define: {
        const auto name = split_leading_identifier(rest);
        // Without a name this is no define, and the line may still turn out to be a macro call or
        // a `set`.
        if (!name) return std::nullopt;
        return DspLineKind{
            DspDefineLine{std::string(name->identifier), std::string(strip_quotes(name->rest))}};
    }
    case PreprocessKeyword::Undef: {
        const auto name = split_leading_identifier(rest);
        if (!name) return std::nullopt;
        return DspLineKind{DspUndefLine{std::string(name->identifier)}};
    }
    case PreprocessKeyword::ImportStruct: {
        const std::vector<std::string_view> pieces = import_struct_pieces(rest);
        // Prefix and scale are both required; pieces after the second are ignored.
        if (pieces.size() < 2) return std::nullopt;
        return DspLineKind{DspImportStructLine{std::string(pieces[0]), std::string(pieces[1])}};
    }
    case PreprocessKeyword::Endm:
        // Answering plain instead of none ends the search here, so `endm set 1` does not become a
        // set symbol.
        return DspLineKind{DspPlainLine{}};
    }
    return std::nullopt;
}

// `name set value` and `name macro params`, after the name (and its colon).
std::optional<DspLineKind> classify_second_word(std::string_view name, std::string_view text) {
    // The word must start at the first character, so callers trim leading blanks before the call.
    const std::size_t length = dsp_identifier_length(text);
    if (length == 0) return std::nullopt;
    const std::string_view word = text.substr(0, length);
    const std::string_view rest = text.substr(length);
    if (is_word(word, "set")) {
        return DspLineKind{DspSetLine{std::string(name), std::string(trim_dsp(rest))}};
    }
    if (is_word(word, "macro")) {
        return DspLineKind{DspMacroDefLine{std::string(name), split_macro_params(rest)}};
    }
    return std::nullopt;
}

// A labelled equ the DSP parser accepts as one statement, with its label and
// value; none otherwise.
std::optional<DspLineKind> parse_equ_line(const DspPreprocessor& state, std::string_view code) {
    // The @def calls are replaced first, so the parser sees a plain 1 or 0 in their place.
    const std::string text = expand_def_calls(state, code);
    // Parser errors stay in this local sink: a failed parse means that the line is not an equ, and
    // classification goes on without a report.
    DspDiagnosticSink scratch;
    std::vector<DspStatement> statements = parse_dsp_source(text, "", false, scratch);
    if (scratch.error_count() != 0 || statements.size() != 1) return std::nullopt;
    DspStatement& statement = statements.front();
    if (!statement.label) return std::nullopt;
    auto* directive = std::get_if<DspDirective>(&statement.body);
    if (directive == nullptr) return std::nullopt;
    auto* equ = std::get_if<DspDirective::Equ>(&directive->form);
    if (equ == nullptr) return std::nullopt;
    return DspLineKind{DspEquLine{std::move(*statement.label), std::move(equ->value)}};
}

// A cheap filter that spares most lines a full parse. It skips leading dots, then wants `equ` as
// the first word, or `equ` or '=' after the first word and its colons. For ".x: equ 5" the dot
// goes, "x" is the first word, the colon is skipped and "equ" matches. A false positive does no
// harm because the parser decides, but a line refused here cannot become an equ.
bool is_equ_candidate(std::string_view s) {
    std::size_t dots = 0;
    while (dots < s.size() && s[dots] == '.') ++dots;
    const std::string_view t = trim_dsp_start(s.substr(dots));
    const std::size_t length = dsp_identifier_length(t);
    if (length == 0) return false;
    if (is_word(t.substr(0, length), "equ")) return true;
    std::string_view u = trim_dsp_start(t.substr(length));
    while (!u.empty() && u.front() == ':') u.remove_prefix(1);
    u = trim_dsp_start(u);
    if (!u.empty() && u.front() == '=') return true;
    const std::size_t second = dsp_identifier_length(u);
    return second != 0 && is_word(u.substr(0, second), "equ");
}

} // namespace

std::vector<std::string> split_macro_args(std::string_view text) {
    std::vector<std::string> args;
    // Blank text means no arguments at all, whereas a lone "," gives two empty ones.
    if (trim_dsp(text).empty()) return args;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            const char c = text[i];
            if (c == '(') ++depth;
            if (c == ')') --depth;
            // Only a positive depth protects a comma: "(r0,r1),x" gives "(r0,r1)" and "x". The end
            // of the text closes the last argument at whatever depth, so an unclosed '(' takes in
            // the rest.
            if (c != ',' || depth >= 1) continue;
        }
        args.emplace_back(trim_dsp(text.substr(start, i - start)));
        start = i + 1;
    }
    return args;
}

std::vector<std::string> split_macro_params(std::string_view text) {
    std::vector<std::string> params;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // Parentheses do not matter here, unlike in a call's arguments.
        if (i < text.size() && text[i] != ',') continue;
        const std::string_view piece = trim_dsp(text.substr(start, i - start));
        if (!piece.empty()) params.emplace_back(piece);
        start = i + 1;
    }
    return params;
}

DspLineKind classify_dsp_directive(std::string_view code, const DspNameMap<DspMacro>& macros) {
    const std::string_view s = trim_dsp(code);
    const std::size_t length = dsp_identifier_length(s);
    if (length == 0) return DspPlainLine{};
    const std::string_view first = s.substr(0, length);
    const std::string_view rest = s.substr(length);

    // Keywords win over macros, so a macro named like a keyword is reached only by a line whose
    // operands do not fit that keyword.
    if (auto keyword = classify_keyword(first, rest)) return std::move(*keyword);

    const std::string_view t = trim_dsp_start(rest);
    // This comes before the macro tests so that `foo macro a` is a definition even when foo is
    // already in the table.
    if (auto second = classify_second_word(first, t)) return std::move(*second);
    if (!t.empty() && t.front() == ':') {
        if (auto second = classify_second_word(first, trim_dsp_start(t.substr(1)))) {
            return std::move(*second);
        }
    }

    if (macros.empty()) return DspPlainLine{};
    // The first word is tested before the second, so when both name macros the second becomes part
    // of the first one's arguments.
    if (macros.contains(first)) {
        return DspMacroCallLine{std::nullopt, std::string(first),
                                split_macro_args(trim_dsp(rest))};
    }
    // The colon after a label is optional: with a macro `copy`, both "lbl: copy a,b" and "lbl copy
    // a,b" give label "lbl" and the arguments "a" and "b".
    std::string_view after_label = t;
    if (!after_label.empty() && after_label.front() == ':') after_label.remove_prefix(1);
    after_label = trim_dsp_start(after_label);
    const std::size_t name_length = dsp_identifier_length(after_label);
    if (name_length != 0 && macros.contains(after_label.substr(0, name_length))) {
        return DspMacroCallLine{std::string(first), std::string(after_label.substr(0, name_length)),
                                split_macro_args(trim_dsp(after_label.substr(name_length)))};
    }
    return DspPlainLine{};
}

DspLineKind classify_dsp_line(const DspPreprocessor& state, std::string_view code) {
    const std::string_view s = trim_dsp(code);
    const std::size_t length = dsp_identifier_length(s);
    // A macro named `equ` takes a line that starts with that word, before the equ test can claim
    // it. With a colon behind it the word is a label, and the normal order applies.
    if (length != 0 && is_word(s.substr(0, length), "equ") &&
        state.macros.contains(s.substr(0, length))) {
        const std::string_view after = trim_dsp_start(s.substr(length));
        if (after.empty() || after.front() != ':') return classify_dsp_directive(code, state.macros);
    }
    // The equ test runs ahead of the keywords, so `dup equ 4` is an equ if the parser accepts it,
    // and otherwise a dup line.
    if (is_equ_candidate(s)) {
        if (auto equ = parse_equ_line(state, code)) return std::move(*equ);
    }
    return classify_dsp_directive(code, state.macros);
}

} // namespace dsp_asm_core
