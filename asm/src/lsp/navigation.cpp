/*
 * Answers definition and reference requests by rereading document lines as text on every call,
 * keeping no symbol index. A request finds its line, takes the word under the cursor, strips its
 * prefix characters and may drop an address size before searching. Local names are first looked up
 * between the surrounding global labels; other names, and local ones not found there, go through
 * the document, its includes and then the other open documents. The reference search picks its
 * lines by the same scope rule and matches whole words. Both handlers report an unknown document
 * line or a missing word as an empty success, not as an error.
 */
#include "asm/src/lsp/navigation.hpp"

#include <algorithm>

#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/hover.hpp"
#include "asm/src/lsp/include_walk.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_tool::lsp {
namespace {

// A line without a label, or with a local one, leaves the current scope open.
bool is_global_label_line(std::string_view line) {
    const auto label = parse_label_definition(line, code_part(line));
    return label && !label->is_local;
}

Location line_location(const std::string& uri, std::uint32_t line, std::uint32_t start,
                       std::uint32_t end) {
    return Location{uri, Range{{line, start}, {line, end}}};
}

// Letters and digits in the Unicode sense, '$', '.', '@' and '_'.
bool is_reference_word_char(char32_t c) {
    // Since '.' counts as a word character, a search for "tab" does not stop inside "tab.x";
    // address sizes therefore need their own test in find_references_in_line. '#', '%', commas and
    // brackets end a word.
    return c == U'$' || c == U'.' || c == U'@' || c == U'_' || is_letter_or_digit(c);
}

// A definition found in a document, with its line.
std::optional<DefinitionSite> site_in(const Document& document, std::optional<Location> found,
                                      bool in_document) {
    if (!found) return std::nullopt;
    // The braces evaluate left to right, so the range is read after the move. That works because
    // moving a Location takes its uri string but merely copies the numbers of its range. The
    // location must come from this same document, as its line number indexes the text.
    return DefinitionSite{std::move(*found), std::string(*document.line_text(found->range.start.line)),
                          in_document};
}

// The chain after a local search: this document, the files it includes, the
// other open documents.
std::optional<DefinitionSite> find_declaration(const LspServer& server, const Document& document,
                                               std::string_view name) {
    // The first hit wins, so a definition in the document hides one of the same name in an
    // include, and that hides one in another open document.
    if (auto found = site_in(document, find_global_definition(document, name), true)) return found;
    const IncludedDocuments included(server, document);
    for (const IncludedDocument& file : included.files()) {
        if (auto found = site_in(*file.document, find_global_definition(*file.document, name), false)) {
            return found;
        }
    }
    for (const auto& [key, other] : server.documents) {
        // Compared by address: the caller has to pass the stored document itself, since a copy
        // would be searched twice.
        if (&other == &document) continue;
        if (auto found = site_in(other, find_global_definition(other, name), false)) return found;
    }
    return std::nullopt;
}

// Whether the code continues at `at` with no further word character.
bool ends_reference_word(std::string_view code, std::size_t at) {
    // The end of the code also ends a word. Decoding a whole code point lets a non-ASCII letter
    // continue the word, which a test of single bytes would miss.
    return at >= code.size() || !is_reference_word_char(atari_text::utf8::decode_at(code, at).code_point);
}

void find_references_in_document(const Document& document, const std::string& uri,
                                 std::string_view name, std::uint32_t first, std::uint32_t end,
                                 std::vector<Location>& results) {
    // The caller keeps `end` within the line count, because the line's text is dereferenced
    // unchecked.
    for (std::uint32_t i = first; i < end; ++i) {
        find_references_in_line(*document.line_text(i), i, uri, name, results);
    }
}

}  // namespace

std::string_view normalise_symbol_word(std::string_view word) {
    // The innermost call runs first, so the order matters: "#$name" gives "name", but "%$name"
    // gives "$name". The result is a view into the argument and may be empty.
    return strip_leading(strip_leading(strip_leading(word, '#'), '$'), '%');
}

std::pair<std::uint32_t, std::uint32_t> local_label_scope(const Document& document,
                                                          std::uint32_t line) {
    const auto count = static_cast<std::uint32_t>(document.line_count());
    std::uint32_t first = 0;
    // Starts at the line itself, or at the last line when the number is past the end, and counts
    // down to 0. An empty document still makes one pass, which the `i < count` test stops from
    // reading a line.
    for (std::uint32_t i = std::min(line, count == 0 ? 0 : count - 1) + 1; i-- > 0;) {
        if (i < count && is_global_label_line(*document.line_text(i))) {
            first = i;
            break;
        }
    }
    std::uint32_t end = count;
    // The 64-bit counter keeps `line + 1` from wrapping to 0 at the largest 32-bit line number.
    for (std::uint64_t i = std::uint64_t{line} + 1; i < count; ++i) {
        if (is_global_label_line(*document.line_text(static_cast<std::uint32_t>(i)))) {
            end = static_cast<std::uint32_t>(i);
            break;
        }
    }
    return {first, end};
}

