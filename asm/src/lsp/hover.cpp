/*
 * Builds the Markdown card shown for the word under the cursor. handle_hover fetches the line,
 * cuts out the word with word_at_position and asks the sources in turn: registers, instructions,
 * directives, numbers, then symbols; the first to return text wins. Register and instruction
 * lookups are left out for DSP documents. Fixed texts come from two tables, while labels, macros
 * and equates are rendered from their defining line. A missing line, word or text leads to a null
 * result, not an error.
 */
#include "asm/src/lsp/hover.hpp"

#include <fmt/core.h>

#include <limits>
#include <vector>

#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/lsp/analysis.hpp"
#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/instruction_hover.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/navigation.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "atari-text/src/unicode_letter_digit.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_tool::lsp {
namespace {

// A text, or a template whose "{}" receives the normalised word.
struct HoverDocEntry {
    // Compared byte for byte by lookup_doc, hence written in upper case; the word must be folded
    // before the lookup.
    std::string_view key;
    std::string_view text;
    // When set, `text` is used as a format string, where a literal brace would have to be doubled.
    // Otherwise it is copied as it stands.
    bool templated = false;
};

constexpr std::string_view kDataRegisterSaved =
    "`{}` — 32-bit Data Register (callee-saved in Atari ST / VBCC fastcall ABI).";
constexpr std::string_view kAddressRegisterSaved =
    "`{}` — 32-bit Address Register (callee-saved in Atari ST / VBCC fastcall ABI).";
constexpr std::string_view kStackPointer =
    "`A7` / `SP` — 32-bit Stack Pointer (USP in user mode, SSP in supervisor mode).";
constexpr std::string_view kSupervisorStack = "`SSP` — Supervisor Stack Pointer.";

// Searched from the top by exact key. Rows that share a plain text, such as A7 and SP, show the
// same card for either spelling; templated rows show the key that matched.
constexpr HoverDocEntry kRegisterDocs[] = {
    {"D0", "`D0` — 32-bit Data Register (scratch, primary return value in C ABI)."},
    {"D1", "`D1` — 32-bit Data Register (scratch in C ABI)."},
    {"D2", kDataRegisterSaved, true},
    {"D3", kDataRegisterSaved, true},
    {"D4", kDataRegisterSaved, true},
    {"D5", kDataRegisterSaved, true},
    {"D6", kDataRegisterSaved, true},
    {"D7", kDataRegisterSaved, true},
    {"A0", "`A0` — 32-bit Address Register (scratch pointer, first parameter in fastcall)."},
    {"A1", "`A1` — 32-bit Address Register (scratch pointer, second parameter in fastcall)."},
    {"A2", kAddressRegisterSaved, true},
    {"A3", kAddressRegisterSaved, true},
    {"A4", kAddressRegisterSaved, true},
    {"A5", kAddressRegisterSaved, true},
    {"A6", "`A6` — 32-bit Address Register (conventionally used as stack frame pointer)."},
    {"A7", kStackPointer},
    {"SP", kStackPointer},
    {"PC", "`PC` — 32-bit Program Counter."},
    {"SR", "`SR` — 16-bit Status Register (System byte: [T S M I2 I1 I0] | User byte: CCR [X N Z V C])."},
    {"CCR",
     "`CCR` — 8-bit Condition Code Register (`[ - - - X N Z V C ]`).\n\n- **X**: Extend\n- **N**: "
     "Negative\n- **Z**: Zero\n- **V**: Overflow\n- **C**: Carry"},
    {"USP", "`USP` — User Stack Pointer (accessible in supervisor mode)."},
    {"SSP", kSupervisorStack},
    {"ISP", kSupervisorStack},
    {"MSP", kSupervisorStack},
    {"VBR", "`VBR` — Vector Base Register (68010+, base address of exception vector table)."},
    {"CACR", "`CACR` — Cache Control Register (68020+ instruction/data cache enable/clear)."},
    {"CAAR", "`CAAR` — Cache Address Register (68020/030)."},
};

// Both placeholders receive the key, so TEXT gives the heading `.TEXT` and the sentence about
// switching to `TEXT`.
constexpr std::string_view kSectionDoc =
    "### Section Directive `.{}`\nSwitches the current active section to `{}`.";
constexpr std::string_view kDcDoc =
    "### Directive `DC` (Define Constant)\nEmits constant bytes, words, or longwords into the current "
    "section.";
constexpr std::string_view kDsDoc =
    "### Directive `DS` (Define Storage)\nReserves uninitialized space (in units of bytes, words, or "
    "longwords) without writing file bytes.";
constexpr std::string_view kDcbDoc =
    "### Directive `DCB` (Define Constant Block)\nEmits repeated copies of a value into the current "
    "section.";
constexpr std::string_view kIfDoc =
    "### Conditional Assembly `IF`\nAssembles the following block only if the condition evaluates to "
    "true (terminated with `ENDIF`).";
constexpr std::string_view kVisibilityDoc =
    "### Symbol Visibility Directive\nExports or imports symbol visibility for the object linker.";

// Sized spellings such as DC.B have rows of their own because lookup_doc does not match prefixes.
// A new alias needs its own row, but can share the text constant.
constexpr HoverDocEntry kDirectiveDocs[] = {
    {"SECTION", kSectionDoc, true},
    {"TEXT", kSectionDoc, true},
    {"DATA", kSectionDoc, true},
    {"BSS", kSectionDoc, true},
    {"ORG", "### Directive `ORG`\nSets the absolute program origin or relocation counter."},
    {"DC", kDcDoc},
    {"DC.B", kDcDoc},
    {"DC.W", kDcDoc},
    {"DC.L", kDcDoc},
    {"DS", kDsDoc},
    {"DS.B", kDsDoc},
    {"DS.W", kDsDoc},
    {"DS.L", kDsDoc},
    {"DCB", kDcbDoc},
    {"DCB.B", kDcbDoc},
    {"DCB.W", kDcbDoc},
    {"DCB.L", kDcbDoc},
    {"EQU", "### Directive `EQU` (Equate)\nAssigns a permanent constant value to a symbol (`NAME EQU value`)."},
    {"SET", "### Directive `SET` / `=`\nAssigns a re-definable expression value to a symbol (`NAME SET value`)."},
    {"EVEN",
     "### Directive `EVEN`\nAligns the location counter to an even 2-byte boundary by inserting a zero "
     "byte if odd."},
    {"ALIGN", "### Directive `ALIGN`\nAligns the location counter to the specified byte or power-of-two boundary."},
    {"INCLUDE", "### Directive `INCLUDE`\nInlines another assembly source file at the current point."},
    {"INCBIN",
     "### Directive `INCBIN`\nEmbeds raw binary file contents directly into the current section without "
     "assembling."},
    {"MACRO", "### Directive `MACRO`\nBegins a macro definition block (terminated with `ENDM`)."},
    {"ENDM", "### Directive `ENDM`\nEnds a macro definition block."},
    {"REPT", "### Directive `REPT`\nRepeats the enclosed block a constant number of times (terminated with `ENDR`)."},
    {"ENDR", "### Directive `ENDR`\nEnds a repeat block."},
    {"IF", kIfDoc},
    {"IFD", kIfDoc},
    {"IFND", kIfDoc},
    {"IFEQ", kIfDoc},
    {"IFNE", kIfDoc},
    {"ENDIF", "### Conditional Assembly `ENDIF`\nEnds a conditional assembly block."},
    {"GLOBAL", kVisibilityDoc},
    {"XDEF", kVisibilityDoc},
    {"XREF", kVisibilityDoc},
};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count to
// maintain.
template <std::size_t N>
std::optional<std::string> lookup_doc(const HoverDocEntry (&table)[N], const std::string& key) {
    for (const HoverDocEntry& entry : table) {
        if (entry.key != key) continue;
        if (!entry.templated) return std::string(entry.text);
        // The key is passed twice to serve templates with two placeholders; those with one, like
        // the register texts, ignore the surplus argument. fmt::runtime is needed because the
        // format string comes from a table and cannot be checked at compile time.
        return fmt::format(fmt::runtime(entry.text), key, key);
    }
    return std::nullopt;
}

// Folds case and then drops the '%' prefix some assemblers put before registers, so `%d3` and `d3`
// both find the D3 row.
std::optional<std::string> register_hover(std::string_view word) {
    const std::string upper = asm_core::ascii_upper_string(word);
    return lookup_doc(kRegisterDocs, std::string(strip_leading(upper, '%')));
}

std::optional<std::string> directive_hover(std::string_view word) {
    return lookup_doc(kDirectiveDocs, keyword_form(word));
}

// The '%' before the last placeholder is literal text. The hex line has no such prefix, because
// hex_form brings its own '$' and has to put a minus sign before it.
constexpr std::string_view kValueBlock = "- **Decimal:** `{}`\n- **Hex:** `{}`\n- **Binary:** `%{}`\n";

// For 10 the three lines show 10, $A and %00001010.
std::string value_block(std::int64_t value) {
    return fmt::format(fmt::runtime(kValueBlock), value, hex_form(value), binary_form(value));
}

// The characters of a text as code points.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> chars;
    // Steps by the decoded length, so an index into the result counts characters, not bytes.
    for (std::size_t at = 0; at < text.size();) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(text, at);
        chars.push_back(c.code_point);
        at += c.length;
    }
    return chars;
}

