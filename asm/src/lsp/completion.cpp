/*
 * Answers a completion request by gathering a generous list of candidates and then cutting it down
 * to the word being typed. The handler turns the client's UTF-16 column into a byte offset, takes
 * the word that ends there, and collects symbols from the open document and the documents it
 * includes, then registers, instructions and directives. The order of collection matters, because
 * the later stable sort and duplicate pass keep the earliest of identical labels. Items own their
 * strings, and the edit range is attached only at the end, since one range serves the whole reply.
 */
#include "asm/src/lsp/completion.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/hover.hpp"
#include "asm/src/lsp/include_walk.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/navigation.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "atari-text/src/utf8.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool::lsp {
namespace {

// These are the CompletionItemKind numbers of the Language Server Protocol. They go out on the
// wire, so the values are fixed by the protocol and not free to renumber.
constexpr std::uint32_t kFunctionItem = 3;
constexpr std::uint32_t kVariableItem = 6;
constexpr std::uint32_t kKeywordItem = 14;
constexpr std::uint32_t kSnippetItem = 15;
constexpr std::uint32_t kConstantItem = 21;

// One fixed row of the tables below. The views point at string literals, so they stay valid for
// the whole run; the handler copies them into owned strings for each reply.
struct CompletionEntry {
    std::string_view label;
    std::string_view detail;
};

constexpr std::string_view kSavedData = "32-bit Data Register (callee-saved)";
constexpr std::string_view kSavedAddress = "32-bit Address Register (callee-saved pointer)";

// Offered whatever the cursor's position, and in lower case only. Both a7 and sp are listed
// although they name one register, so that either spelling can be completed.
constexpr CompletionEntry kRegisterItems[] = {
    {"d0", "32-bit Data Register (scratch / return value)"},
    {"d1", "32-bit Data Register (scratch)"},
    {"d2", kSavedData},
    {"d3", kSavedData},
    {"d4", kSavedData},
    {"d5", kSavedData},
    {"d6", kSavedData},
    {"d7", kSavedData},
    {"a0", "32-bit Address Register (scratch pointer / arg0)"},
    {"a1", "32-bit Address Register (scratch pointer / arg1)"},
    {"a2", kSavedAddress},
    {"a3", kSavedAddress},
    {"a4", kSavedAddress},
    {"a5", kSavedAddress},
    {"a6", "32-bit Address Register (frame pointer)"},
    {"a7", "32-bit Stack Pointer (SP)"},
    {"sp", "32-bit Stack Pointer (A7)"},
    {"ccr", "Condition Code Register (CCR [X N Z V C])"},
    {"sr", "Status Register (SR)"},
    {"pc", "Program Counter (PC)"},
    {"usp", "User Stack Pointer"},
    {"ssp", "Supervisor Stack Pointer"},
    {"vbr", "Vector Base Register (68010+)"},
    {"cacr", "Cache Control Register (68020+)"},
};
// Pins the number of rows, so that adding or dropping one by accident fails the build; a
// deliberate change must update the number as well.
static_assert(std::size(kRegisterItems) == 24);

// Labels are kept in upper case here, and the handler derives the lower-case twin of each row, so
// a new directive needs one row only.
constexpr CompletionEntry kDirectiveItems[] = {
    {"SECTION", "Define or switch section (.text, .data, .bss)"},
    {"TEXT", "Switch to code section (.text)"},
    {"DATA", "Switch to initialized data section (.data)"},
    {"BSS", "Switch to uninitialized BSS section (.bss)"},
    {"ORG", "Set program origin / absolute address"},
    {"EQU", "Define constant equate (NAME EQU value)"},
    {"SET", "Define re-definable symbol (NAME SET value)"},
    {"EQUR", "Define register equate alias (R0 EQUR d0)"},
    {"REG", "Define register list alias (RLIST REG d0-d3/a0-a1)"},
    {"XDEF", "Export symbol to other modules"},
    {"XREF", "Import symbol from another module"},
    {"GLOBAL", "Declare symbol as global (export or import)"},
    {"GLOBL", "Declare symbol as globally visible (.globl)"},
    {"EXTERN", "Declare external symbol (import)"},
    {"PUBLIC", "Declare symbol as public (export)"},
    {"ENTRY", "Declare program entry symbol"},
    {"DC.B", "Define byte constants (DC.B byte1, byte2, ...)"},
    {"DC.W", "Define word constants (DC.W word1, word2, ...)"},
    {"DC.L", "Define longword constants (DC.L long1, long2, ...)"},
    {"DS.B", "Define storage: reserve N uninitialized bytes"},
    {"DS.W", "Define storage: reserve N uninitialized words"},
    {"DS.L", "Define storage: reserve N uninitialized longwords"},
    {"DCB.B", "Define constant block of bytes: DCB.B count, val"},
    {"DCB.W", "Define constant block of words: DCB.W count, val"},
    {"DCB.L", "Define constant block of longwords: DCB.L count, val"},
    {"EVEN", "Align to an even address (2 bytes)"},
    {"ALIGN", "Align to N-byte boundary (e.g. ALIGN 4)"},
    {"CNOP", "Conditional no-op alignment: CNOP offset, align"},
    {"OFFSET", "Define structured offset table without allocating memory"},
    {"RS.B", "Define structured byte offset and advance RS counter"},
    {"RS.W", "Define structured word offset and advance RS counter"},
    {"RS.L", "Define structured longword offset and advance RS counter"},
    {"RSRESET", "Reset structured offset (RS) counter to 0"},
    {"RSSET", "Set structured offset (RS) counter to a value"},
    {"IF", "Conditional assembly if expression is non-zero"},
    {"IFEQ", "Conditional assembly if expression == 0"},
    {"IFNE", "Conditional assembly if expression != 0"},
    {"IFGT", "Conditional assembly if expression > 0"},
    {"IFGE", "Conditional assembly if expression >= 0"},
    {"IFLT", "Conditional assembly if expression < 0"},
    {"IFLE", "Conditional assembly if expression <= 0"},
    {"IFD", "Conditional assembly if symbol is defined"},
    {"IFND", "Conditional assembly if symbol is not defined"},
    {"IFC", "Conditional assembly if strings match"},
    {"IFNC", "Conditional assembly if strings differ"},
    {"ELSE", "Alternative branch of a conditional block"},
    {"ELSEIF", "Alternative branch with its own condition"},
    {"ENDIF", "End conditional assembly block"},
    {"ENDC", "End conditional assembly block (Devpac)"},
    {"INCLUDE", "Include another source file"},
    {"INCBIN", "Include a binary file verbatim"},
    {"MACRO", "Begin macro definition (MACRO name)"},
    {"ENDM", "End macro definition"},
    {"REPT", "Repeat a block N times (REPT count)"},
    {"ENDR", "End repeat block"},
    {"PUSHCPU", "Push current CPU target onto target stack"},
    {"POPCPU", "Restore CPU target from target stack"},
    {"INLINE", "Begin inline block with its own local labels"},
    {"FAIL", "Emit user error during assembly"},
    {"OPT", "Set assembler options (Devpac/VASM/VZASM)"},
    {"LIST", "Turn the listing on"},
    {"NOLIST", "Turn the listing off"},
    {"PAGE", "Start a new listing page"},
    {"END", "Terminate assembly of current file"},
};
static_assert(std::size(kDirectiveItems) == 64);

// Decides where the typed word starts. The '.' keeps a size suffix or a local label in one piece,
// as in "move.l", while '#' and '$' are taken in here and stripped again by the handler before
// matching. Blanks, commas and brackets end the word.
bool is_completion_word_char(char32_t c) {
    return c == U'_' || c == U'.' || c == U'$' || c == U'#' || c == U'@' || c == U'%' ||
           is_letter_or_digit(c);
}

// The leading newline lets the block follow straight after a sentence such as "Macro definition:"
// and still open its fence on a line of its own.
std::string code_block(std::string_view text) { return fmt::format("\n```m68k\n{}\n```", text); }

// Without documentation the field stays unset, as for registers, instructions and directives. The
// text edit is left for the handler to fill in, because it depends on the cursor and not on the
// symbol.
CompletionItem make_item(std::string label, std::uint32_t kind, std::string detail,
                         std::optional<std::string> documentation) {
    CompletionItem item;
    item.label = std::move(label);
    item.kind = kind;
    item.detail = std::move(detail);
    if (documentation) item.documentation = MarkupContent{"markdown", std::move(*documentation)};
    return item;
}

// The characters of a text that lie before a UTF-16 column.
std::size_t bytes_before_column(std::string_view text, std::uint32_t column) {
    std::uint32_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(text, at);
        // A code point above U+FFFF takes two UTF-16 units (a surrogate pair), however many bytes
        // it has in UTF-8.
        const std::uint32_t width = c.code_point > 0xFFFF ? 2 : 1;
        // A column that falls inside a surrogate pair stops before the character, so the offset
        // never splits one. With "é" followed by an emoji, column 2 gives 1 + 2 > 2 and the result
        // is 2, the byte length of "é".
        if (units + width > column) break;
        units += width;
        at += c.length;
    }
    // A column beyond the end of the text yields its full size, so callers can use the result in
    // substr without a further check.
    return at;
}

