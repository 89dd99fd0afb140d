/*
 * Builds the outline of a document in one pass over its code lines. Each line is offered in turn
 * to the tests for a macro body, macro header, section, equate and label, and the first that
 * accepts it takes it. A section, global label or macro stays open until a later line or the end
 * of the document closes it, since its range is not known before. The finished sections become the
 * top level, or their children do if no section was met.
 */
#include "asm/src/lsp/document_symbols.hpp"

#include <utility>

#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_tool::lsp {
namespace {

// Numbers of the LSP SymbolKind enumeration, which decide how the client shows a symbol.
constexpr std::uint32_t kModuleKind = 2;
constexpr std::uint32_t kNamespaceKind = 3;
constexpr std::uint32_t kMethodKind = 6;
constexpr std::uint32_t kFunctionKind = 12;
constexpr std::uint32_t kVariableKind = 13;

struct SymbolSection {
    std::string name;
    std::vector<DocumentSymbol> children;
    std::uint32_t kind = kNamespaceKind;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
};

// A global label waiting for its last line; the local labels that follow gather in `locals`.
struct OpenLabel {
    std::string name;
    std::uint32_t line = 0;
    Range selection_range;
    std::vector<DocumentSymbol> locals;
};

std::uint32_t line_length(const Document& document, std::uint32_t line) {
    const auto text = document.line_text(line);
    return text ? utf16_len(*text) : 0;
}

std::optional<std::vector<DocumentSymbol>> children_or_none(std::vector<DocumentSymbol> children) {
    if (children.empty()) return std::nullopt;
    return children;
}

// An end before the label's own line is raised to that line, so the range cannot end above the
// label.
DocumentSymbol label_symbol(const Document& document, OpenLabel label, std::uint32_t end_line) {
    const std::uint32_t last = std::max(end_line, label.line);
    return DocumentSymbol{std::move(label.name),
                          "label",
                          kFunctionKind,
                          Range{{label.line, 0}, {last, line_length(document, last)}},
                          label.selection_range,
                          children_or_none(std::move(label.locals))};
}

DocumentSymbol macro_symbol(MacroHeader macro) {
    // The end column 4 covers an "endm" written at the start of the line.
    return DocumentSymbol{std::move(macro.name),
                          macro.params.empty() ? std::string("macro") : "macro (" + macro.params + ")",
                          kMethodKind,
                          Range{{macro.start_line, 0}, {macro.end_line, 4}},
                          macro.selection_range,
                          std::nullopt};
}

DocumentSymbol section_symbol(const Document& document, SymbolSection section) {
    // Measured before the name is moved into the symbol.
    const std::uint32_t name_length = utf16_len(section.name);
    return DocumentSymbol{std::move(section.name),
                          "section",
                          section.kind,
                          Range{{section.start_line, 0},
                                {section.end_line, line_length(document, section.end_line)}},
                          Range{{section.start_line, 0}, {section.start_line, name_length}},
                          children_or_none(std::move(section.children))};
}

// "TEXT" or ".TEXT" alone, or a keyword followed by white space or the end.
bool starts_with_keyword(std::string_view upper, std::string_view keyword) {
    // "ORG $600" and a bare "ORG" match, "ORGANISE" does not. `upper` must already be in upper
    // case.
    return upper.starts_with(keyword) &&
           (upper.size() == keyword.size() || starts_with_blank(upper.substr(keyword.size())));
}

// The operand of a SECTION line: cut at its first comma, quotes removed.
std::string section_operand(std::string_view rest) {
    // The operand of `section "data",data_c` comes out as DATA, as the caller passes the
    // upper-case copy; with no comma the whole rest is kept.
    std::string_view operand = trim_blanks(rest);
    operand = trim_blanks(operand.substr(0, operand.find(',')));
    while (!operand.empty() && operand.front() == '"') operand.remove_prefix(1);
    while (!operand.empty() && operand.back() == '"') operand.remove_suffix(1);
    return std::string(operand);
}

// The section a trimmed code line starts, if any.
std::optional<SymbolSection> section_line(std::string_view trimmed) {
    const std::string upper = asm_core::ascii_upper_string(trimmed);
    SymbolSection section;
    // BSS, TEXT and DATA count only when alone on the line; with anything after them the line is
    // not a section.
    if (upper == "BSS" || upper == ".BSS") {
        section.name = ".bss";
    } else if (upper == "TEXT" || upper == ".TEXT") {
        section.name = ".text";
    } else if (upper == "DATA" || upper == ".DATA") {
        section.name = ".data";
    } else if (starts_with_keyword(upper, "SECTION")) {
        section.name = "section " + section_operand(std::string_view(upper).substr(7));
    } else if (starts_with_keyword(upper, ".SECTION")) {
        section.name = ".section " + section_operand(std::string_view(upper).substr(8));
    } else if (starts_with_keyword(upper, "ORG")) {
        section.name = "ORG " + std::string(trim_blanks(std::string_view(upper).substr(3)));
        section.kind = kModuleKind;
    } else {
        return std::nullopt;
    }
    return section;
}

}  // namespace