// Whether a name could be a global symbol: a letter or '_' first (after any
// '@' and '.'), or '$' followed by a name that is no hexadecimal number.
bool is_symbol_like(std::string_view name) {
    std::string_view rest = strip_leading(strip_leading(name, '@'), '.');
    if (rest.empty()) return false;
    const std::vector<char32_t> chars = code_points(rest);
    if (chars[0] == U'$') {
        // Cutting one byte is right here, since '$' takes a single byte in UTF-8.
        const std::string_view after = rest.substr(1);
        // `$ff` reads as a hexadecimal number and is refused, whereas `$loop` does not and goes on
        // to the character test.
        if (after.empty() || asm_core::parse_radix_number(after, 16)) return false;
        for (std::size_t i = 1; i < chars.size(); ++i) {
            if (chars[i] != U'_' && !is_letter_or_digit(chars[i])) return false;
        }
        return true;
    }
    // The first character is held to a stricter rule than the rest: `a1` passes, `1a` does not,
    // because a digit may follow but not lead.
    if (chars[0] != U'_' && !atari_text::is_unicode_alphabetic(chars[0])) return false;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (chars[i] != U'_' && !is_letter_or_digit(chars[i])) return false;
    }
    return true;
}

// `file`: the defining file's name when it is another file than the hovered one.
std::string label_text(std::string_view name, std::uint32_t line_number, std::string_view line,
                       std::string_view file = {}) {
    const std::string where = file.empty() ? std::string() : fmt::format(" of `{}`", file);
    return fmt::format("### Label `{}`\nDefined at line {}{}:\n```m68k\n{}\n```\n", name,
                       line_number + 1, where, trim_blanks(line));
}