// The run of word characters that ends at a byte offset.
std::string_view prefix_before(std::string_view line, std::size_t cursor) {
    std::size_t start = cursor;
    while (start > 0) {
        // Steps back by whole characters, since decoding from the middle of a multi-byte letter
        // would misjudge it.
        const std::size_t previous = char_start_before(line, start);
        if (!is_completion_word_char(atari_text::utf8::decode_at(line, previous).code_point)) break;
        start = previous;
    }
    // Empty when the cursor is at the start of the line or right after a character that is no word
    // character.
    return line.substr(start, cursor - start);
}

}  // namespace

// Adds at most one item per line, trying equate, then macro, then label, so a line recognised as a
// definition is not offered a second time as a plain label. Pass current as true only for the
// document that holds the cursor; otherwise cursor_line is ignored and local labels are left out.
void collect_completion_symbols(const Document& document, std::uint32_t cursor_line, bool current,
                                std::vector<CompletionItem>& items) {
    std::pair<std::uint32_t, std::uint32_t> scope{0, 0};
    if (current) scope = local_label_scope(document, cursor_line);
    for_each_code_line(document, [&](std::uint32_t i, std::string_view line, std::string_view code,
                                     std::string_view trimmed) {
        if (auto equate = parse_equate_definition(trimmed, i, line)) {
            items.push_back(make_item(std::move(equate->name), kConstantItem, *equate->detail,
                                      fmt::format("Equate defined at line {}:", i + 1) + code_block(trimmed)));
            return;
        }
        if (auto macro = parse_macro_definition(trimmed, i, line)) {
            items.push_back(make_item(std::move(macro->name), kSnippetItem, "macro (" + macro->params + ")",
                                      "Macro definition:" + code_block(trimmed)));
            return;
        }
        auto label = parse_label_definition(line, code);
        if (!label) return;
        if (label->is_local) {
            // The scope is half open: its first line counts, its second bound does not. A local
            // label outside it could not be meant at the cursor, so it is dropped.
            if (current && i >= scope.first && i < scope.second) {
                items.push_back(make_item(std::move(label->name), kVariableItem, "Local label",
                                          fmt::format("Local label defined at line {}", i + 1)));
            }
        } else {
            // Line indices count from 0, while the text shown to the user counts from 1.
            items.push_back(make_item(std::move(label->name), kFunctionItem, "Global label / subroutine",
                                      fmt::format("Label defined at line {}:", i + 1) + code_block(trimmed)));
        }
    });
}