std::optional<Location> find_local_label_definition(const Document& document,
                                                    std::string_view name, std::uint32_t line) {
    const auto [first, end] = local_label_scope(document, line);
    for (std::uint32_t i = first; i < end; ++i) {
        const std::string_view text = *document.line_text(i);
        const auto label = parse_label_definition(text, code_part(text));
        // The same local name may occur in other scopes; the bounds of the loop are what keep
        // those out.
        if (label && label->is_local && asm_core::equal_ignoring_ascii_case(label->name, name)) {
            return line_location(document.uri(), i, label->start_character, label->end_character);
        }
    }
    return std::nullopt;
}

std::optional<Location> find_global_definition(const Document& document, std::string_view name) {
    std::optional<Location> found;
    for_each_code_line(document, [&](std::uint32_t i, std::string_view line, std::string_view code,
                                     std::string_view trimmed) {
        // The line walk cannot be stopped early, so once a match is stored the remaining lines
        // return here and the first definition stands.
        if (found) return;
        if (const auto equate = parse_equate_definition(trimmed, i, line)) {
            if (asm_core::equal_ignoring_ascii_case(equate->name, name)) {
                found = Location{document.uri(), equate->selection_range};
                return;
            }
        }
        // An equate with another name does not settle the line: the macro and label readings are
        // still tried.
        if (const auto macro = parse_macro_definition(trimmed, i, line)) {
            if (asm_core::equal_ignoring_ascii_case(macro->name, name)) {
                found = Location{document.uri(), macro->selection_range};
                return;
            }
        }
        const auto label = parse_label_definition(line, code);
        // Local labels are passed over, as their names hold only within a scope.
        if (label && !label->is_local && asm_core::equal_ignoring_ascii_case(label->name, name)) {
            found = line_location(document.uri(), i, label->start_character, label->end_character);
        }
    });
    return found;
}

bool has_address_size_suffix(std::string_view name) {
    // At least one character must precede the dot, so ".w" alone is a name and not a size.
    if (name.size() < 3 || name[name.size() - 2] != '.') return false;
    const char size = name.back();
    return size == 'w' || size == 'W' || size == 'l' || size == 'L';
}

bool is_include_line(std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(code_part(line));
    if (tokens.empty()) return false;
    const std::string word = asm_core::ascii_upper_string(tokens[0]);
    // The whole first token has to match, so a label in front of the directive makes the answer
    // false.
    return word == "INCLUDE" || word == ".INCLUDE" || word == "INCBIN" || word == ".INCBIN";
}

// The columns take in the quotes while the path does not: in ` include "a.s"` the path is a.s, the
// start 9 and the end 14, just past the closing quote.
std::optional<IncludeOperand> parse_include_operand(std::string_view line) {
    for (const char quote : {'"', '\''}) {
        const std::size_t open = line.find(quote);
        if (open == std::string_view::npos) continue;
        const std::size_t close = line.find(quote, open + 1);
        // An opening quote without a partner is ignored, and the next quote kind or the second
        // token is tried.
        if (close == std::string_view::npos) continue;
        return IncludeOperand{std::string(line.substr(open + 1, close - open - 1)),
                              utf16_len(line.substr(0, open)), utf16_len(line.substr(0, close + 1))};
    }
    const std::vector<std::string_view> tokens = split_tokens(line);
    if (tokens.size() < 2) return std::nullopt;
    const std::uint32_t start = first_occurrence_column(line, tokens[1], 0);
    return IncludeOperand{std::string(tokens[1]), start, start + utf16_len(tokens[1])};
}

std::optional<DefinitionSite> find_definition_site(const LspServer& server,
                                                   const Document& document,
                                                   std::string_view name, std::uint32_t line) {
    if (is_local_label_name(name)) {
        if (auto found = site_in(document, find_local_label_definition(document, name, line), true)) {
            return found;
        }
    }
    // A name with local form can still be an equate or macro, so a miss in the scope goes on to
    // the wider search.
    return find_declaration(server, document, name);
}

std::string_view searched_name(const LspServer& server, const Document& document,
                               std::string_view name, std::uint32_t line) {
    // The full name is tried first because a symbol may itself end in ".w". If "tab.w" has no
    // definition the result is "tab", whether or not that one exists. The returned view shares the
    // storage of `name`.
    if (!has_address_size_suffix(name) || find_definition_site(server, document, name, line)) {
        return name;
    }
    return name.substr(0, name.size() - 2);
}