std::string macro_text(std::string_view name, std::string_view line) {
    return fmt::format("### Macro `{}`\n```m68k\n{}\n```\n", name, trim_blanks(line));
}

// The last name of a URI's path, or the whole URI when it names no file.
std::string file_name_of(const std::string& uri) {
    const auto path = uri_to_path(uri);
    if (!path) return uri;
    const std::size_t slash = path->rfind('/');
    // For `/src/io.s` this gives `io.s`; a path without a slash is returned whole.
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

// Expects a word already in upper case, as no folding is done here.
bool is_hover_definition_keyword(std::string_view upper) {
    return upper == "=" || upper == "EQU" || upper == "SET" || upper == "REG" || upper == "EQUR" ||
           upper == "FEQU";
}

// Recognises a line of the form name, keyword, value, and returns nothing when any part is missing
// or the name differs. Letter case is ignored for both name and keyword. The heading shows the
// name as the definition spells it, not as it was hovered.
std::optional<std::string> equate_text(std::string_view name, std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(line);
    if (tokens.size() < 3) return std::nullopt;
    // Trailing colons are removed before comparing, so `SIZE: EQU 16` still defines SIZE.
    const std::string_view defined = without_trailing_colons(tokens[0]);
    if (!asm_core::equal_ignoring_ascii_case(defined, name)) return std::nullopt;
    if (!is_hover_definition_keyword(asm_core::ascii_upper_string(tokens[1]))) return std::nullopt;
    std::string text = fmt::format("### Equate `{}`\n```m68k\n{}\n```\n", defined, trim_blanks(line));
    const std::string value = join_tokens(tokens, 2);
    // The value ends at the first ';', or at the end of the line if there is none, since substr
    // accepts npos as a length. From `SIZE EQU $10 ; bytes` the literal $10 remains and the card
    // gains the block for 16. An expression such as `COUNT+1` is no literal, so its card shows the
    // source line alone.
    if (const auto number = parse_number_literal(trim_blanks(std::string_view(value).substr(0, value.find(';'))))) {
        text += value_block(*number);
    }
    return text;
}

}  // namespace

// Returns nothing if the server has no such open document or the document has no such line. The
// result points to the server's own document and must not outlive it.
std::optional<DocumentLine> find_document_line(const LspServer& server, const std::string& uri,
                                               std::uint32_t line) {
    const Document* open = find_open_document(server, uri);
    if (open == nullptr) return std::nullopt;
    const auto text = open->line_text(line);
    if (!text) return std::nullopt;
    return DocumentLine{open, *text};
}

