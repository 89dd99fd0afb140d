#include "asm/src/lsp/navigation.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "asm-core/src/name_hash.hpp"
#include "asm/src/lsp/feature_requests.hpp"
#include "asm/src/lsp/hover.hpp"
#include "asm/src/lsp/line_recognisers.hpp"
#include "asm/src/lsp/server.hpp"
#include "asm/src/lsp/uri.hpp"
#include "asm/src/lsp/wire_json.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_tool::lsp {
namespace {

bool is_global_label_line(std::string_view line) {
    const auto label = parse_label_definition(line, code_part(line));
    return label && !label->is_local;
}

Location line_location(const std::string& uri, std::uint32_t line, std::uint32_t start,
                       std::uint32_t end) {
    return Location{uri, Range{{line, start}, {line, end}}};
}

std::optional<std::string> parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// An absolute path replaces the directory.
std::string join_path(std::string_view directory, std::string_view path) {
    if (path.starts_with('/') || directory.empty()) return std::string(path);
    std::string joined(directory);
    if (joined.back() != '/') joined.push_back('/');
    joined.append(path);
    return joined;
}

bool host_has_metadata(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Letters and digits in the Unicode sense, '$', '.', '@' and '_'.
bool is_reference_word_char(char32_t c) {
    return c == U'$' || c == U'.' || c == U'@' || c == U'_' || is_letter_or_digit(c);
}

// The chain after a local search: this document, its includes, the other
// open documents.
std::optional<Location> find_declaration(const LspServer& server, const Document& document,
                                         std::string_view name) {
    if (auto found = find_global_definition(document, name)) return found;
    for (const std::string& path : collect_include_operands(document)) {
        if (auto found = find_definition_in_include(document, path, name, server)) return found;
    }
    for (const auto& [uri, other] : server.documents) {
        if (uri == document.uri()) continue;
        if (auto found = find_global_definition(other, name)) return found;
    }
    return std::nullopt;
}

void find_references_in_document(const Document& document, const std::string& uri,
                                 std::string_view name, std::uint32_t first, std::uint32_t end,
                                 std::vector<Location>& results) {
    for (std::uint32_t i = first; i < end; ++i) {
        find_references_in_line(*document.line_text(i), i, uri, name, results);
    }
}

}  // namespace

std::string_view normalise_symbol_word(std::string_view word) {
    return strip_leading(strip_leading(strip_leading(word, '#'), '$'), '%');
}

std::pair<std::uint32_t, std::uint32_t> local_label_scope(const Document& document,
                                                          std::uint32_t line) {
    const auto count = static_cast<std::uint32_t>(document.line_count());
    std::uint32_t first = 0;
    for (std::uint32_t i = std::min(line, count == 0 ? 0 : count - 1) + 1; i-- > 0;) {
        if (i < count && is_global_label_line(*document.line_text(i))) {
            first = i;
            break;
        }
    }
    std::uint32_t end = count;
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
        if (found) return;
        if (const auto equate = parse_equate_definition(trimmed, i, line)) {
            if (asm_core::equal_ignoring_ascii_case(equate->name, name)) {
                found = Location{document.uri(), equate->selection_range};
                return;
            }
        }
        if (const auto macro = parse_macro_definition(trimmed, i, line)) {
            if (asm_core::equal_ignoring_ascii_case(macro->name, name)) {
                found = Location{document.uri(), macro->selection_range};
                return;
            }
        }
        const auto label = parse_label_definition(line, code);
        if (label && !label->is_local && asm_core::equal_ignoring_ascii_case(label->name, name)) {
            found = line_location(document.uri(), i, label->start_character, label->end_character);
        }
    });
    return found;
}

bool is_include_line(std::string_view line) {
    const std::vector<std::string_view> tokens = split_tokens(code_part(line));
    if (tokens.empty()) return false;
    const std::string word = asm_core::ascii_upper_string(tokens[0]);
    return word == "INCLUDE" || word == ".INCLUDE" || word == "INCBIN" || word == ".INCBIN";
}

std::optional<IncludeOperand> parse_include_operand(std::string_view line) {
    for (const char quote : {'"', '\''}) {
        const std::size_t open = line.find(quote);
        if (open == std::string_view::npos) continue;
        const std::size_t close = line.find(quote, open + 1);
        if (close == std::string_view::npos) continue;
        return IncludeOperand{std::string(line.substr(open + 1, close - open - 1)),
                              utf16_len(line.substr(0, open)), utf16_len(line.substr(0, close + 1))};
    }
    const std::vector<std::string_view> tokens = split_tokens(line);
    if (tokens.size() < 2) return std::nullopt;
    const std::uint32_t start = first_occurrence_column(line, tokens[1], 0);
    return IncludeOperand{std::string(tokens[1]), start, start + utf16_len(tokens[1])};
}

std::vector<std::string> collect_include_operands(const Document& document) {
    std::vector<std::string> paths;
    const auto count = static_cast<std::uint32_t>(document.line_count());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view line = *document.line_text(i);
        if (!is_include_line(line)) continue;
        if (auto operand = parse_include_operand(trim_blanks(code_part(line)))) {
            paths.push_back(std::move(operand->path));
        }
    }
    return paths;
}