Response handle_completion(const LspServer& server, const Id& id, const CompletionParams& params) {
    const auto found_line = find_document_line(server, params.text_document.uri, params.position.line);
    // A position with no line to be found is answered with an empty list rather than an error.
    if (!found_line) return success_response(id, Json::array());
    const Document& document = *found_line->document;
    const std::string_view* line = &found_line->text;

    const std::size_t cursor = bytes_before_column(*line, params.position.character);
    const std::string_view prefix = prefix_before(*line, cursor);
    const std::string_view code = code_part(*line);
    // Counts the tokens up to the cursor in the code part alone. The column is measured against
    // that part again, so a cursor beyond its end is clamped to it and counts all its tokens.
    const std::size_t tokens =
        split_tokens(code.substr(0, bytes_before_column(code, params.position.character))).size();
    // A line that starts with a blank has no label, so the instruction is its first token;
    // otherwise a label may come first and the instruction second. Thus "loop mo" has 2 tokens and
    // still gets mnemonics, while "  move.l d0" has 2 against an allowance of 1 and does not. An
    // empty prefix offers them regardless.
    const std::size_t allowance = starts_with_blank(*line) ? 1 : 2;
    const bool offer_mnemonics = tokens <= allowance || prefix.empty();

    std::vector<CompletionItem> items;
    collect_completion_symbols(document, params.position.line, true, items);
    // Included documents come after the current one, so that the current document's own definition
    // wins when both define the same label.
    const IncludedDocuments included(server, document);
    for (const IncludedDocument& file : included.files()) {
        collect_completion_symbols(*file.document, 0, false, items);
    }
    for (const CompletionEntry& entry : kRegisterItems) {
        items.push_back(make_item(std::string(entry.label), kVariableItem, std::string(entry.detail), std::nullopt));
    }
    if (offer_mnemonics) {
        // The instruction table's offered rows, in lower case, with their summaries.
        for (const m68k::InstructionForm& form : m68k::all_forms()) {
            if (form.offered()) {
                items.push_back(make_item(ascii_lower_string(form.spelling), kFunctionItem,
                                          std::string(form.summary), std::nullopt));
            }
        }
    }
    for (const CompletionEntry& entry : kDirectiveItems) {
        items.push_back(make_item(std::string(entry.label), kKeywordItem, std::string(entry.detail), std::nullopt));
        items.push_back(make_item(ascii_lower_string(entry.label), kKeywordItem, std::string(entry.detail), std::nullopt));
    }

    if (!prefix.empty()) {
        const std::string key = ascii_lower_string(strip_leading(strip_leading(prefix, '#'), '$'));
        // Matches anywhere in the label and ignores case, so "ove" finds "move". A prefix of just
        // "#" leaves an empty key, which every label contains, and nothing is removed.
        std::erase_if(items, [&](const CompletionItem& item) {
            return ascii_lower_string(item.label).find(key) == std::string::npos;
        });
    }
    // Brings equal labels next to each other, which the loop below relies on as it looks only at
    // the last kept item. Stability preserves the order of collection, so a user's symbol beats a
    // built-in entry with the identical label.
    std::ranges::stable_sort(items, {}, &CompletionItem::label);
    std::vector<CompletionItem> kept;
    kept.reserve(items.size());
    for (CompletionItem& item : items) {
        if (!kept.empty() && asm_core::equal_ignoring_ascii_case(kept.back().label, item.label)) continue;
        kept.push_back(std::move(item));
    }

    // Every item replaces the typed word, less the '#' and '$' before a
    // name, so that a client filtering by its own idea of a word (one that
    // stops at '.') still matches.
    const std::string_view replaced = strip_leading(strip_leading(prefix, '#'), '$');
    // Stripping takes characters from the front only, so the remaining text still ends at the
    // cursor. For "  dc.w #co" with the cursor at 10, "co" remains and the edit starts at 8,
    // leaving the '#' in place.
    const std::size_t replaced_start = cursor - replaced.size();
    // Converts byte offsets back to UTF-16 columns, as the protocol counts them. Both ends come
    // from the clamped cursor, so the range stays within the line even if the client sent a column
    // beyond it.
    const Range range{{params.position.line, utf16_len(line->substr(0, replaced_start))},
                      {params.position.line, utf16_len(line->substr(0, cursor))}};
    Json array = Json::array();
    for (CompletionItem& item : kept) {
        // The label is copied, not moved, because the item is serialised with it on the next line.
        item.text_edit = TextEdit{range, item.label};
        array.push_back(to_json(item));
    }
    return success_response(id, std::move(array));
}

}  // namespace asm_tool::lsp