// Prefixes and dots belong to the word, so that `#$FF`, `%1010`, `.loop` and `dc.b` are picked up
// whole. Signs do not: hovering over the digits of `-5` yields `5`.
bool is_hover_word_char(char32_t c) {
    return c == U'_' || c == U'.' || c == U'$' || c == U'#' || c == U'%' || c == U'@' ||
           is_letter_or_digit(c);
}

// The editor counts positions in UTF-16 units while the line is UTF-8, so the characters are first
// listed with both offsets. The word is then found by index in that list, its text cut by bytes
// and its range given in units.
std::optional<HoveredWord> word_at_position(std::string_view line, std::uint32_t line_number,
                                            std::uint32_t character) {
    struct WordChar {
        std::size_t byte;
        std::uint32_t unit;  // UTF-16 offset before the character
        bool word;
    };
    std::vector<WordChar> chars;
    std::uint32_t units = 0;
    for (std::size_t at = 0; at < line.size();) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(line, at);
        chars.push_back({at, units, is_hover_word_char(c.code_point)});
        // Characters above 0xFFFF take a surrogate pair. An emoji thus advances `units` by 2 and
        // `at` by 4, while 'é' advances them by 1 and 2.
        units += c.code_point > 0xFFFF ? 2 : 1;
        at += c.length;
    }
    // A character ends where the next begins; the last one ends at the line's total.
    const auto unit_end = [&](std::size_t i) { return i + 1 < chars.size() ? chars[i + 1].unit : units; };
    // Finds the first character that ends after the cursor. A position in the middle of a
    // surrogate pair stays on that character, and one beyond the line leaves `at` equal to
    // chars.size(), which the tests below allow for.
    std::size_t at = 0;
    while (at < chars.size() && unit_end(at) <= character) ++at;
    // The character under the cursor is preferred, then the one just before it, so a cursor
    // resting right behind a word still finds it. In `move d0`, position 4 is the blank, and the
    // 'e' before it selects `move`.
    std::size_t anchor = 0;
    if (at < chars.size() && chars[at].word) {
        anchor = at;
    } else if (at > 0 && chars[at - 1].word) {
        anchor = at - 1;
    } else {
        return std::nullopt;
    }
    std::size_t first = anchor;
    while (first > 0 && chars[first - 1].word) --first;
    std::size_t last = anchor;
    while (last + 1 < chars.size() && chars[last + 1].word) ++last;
    const std::size_t end_byte = last + 1 < chars.size() ? chars[last + 1].byte : line.size();
    // The end of the range is exclusive: `move` at the start of a line spans units 0 to 4.
    return HoveredWord{line.substr(chars[first].byte, end_byte - chars[first].byte),
                       Range{{line_number, chars[first].unit}, {line_number, unit_end(last)}}};
}

// Accepts an optional sign, then a radix prefix, then digits; without a prefix the digits are
// decimal. The sign has to come before the prefix, so `-$10` gives -16, and blanks are allowed
// between the sign and the rest.
std::optional<std::int64_t> parse_number_literal(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text = trim_blanks(text.substr(1));
    }
    unsigned base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('%')) {
        base = 2;
        text.remove_prefix(1);
    } else if (text.starts_with("0b") || text.starts_with("0B")) {
        base = 2;
        text.remove_prefix(2);
    }
    // The prefix is gone by now: `%1010` arrives as "1010" with base 2 and yields 10.
    const auto value = asm_core::parse_radix_number(text, base);
    if (!value) return std::nullopt;
    if (!negative) return value;
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow, which
    // is undefined for signed integers.
    if (*value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -*value;
}

std::string hex_form(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    if (value >= 0) return fmt::format("${:X}", bits);
    // Subtracting from an unsigned zero gives the magnitude without signed overflow, even for the
    // smallest value. For -16 the result is -$10.
    return fmt::format("-${:X}", std::uint64_t{0} - bits);
}

// Short values are padded to eight digits: 5 becomes 00000101, while 256 keeps its nine digits. A
// negative value shows its 64-bit two's complement pattern, so -1 is 64 ones, unlike hex_form with
// its minus sign.
std::string binary_form(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    const std::string digits = fmt::format("{:b}", bits);
    if (bits < 0x10000 && digits.size() < 8) return std::string(8 - digits.size(), '0') + digits;
    return digits;
}