std::optional<std::string> resolve_include_target(const Document& document, std::string_view path,
                                                  const LspServer& server) {
    if (const auto document_path = uri_to_path(document.uri())) {
        if (const auto directory = parent_of(*document_path)) {
            const std::string joined = join_path(*directory, path);
            std::string target = path_to_uri(joined);
            if (server.documents.contains(target)) return target;
            if (server.fs->exists(joined) || host_has_metadata(joined)) return target;
        }
    }
    // An open document that ends with the file's name.
    std::string_view name = path;
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        const std::string_view tail = path.substr(slash + 1);
        if (!tail.empty() && tail != "." && tail != "..") name = tail;
    }
    for (const auto& [uri, open] : server.documents) {
        if (uri.ends_with(name)) return uri;
    }
    return std::nullopt;
}

std::optional<Document> read_file_document(const LspServer& server, const std::string& uri) {
    const auto path = uri_to_path(uri);
    if (!path) return std::nullopt;
    auto text = server.fs->read_to_string(*path);
    if (!text) return std::nullopt;
    return Document(uri, 0, std::move(*text));
}

std::optional<Location> find_definition_in_include(const Document& document,
                                                   std::string_view path, std::string_view name,
                                                   const LspServer& server) {
    const auto target = resolve_include_target(document, path, server);
    if (!target) return std::nullopt;
    if (const auto open = server.documents.find(*target); open != server.documents.end()) {
        return find_global_definition(open->second, name);
    }
    const auto file = read_file_document(server, *target);
    if (!file) return std::nullopt;
    return find_global_definition(*file, name);
}

void find_references_in_line(std::string_view line, std::uint32_t line_number,
                             const std::string& uri, std::string_view name,
                             std::vector<Location>& results) {
    const std::string_view code = code_part(line);
    if (name.empty() || code.size() < name.size()) return;
    const std::string haystack = ascii_lower_string(code);
    const std::string needle = ascii_lower_string(name);
    const std::uint32_t length = utf16_len(name);
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        const std::size_t after = at + needle.size();
        if (at > 0 && is_reference_word_char(char_before(code, at))) continue;
        if (after < code.size() &&
            is_reference_word_char(atari_text::utf8::decode_at(code, after).code_point)) {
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
    const std::string_view* line = &found_line->text;

    if (is_include_line(*line)) {
        const auto operand = parse_include_operand(*line);
        if (operand && operand->start_character <= params.position.character &&
            params.position.character <= operand->end_character) {
            if (const auto target = resolve_include_target(document, operand->path, server)) {
                return success_response(id, to_json(Location{*target, Range{}}));
            }
        }
    }

    const auto word = word_at_position(*line, line_number, params.position.character);
    if (!word) return success_response(id, nullptr);
    const std::string_view name = normalise_symbol_word(word->text);
    if (name.empty()) return success_response(id, nullptr);
    if (is_local_label_name(name)) {
        if (const auto found = find_local_label_definition(document, name, line_number)) {
            return success_response(id, to_json(*found));
        }
    }
    if (const auto found = find_declaration(server, document, name)) {
        return success_response(id, to_json(*found));
    }
    return success_response(id, nullptr);
}

Response handle_references(const LspServer& server, const Id& id, const ReferenceParams& params) {
    const std::uint32_t line_number = params.position.line;
    const auto found_line = find_document_line(server, params.text_document.uri, line_number);
    if (!found_line) return success_response(id, Json::array());
    const Document& document = *found_line->document;
    const std::string_view* line = &found_line->text;
    const auto word = word_at_position(*line, line_number, params.position.character);
    if (!word) return success_response(id, Json::array());
    const std::string_view name = normalise_symbol_word(word->text);
    if (name.empty()) return success_response(id, Json::array());

    std::vector<Location> results;
    const bool local = is_local_label_name(name);
    const auto count = static_cast<std::uint32_t>(document.line_count());
    if (local) {
        const auto [first, end] = local_label_scope(document, line_number);
        find_references_in_document(document, document.uri(), name, first, end, results);
    } else {
        find_references_in_document(document, document.uri(), name, 0, count, results);
        for (const auto& [uri, other] : server.documents) {
            if (uri == document.uri()) continue;
            find_references_in_document(other, uri, name, 0,
                                        static_cast<std::uint32_t>(other.line_count()), results);
        }
        if (const auto path = uri_to_path(document.uri())) {
            const std::string base = parent_of(*path).value_or(std::string());
            for (const std::string& include : collect_include_operands(document)) {
                const std::string joined = join_path(base, include);
                const std::string uri = path_to_uri(joined);
                if (server.documents.contains(uri)) continue;
                const auto text = server.fs->read_to_string(joined);
                if (!text) continue;
                const Document file(uri, 0, *text);
                find_references_in_document(file, uri, name, 0,
                                            static_cast<std::uint32_t>(file.line_count()), results);
            }
        }
    }

    if (params.context && !params.context->include_declaration) {
        const std::optional<Location> declaration =
            local ? find_local_label_definition(document, name, line_number)
                  : find_declaration(server, document, name);
        if (declaration) {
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