void find_references_in_line(std::string_view line, std::uint32_t line_number,
                             const std::string& uri, std::string_view name,
                             std::vector<Location>& results) {
    const std::string_view code = code_part(line);
    // An empty needle would match without ever advancing, so the loop below would not end.
    if (name.empty() || code.size() < name.size()) return;
    // Lowering ASCII letters keeps every byte offset, so `at` is valid in the code and in the line
    // it begins.
    const std::string haystack = ascii_lower_string(code);
    const std::string needle = ascii_lower_string(name);
    const std::uint32_t length = utf16_len(name);
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        const std::size_t after = at + needle.size();
        if (at > 0 && is_reference_word_char(char_before(code, at))) continue;
        // For "tab" in "move.w tab.w,tab2" the hit at 7 is followed by ".w" and then a comma, so
        // it counts, with range 7 to 10 excluding the size. The hit at 13 runs on into '2' and is
        // rejected.
        const bool sized = after + 2 <= code.size() && has_address_size_suffix(code.substr(at, needle.size() + 2));
        if (!ends_reference_word(code, after) && !(sized && ends_reference_word(code, after + 2))) {
            continue;
        }
        const std::uint32_t start = utf16_len(line.substr(0, at));
        results.push_back(line_location(uri, line_number, start, start + length));
    }
}

Response handle_definition(const LspServer& server, const Id& id, const GotoDefinitionParams& params) {
    const std::uint32_t line_number = params.position.line;
    const auto found_line = find_document_line(server, params.text_document.uri, line_number);
    if (!found_line) return success_response(id, nullptr);
    const Document& document = *found_line->document;
    const std::string_view line = found_line->text;

    // A cursor on the operand, its end column included, opens the target at its first line. A
    // cursor elsewhere, or a path that does not resolve, falls through to the symbol search.
    if (is_include_line(line)) {
        const auto operand = parse_include_operand(line);
        if (operand && operand->start_character <= params.position.character &&
            params.position.character <= operand->end_character) {
            if (const auto target = resolve_include_uri(server, document, line_number, operand->path)) {
                return success_response(id, to_json(Location{*target, Range{}}));
            }
        }
    }

    const auto word = word_at_position(line, line_number, params.position.character);
    if (!word) return success_response(id, nullptr);
    const std::string_view name = normalise_symbol_word(word->text);
    if (name.empty()) return success_response(id, nullptr);
    const auto found =
        find_definition_site(server, document, searched_name(server, document, name, line_number), line_number);
    if (!found) return success_response(id, nullptr);
    return success_response(id, to_json(found->location));
}

Response handle_references(const LspServer& server, const Id& id, const ReferenceParams& params) {
    const std::uint32_t line_number = params.position.line;
    const auto found_line = find_document_line(server, params.text_document.uri, line_number);
    if (!found_line) return success_response(id, Json::array());
    const Document& document = *found_line->document;
    const auto word = word_at_position(found_line->text, line_number, params.position.character);
    if (!word) return success_response(id, Json::array());
    std::string_view name = normalise_symbol_word(word->text);
    if (name.empty()) return success_response(id, Json::array());
    // The size has to go before the scope is chosen and the lines are searched, since the matcher
    // accepts a sized use of a bare name but not the reverse.
    name = searched_name(server, document, name, line_number);

    std::vector<Location> results;
    const bool local = is_local_label_name(name);
    if (local) {
        const auto [first, end] = local_label_scope(document, line_number);
        find_references_in_document(document, document.uri(), name, first, end, results);
    } else {
        const auto whole = [&](const Document& searched) {
            find_references_in_document(searched, searched.uri(), name, 0,
                                        static_cast<std::uint32_t>(searched.line_count()), results);
        };
        whole(document);
        for (const auto& [key, other] : server.documents) {
            if (&other != &document) whole(other);
        }
        // Open includes were searched with the open documents.
        const IncludedDocuments included(server, document);
        for (const IncludedDocument& file : included.files()) {
            if (!file.open) whole(*file.document);
        }
    }

    // A request without a context keeps the declaration in the results.
    if (params.context && !params.context->include_declaration) {
        const std::optional<Location> declaration =
            local ? find_local_label_definition(document, name, line_number)
                  : find_declaration(server, document, name).transform(
                        [](DefinitionSite site) { return std::move(site.location); });
        if (declaration) {
            // Matching both uri and range removes just the declaring occurrence, leaving other
            // uses on its line. Only the first definition found is dropped; a later one of the
            // same name stays listed.
            std::erase_if(results, [&](const Location& found) {
                return found.uri == declaration->uri && found.range == declaration->range;
            });
        }
    }
    Json array = Json::array();
    for (const Location& found : results) array.push_back(to_json(found));
    return success_response(id, std::move(array));
}

}  // namespace asm_tool::lsp