std::optional<std::string> number_hover(std::string_view text) {
    // `gate` drops the sign just to look at the first characters; `text` keeps it for the parser
    // and the heading.
    std::string_view gate = text;
    if (!gate.empty() && (gate.front() == '+' || gate.front() == '-')) gate.remove_prefix(1);
    if (gate.empty()) return std::nullopt;
    // This looks at the beginning alone, and the parser still decides. `$loop` passes because of
    // its '$', then fails to parse, which lets handle_hover go on to symbol_hover.
    const bool literal_start = gate.front() == '$' || gate.front() == '%' ||
                               (gate.size() > 1 && (gate.starts_with("0x") || gate.starts_with("0X") ||
                                                    gate.starts_with("0b") || gate.starts_with("0B"))) ||
                               (gate.front() >= '0' && gate.front() <= '9');
    if (!literal_start) return std::nullopt;
    const auto value = parse_number_literal(text);
    if (!value) return std::nullopt;
    return fmt::format("### Numeric Literal `{}`\n", text) + value_block(*value);
}

std::optional<std::string> symbol_hover(const LspServer& server, std::string_view word,
                                        const Document& document, std::uint32_t line_number) {
    // The '#' marks an immediate operand and is not part of the name, so `#SIZE` looks up SIZE.
    std::string_view name = strip_leading(word, '#');
    if (name.empty()) return std::nullopt;
    // Local labels are searched first and in this document, with the hovered line as context,
    // because the same local name may be defined in several places.
    if (is_local_label_name(name)) {
        if (const auto found = find_local_label_definition(document, name, line_number)) {
            const std::uint32_t line = found->range.start.line;
            // Dereferenced without a test because the line number comes from a search of this same
            // document.
            const std::string_view text = *document.line_text(line);
            const auto label = parse_label_definition(text, code_part(text));
            // If the line does not parse as a label, the card falls back on the searched name.
            return label_text(label ? std::string_view(label->name) : name, line, text);
        }
    }
    // A dot inside a name fails is_symbol_like, so a word with an address size suffix needs the
    // second test to get through. searched_name then settles which name is looked up.
    if (!is_symbol_like(name) && !has_address_size_suffix(name)) return std::nullopt;
    name = searched_name(server, document, name, line_number);
    // The local search ran above; a local spelling finds only equates and
    // macros from here on.
    const auto site = find_definition_site(server, document, name, line_number);
    if (!site) return std::nullopt;
    const std::string_view line = site->line;
    // The defining line decides what kind of card is shown: equate, then macro, then label, the
    // first form that fits being used.
    if (auto equate = equate_text(name, line)) return equate;
    const std::uint32_t line_index = site->location.range.start.line;
    const std::string_view code = code_part(line);
    if (auto macro = parse_macro_definition(trim_blanks(code), line_index, line)) {
        // A macro under another name is not the one hovered, so the line is then tried as a label.
        if (asm_core::equal_ignoring_ascii_case(macro->name, name)) return macro_text(macro->name, line);
    }
    const auto label = parse_label_definition(line, code);
    if (!label || label->is_local) return std::nullopt;
    // The file is named only when the definition lies outside the hovered document; an empty
    // string makes label_text leave it out.
    return label_text(label->name, line_index, line,
                      site->in_document ? std::string() : file_name_of(site->location.uri));
}

Response handle_hover(const LspServer& server, const Id& id, const HoverParams& params) {
    const std::uint32_t line_number = params.position.line;
    const auto line = find_document_line(server, params.text_document.uri, line_number);
    // A null result is the protocol's way of saying there is nothing to show.
    if (!line) return success_response(id, nullptr);
    const Document& document = *line->document;
    const auto word = word_at_position(line->text, line_number, params.position.character);
    if (!word) return success_response(id, nullptr);

    // The register and instruction cards describe the 680x0; a DSP56000
    // document's nop or a0 would be shown as something it is not.
    const auto path = uri_to_path(document.uri());
    // A URI that gives no file path cannot be recognised as DSP source, so it is treated as 680x0.
    const bool dsp_document = path && is_dsp_document_path(*path);
    std::optional<std::string> text;
    if (!dsp_document) {
        // Registers come before symbols, so a label that shares a register's name shows the
        // register card.
        text = register_hover(word->text);
        if (!text) text = instruction_hover(word->text, line_number, document, server);
    }
    if (!text) text = directive_hover(word->text);
    // number_hover does not accept a leading '#', so it is removed here: `#$FF` is shown as 255.
    // symbol_hover receives the whole word and strips the mark itself.
    if (!text) text = number_hover(strip_leading(word->text, '#'));
    if (!text) text = symbol_hover(server, word->text, document, line_number);
    if (!text) return success_response(id, nullptr);
    // The range covers the entire word, prefix included, so the editor can highlight what the card
    // refers to.
    return success_response(id, to_json(Hover{MarkupContent{"markdown", std::move(*text)}, word->range}));
}

}  // namespace asm_tool::lsp