std::vector<DocumentSymbol> build_document_symbols(const Document& document) {
    // Lines before the first section directive belong to this implied section.
    SymbolSection current{"main", {}, kNamespaceKind, 0, 0};
    std::optional<OpenLabel> label;
    std::optional<MacroHeader> macro;
    std::vector<SymbolSection> finished;

    auto close_label = [&](std::uint32_t end_line) {
        // The label moves to the current section's children. The reset is needed because a
        // moved-from optional still holds a value, and the next close would add it again.
        if (label) current.children.push_back(label_symbol(document, std::move(*label), end_line));
        label.reset();
    };

    for_each_code_line(document, [&](std::uint32_t i, std::string_view line, std::string_view code,
                                     std::string_view trimmed) {
        const std::uint32_t previous = i == 0 ? 0 : i - 1;

        // Until a line that is just "endm", in any case, the body is skipped, so labels and
        // equates inside a macro do not appear in the outline.
        if (macro) {
            if (asm_core::equal_ignoring_ascii_case(trimmed, "endm")) {
                macro->end_line = i;
                current.children.push_back(macro_symbol(std::move(*macro)));
                macro.reset();
            }
            return;
        }
        if (auto header = parse_macro_definition(trimmed, i, line)) {
            macro = std::move(header);
            return;
        }
        if (auto section = section_line(trimmed)) {
            // The open label must be closed first, while `current` is still the section it belongs
            // to.
            close_label(previous);
            if (!(current.children.empty() && current.start_line == 0)) {
                current.end_line = previous;
                finished.push_back(std::move(current));
            }
            current = std::move(*section);
            current.start_line = i;
            return;
        }
        if (auto equate = parse_equate_definition(trimmed, i, line)) {
            // Equates and macros are added at once but a label only when it closes, so an equate
            // below a label comes before it in the list.
            current.children.push_back(std::move(*equate));
            return;
        }
        if (auto found = parse_label_definition(line, code)) {
            const Range range{{i, found->start_character}, {i, found->end_character}};
            if (found->is_local) {
                DocumentSymbol local{std::move(found->name), "local label", kVariableKind, range, range,
                                     std::nullopt};
                (label ? label->locals : current.children).push_back(std::move(local));
            } else {
                close_label(previous);
                label = OpenLabel{std::move(found->name), i, range, {}};
            }
        }
    });

    const auto count = static_cast<std::uint32_t>(document.line_count());
    const std::uint32_t last = count == 0 ? 0 : count - 1;
    close_label(last);
    // A macro without its "endm" runs to the last line.
    if (macro) {
        macro->end_line = last;
        current.children.push_back(macro_symbol(std::move(*macro)));
    }
    current.end_line = last;
    finished.push_back(std::move(current));

    // No directive yields the name "main", so this is the implied section alone, and its children
    // are returned without a wrapper.
    if (finished.size() == 1 && finished[0].name == "main" && finished[0].start_line == 0) {
        return std::move(finished[0].children);
    }
    std::vector<DocumentSymbol> result;
    result.reserve(finished.size());
    for (SymbolSection& section : finished) result.push_back(section_symbol(document, std::move(section)));
    return result;
}

Response handle_document_symbol(const LspServer& server, const Id& id,
                                const DocumentSymbolParams& params) {
    // A document that is not open gets an empty array, not an error.
    Json result = Json::array();
    if (const Document* open = find_open_document(server, params.text_document.uri)) {
        for (const DocumentSymbol& symbol : build_document_symbols(*open)) {
            result.push_back(to_json(symbol));
        }
    }
    return success_response(id, std::move(result));
}

}  // namespace asm_tool::lsp
